// The report stream of a TCP session: opening the report connection, the
// report thread that follows it (reconnecting, keeping the command connection
// alive), the frame handler and synchronisation of the last-used targets.

#include "report_handler.hpp"

#include "comm/socket_port.hpp"
#include "robot/convert.hpp"
#include "vekta/utils/interrupt.hpp"
#include "vekta/utils/log.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <string_view>

namespace vekta {

namespace {

struct ReportEndpoint {
    int port;
    int read_size;
};

// The read size does not cut frames (the port reads whole frames); it is
// kept per report kind and protocol as the controller's ports expect it.
ReportEndpoint report_endpoint(const std::string& type, const ControllerPorts& ports, bool old_protocol) {
    if (type == "real") return {ports.report_real, old_protocol ? 87 : 1024};
    if (type == "normal")
        return {ports.report_normal, old_protocol ? 87 : VCONF::SocketConf::TCP_REPORT_NORMAL_BUF_SIZE};
    return {ports.report_rich, old_protocol ? 187 : 1024};
}

enum class ReportKind { Real, Normal, Rich };
// Asked on every frame: views compare sizes before bytes, with no strlen.
ReportKind report_kind(std::string_view type) {
    using namespace std::string_view_literals;
    if (type == "real"sv) return ReportKind::Real;
    if (type == "normal"sv) return ReportKind::Normal;
    return ReportKind::Rich;
}

}  // namespace

// --- session waits ------------------------------------------------------------------------------

std::uint64_t Base::session_epoch() const {
    std::lock_guard lock(session_wait_m_);
    return session_epoch_;
}

bool Base::sleep_in_session(double seconds, std::uint64_t epoch) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::max(seconds, 0.0)));
    std::unique_lock lock(session_wait_m_);
    // An interrupted sleep ends as one cut short by a disconnect.
    return wait_interruptible(session_wait_cv_, lock, deadline, [&] { return session_epoch_ != epoch; }) ==
           WaitEnd::TimedOut;
}

void Base::end_session_waits() {
    {
        std::lock_guard lock(session_wait_m_);
        ++session_epoch_;
    }
    session_wait_cv_.notify_all();
}

bool Base::on_report_thread() const {
    std::lock_guard lock(report_thread_m_);
    return report_thread_ && report_thread_->is_current();
}

void Base::end_report_thread() {
    end_session_waits();
    std::shared_ptr<ManagedThread> thread;
    {
        std::lock_guard lock(report_thread_m_);
        thread = std::exchange(report_thread_, nullptr);
    }
    if (!thread || thread->is_current()) return;
    thread->join();
    thread_manage_.remove(thread);
}

// --- report connection ---------------------------------------------------------------------------

void Base::connect_report() { connect_report(session_epoch()); }

void Base::connect_report(std::uint64_t epoch) {
    if (!options_.enable_report) return;
    std::shared_ptr<Port> old;
    std::shared_ptr<SocketPort> main;
    {
        std::lock_guard lock(conn_m_);
        old = stream_report_;
        main = std::dynamic_pointer_cast<SocketPort>(stream_);
    }
    if (!main) return;
    if (old) {
        old->close();
        // Give the controller time to let go of the old connection; a
        // disconnect meanwhile ends the attempt.
        if (!sleep_in_session(2.0, epoch)) return;
    }
    const ReportEndpoint at = report_endpoint(options_.report_type, options_.ports, is_old_protocol_);
    auto stream = std::make_shared<SocketPort>(main->address(), at.port,
                                               SocketPortOptions{.rxque_max = VCONF::SocketConf::TCP_RX_QUE_MAX,
                                                                 .heartbeat = false,
                                                                 .buffer_size = at.read_size,
                                                                 .forbid_uds = options_.forbid_uds,
                                                                 .kind = PortKind::ReportSocket});
    // Stored only while the session that asked for it lasts: disconnect ends
    // the epoch before it looks at the report stream, so it either closes
    // this one or this one is never stored.
    {
        std::lock_guard wait_lock(session_wait_m_);
        std::lock_guard lock(conn_m_);
        if (session_epoch_ == epoch && stream_ == main) {
            stream_report_ = std::move(stream);
            return;
        }
    }
    stream->close();
}

void Base::start_report_thread() {
    std::shared_ptr<Port> main;
    std::shared_ptr<VobusCmd> cmd;
    {
        std::lock_guard lock(conn_m_);
        // Serial sessions poll the controller instead; that thread comes with
        // the serial line.
        if (stream_type_ != "socket") return;
        main = stream_;
        cmd = arm_cmd_;  // replaced only by a connect, which ends this thread first
    }
    const std::uint64_t epoch = session_epoch();
    auto thread =
        std::make_shared<ManagedThread>("report", [this, main, cmd, epoch] { report_loop(main, cmd, epoch); });
    {
        std::lock_guard lock(report_thread_m_);
        report_thread_ = thread;
    }
    thread_manage_.append(std::move(thread));
}

void Base::report_loop(std::shared_ptr<Port> main, std::shared_ptr<VobusCmd> cmd, std::uint64_t epoch) {
    int prot_flag = VCONF::VobusConf::TX2_PROT_CON;
    double last_keepalive = 0;
    int failed = 0;
    bool was_reported = reported();
    auto running = [&] { return main->connected() && session_epoch() == epoch; };

    while (running()) {
        bool got_frame = false;
        try {
            if (keep_heart_) {
                if (cmd && prot_flag != 3 && version_is_ge(1, 8, 6) && cmd->set_prot_flag(3) == 0) prot_flag = 3;
                if (cmd && prot_flag == 3) {
                    const double now = monotonic_seconds();
                    if (now - last_keepalive > 10 && now - cmd->last_comm_time() > 30 && get_state().first >= 0)
                        last_keepalive = monotonic_seconds();
                    if (monotonic_seconds() - cmd->last_comm_time() > 90) {
                        VLOG_ERROR("client timeout over 90s, disconnect");
                        break;
                    }
                }
            }
            if (!reported()) {
                if (was_reported) {
                    was_reported = false;
                    fire_connect_changed(true, false);
                }
                connect_report(epoch);
                if (!running()) break;
                if (!reported()) {
                    ++failed;
                    if (main->connected() && (failed <= 10 || prot_flag == 3)) {
                        sleep_in_session(2.0, epoch);
                        continue;
                    }
                    VLOG_ERROR("report thread is break, connected={}, failed_cnts={}", main->connected(), failed);
                    break;
                }
            }
            failed = 0;
            if (!was_reported) {
                was_reported = true;
                fire_connect_changed(true, true);
            }
            if (auto report = report_stream()) {
                if (auto frame = report->read(1.0)) {
                    got_frame = true;
                    // A long frame means the controller speaks the new protocol.
                    if (is_old_protocol_ && frame->size() >= 4 && bytes_to_u32(frame->data()) > 256)
                        is_old_protocol_ = false;
                    handle_report_frame(*frame, cmd.get());
                }
            }
        } catch (const std::exception& e) {
            VLOG_ERROR("{}", e.what());
            if (!main->connected()) break;
            auto report = report_stream();
            if (!report || !report->connected()) connect_report(epoch);
        }
        // Reads block until a frame comes; only an empty pass pauses here.
        if (!got_frame) sleep_in_session(0.001, epoch);
    }

    // Ended by the connection itself (not by disconnect or a new connect):
    // release paused callers and take the session down.
    if (session_epoch() != epoch) return;
    wake_pause_waiters();
    if (main_stream() == main) disconnect_from_report_thread();
}

// --- frames ------------------------------------------------------------------------------------

void Base::handle_report_frame(ByteView frame) {
    const auto cmd = arm_cmd();
    handle_report_frame(frame, cmd.get());
}

void Base::handle_report_frame(ByteView frame, VobusCmd* cmd) {
    try {
        ReportHandler handler(*this, cmd);
        switch (report_kind(options_.report_type)) {
            case ReportKind::Real:
                handler.real(frame);
                break;
            case ReportKind::Normal:
                if (is_old_protocol_)
                    handler.old_normal(frame, false);
                else
                    handler.normal(frame, false);
                break;
            case ReportKind::Rich:
                if (is_old_protocol_)
                    handler.old_normal(frame, true);
                else
                    handler.normal(frame, true);
                break;
        }
    } catch (abi::__forced_unwind&) {
        throw;  // the thread is being ended (e.g. by an interpreter shutting down)
    } catch (const std::exception& e) {
        VLOG_ERROR("{}", e.what());
    } catch (...) {
        VLOG_ERROR("report frame handler: unknown exception");
    }
}

// --- synchronisation -------------------------------------------------------------------------------

void Base::query_pose_and_angles() {
    auto cmd = arm_cmd();
    if (!cmd || !connected()) return;
    const auto pose = cmd->get_tcp_pose();
    if (check_code(pose.code) == 0 && pose.values.size() >= 6) {
        update_state([&](RobotState& s) {
            for (std::size_t i = 0; i < 6; ++i) s.position[i] = filter_invaild_number(pose.values[i], 6, s.position[i]);
        });
    }
    const auto joints = cmd->get_joint_pos();
    if (check_code(joints.code) == 0 && joints.values.size() >= 7) {
        update_state([&](RobotState& s) {
            for (std::size_t i = 0; i < 7; ++i) s.angles[i] = filter_invaild_number(joints.values[i], 6, s.angles[i]);
        });
    }
}

void Base::sync() {
    if (!reported()) query_pose_and_angles();
    std::lock_guard lock(state_m_);
    last_used_.position = state_.position;
    last_used_.angles = state_.angles;
}

}  // namespace vekta
