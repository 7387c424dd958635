// Connecting, the version check at connect, disconnecting, and the timed
// communication thread that keeps an idle command connection alive.

#include "report_handler.hpp"

#include "vekta/bus/modbus_bus.hpp"
#include "comm/serial_port.hpp"
#include "comm/socket_port.hpp"
#include "protocol/vobus_cmd_ser.hpp"
#include "protocol/vobus_cmd_tcp.hpp"
#include "vekta/robot/base.hpp"
#include "robot/version_text.hpp"
#include "utils/console.hpp"
#include "vekta/utils/interrupt.hpp"
#include "vekta/utils/log.hpp"

#include <algorithm>
#include <regex>
#include <thread>

namespace vekta {

namespace {

bool is_tcp_address(const std::string& port) {
    static const std::regex ipv4(
        R"(^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$)");
    return port == "localhost" || std::regex_match(port, ipv4);
}

// Octets are decimal: "010.001.000.001" means 10.1.0.1, not the octal reading
// the resolver would otherwise give leading zeros.
std::string canonical_address(const std::string& port) {
    if (port == "localhost") return port;
    std::string out;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const auto end = port.find('.', start);
        const int octet = std::stoi(port.substr(start, end - start));
        if (i) out += '.';
        out += std::to_string(octet);
        start = end + 1;
    }
    return out;
}

void sleep_s(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

}  // namespace

void Base::connect(const ConnectArgs& args) {
    if (connected()) return;
    if (args.axis && (*args.axis == 5 || *args.axis == 6 || *args.axis == 7)) axis_ = *args.axis;
    if (args.arm_type) {
        const int t = *args.arm_type;
        if (t == 3 || t == 5 || t == 6 || t == 7 || t == 8 || t == 9 || t == 11) device_type_ = t;
    }
    if (args.port) port_ = args.port;
    if (args.baudrate) baudrate_ = *args.baudrate;
    if (args.timeout) timeout_ = args.timeout;
    if (!port_) {
        VLOG_WARNING("connect failed: no address given");
        throw ConnectError("can not connect to port/ip None", "", 0, "no address given");
    }

    stop_timed_comm();
    end_report_thread();
    thread_manage_.join(0.0);  // forget threads of an earlier connection that have ended
    first_report_ = true;
    reset_state();

    if (is_tcp_address(*port_))
        connect_tcp();
    else
        connect_serial();
    finish_connect();
}

void Base::connect_tcp() {
    auto stream = std::make_shared<SocketPort>(canonical_address(*port_), options_.ports.control,
                                               SocketPortOptions{.rxque_max = VCONF::SocketConf::TCP_RX_QUE_MAX,
                                                                 .heartbeat = options_.enable_heartbeat,
                                                                 .buffer_size = VCONF::SocketConf::TCP_CONTROL_BUF_SIZE,
                                                                 .forbid_uds = options_.forbid_uds,
                                                                 .kind = PortKind::MainSocket});
    if (!stream->connected()) {
        VLOG_WARNING("connect {}:{} failed: {}", stream->address(), stream->port_number(), stream->open_error());
        throw ConnectError("connect socket failed", stream->address(), stream->port_number(), stream->open_error(),
                           stream->open_error_code());
    }
    // The stream and its channel are published together: another thread that
    // sees the session connected always finds a channel to talk through.
    auto cmd = std::make_shared<VobusCmdTcp>(stream);
    cmd->set_prot_flag(VCONF::VobusConf::TX2_PROT_CON);
    // The channel's baud setting reaches the session's checked form.
    if (options_.rewrite_modbus_baudrate_method)
        if (auto* bus = dynamic_cast<ModbusBus*>(this)) bus->redirect_channel_baud(*cmd);
    {
        std::lock_guard lock(conn_m_);
        stream_ = stream;
        arm_cmd_ = cmd;
        stream_type_ = "socket";
        stream_report_.reset();  // a new connection does not wait for the old report stream
    }
    fire_error_warn_changed(0, 0);
    if (options_.timed_comm) start_timed_comm();
    try {
        connect_report();
    } catch (const std::exception& e) {
        VLOG_ERROR("connect report failed: {}", e.what());
    }
    if (check_version(true) < 0) {
        disconnect();
        VLOG_WARNING("connect {}:{} failed: no usable version reply", stream->address(), stream->port_number());
        throw ConnectError("failed to check version, close", stream->address(), stream->port_number(),
                           "no usable version reply");
    }
    cmd->set_debug(options_.debug);
    create_callback_executor(options_.max_callback_thread_count);
    if (connected() && options_.enable_report) start_report_thread();
    fire_connect_changed(connected(), reported());
}

void Base::connect_serial() {
    // The line opens at the port's own rate; the baudrate option is kept only.
    auto stream = std::make_shared<SerialPort>(*port_);
    if (!stream->connected()) {
        VLOG_WARNING("connect {} failed: the serial device cannot be opened", *port_);
        throw ConnectError("connect serail failed", *port_, 0, "the serial device cannot be opened");
    }
    auto cmd = std::make_shared<VobusCmdSer>(stream);
    {
        std::lock_guard lock(conn_m_);
        stream_ = stream;
        arm_cmd_ = cmd;
        stream_type_ = "serial";
        stream_report_.reset();
    }
    fire_error_warn_changed(0, 0);
    create_callback_executor(options_.max_callback_thread_count);
    if (options_.enable_report) {
        const std::uint64_t epoch = session_epoch();
        std::shared_ptr<Port> main = stream;
        auto thread = std::make_shared<ManagedThread>(
            // Polling asks the channel itself; no report frame passes here.
            "serial-poll", [this, main, epoch] { ReportHandler(*this, nullptr).poll_loop(main, epoch); });
        {
            std::lock_guard lock(report_thread_m_);
            report_thread_ = thread;
        }
        fire_connect_changed(true, true);
        thread_manage_.append(std::move(thread));
    } else {
        fire_connect_changed(true, false);
    }
    // A serial line that does not tell its version still makes a session
    // (version 0.0.0, the default joint count and arm type).
    check_version(true);
    cmd->set_debug(options_.debug);
}

void Base::finish_connect() {
    const ChannelTimeouts t = current_timeouts();
    set_timeout(std::vector<double>{t.set, t.get});
}

void Base::disconnect() {
    end_session_waits();  // first, so the report thread does not disconnect a second time
    std::shared_ptr<Port> main, s503, report;
    {
        std::lock_guard lock(conn_m_);
        main = stream_;
        s503 = stream_503_;
        report = stream_report_;
    }
    for (auto* p : {&main, &s503, &report})
        if (*p) (*p)->close();
    is_ready_ = false;
    if (main) main->join();
    if (s503) s503->join();
    if (report) report->join();
    // What this connection ran is taken before its subscribers hear of the end:
    // one of them may connect again, and what that connect starts is not ours.
    stop_timed_comm();
    auto threads = thread_manage_.take();
    const auto executor = callback_executor();
    fire_connect_changed(false, false);
    wake_pause_waiters();
    thread_manage_.join(std::move(threads), 1.0);
    close_callback_executor(executor);
}

void Base::disconnect_from_report_thread() {
    {
        // A connect made by a subscriber of this disconnect must not wait for
        // this thread, which is still in it; the thread registry joins it.
        std::lock_guard lock(report_thread_m_);
        if (report_thread_ && report_thread_->is_current()) report_thread_.reset();
    }
    disconnect();
}

// --- version check ---------------------------------------------------------------------------

void Base::apply_version_text(const std::string& text) {
    const VersionInfo info = parse_version_text(text);
    std::lock_guard lock(id_m_);
    store_version_numbers(info.version);
    if (info.full) {
        axis_ = info.axis;
        device_type_ = info.device_type;
        sn_ = info.sn;
        control_box_sn_ = info.control_box_sn;
        control_box_1300_ = vekta::control_box_is_1300(info.control_box_sn);
    } else if (info.old_protocol) {
        is_old_protocol_ = true;
    }
}

int Base::check_version(bool first_check) {
    const double started = monotonic_seconds();
    std::string text;
    try {
        if (first_check) {
            std::lock_guard lock(id_m_);
            version_text_.reset();
            sn_.reset();
            control_box_sn_.reset();
        }
        auto known = [&] {
            std::lock_guard lock(id_m_);
            return version_text_ && !version_text_->empty();
        };
        if (!known()) get_version();
        if (first_check) {
            // Bounded by failed attempts as before, by attempts in total (a
            // controller answering an empty text), and by a total deadline (one
            // that never answers: each attempt would wait out its timeout).
            int failed = 0;
            const double until = started + options_.version_check_timeout;
            auto go_on = [&] { return connected() && monotonic_seconds() < until && !interrupt_requested(); };
            for (int attempts = 0; !known() && failed < 100 && attempts < 100 && go_on(); ++attempts) {
                const int code = get_version().first;
                if (code != 0) ++failed;
                if ((code != 0 || !known()) && go_on()) sleep_in_session(0.1, session_epoch());
            }
            if (!known()) {
                VLOG_ERROR("failed to get version");
                return -2;
            }
        }
        {
            std::lock_guard lock(id_m_);
            if (version_text_) text = *version_text_;
        }
        if (!text.empty()) apply_version_text(text);

        if (first_check) {
            if (options_.check_robot_sn) {
                get_robot_sn();
                for (int i = 0; !sn() && i < 2; ++i) {
                    const int warn = read_state([](const RobotState& s) { return s.warn_code; });
                    if (warn != 0) break;
                    get_robot_sn();
                    get_err_warn_code();
                    if (!sn() && read_state([](const RobotState& s) { return s.warn_code; }) == 0 && i < 1)
                        sleep_s(0.1);
                }
            }
            if (warn_code() != 0) clean_warn();
            const auto v = version_number();
            console::print(fmt::format("FIRMWARE_VERSION: v{}.{}.{}, PROTOCOL: {}, DETAIL: {}", v[0], v[1], v[2],
                                       is_old_protocol_ ? "V0" : "V1", text));
        }
        return 0;
    } catch (const std::exception& e) {
        console::print(fmt::format("compare_time: {}, {}", text, e.what()));
        return -1;
    }
}

// --- timed communication -----------------------------------------------------------------------

void Base::start_timed_comm() {
    {
        std::lock_guard lock(timed_m_);
        timed_alive_ = true;
    }
    std::shared_ptr<ManagedThread> thread;
    try {
        thread = std::make_shared<ManagedThread>("timed-comm", [this] { timed_comm_loop(); });
    } catch (const std::exception&) {
        return;  // the session works without it
    }
    std::lock_guard lock(timed_m_);
    timed_comm_thread_ = std::move(thread);
}

void Base::stop_timed_comm() {
    std::shared_ptr<ManagedThread> thread;
    {
        // Taken under the lock: a disconnect by the report thread and one by
        // the application (or a connect) can stop it at the same time.
        std::lock_guard lock(timed_m_);
        timed_alive_ = false;
        if (timed_comm_thread_ && !timed_comm_thread_->is_current())
            thread = std::exchange(timed_comm_thread_, nullptr);
    }
    timed_cv_.notify_all();
    if (thread) thread->join();
}

void Base::timed_comm_loop() {
    int rotation = 0;
    double last_send = 0;
    auto wait = [&](double s) {
        std::unique_lock lock(timed_m_);
        return !timed_cv_.wait_for(lock, std::chrono::duration<double>(s), [&] { return !timed_alive_; });
    };
    while (connected()) {
        {
            std::lock_guard lock(timed_m_);
            if (!timed_alive_) break;
        }
        if (!keep_heart_) {
            if (!wait(1.0)) break;
            continue;
        }
        if (auto cmd = arm_cmd()) {
            const double now = monotonic_seconds();
            if (now - last_send > 10 && now - cmd->last_comm_time() > options_.timed_comm_interval) {
                try {
                    int code = 0;
                    switch (rotation % 3) {
                        case 0:
                            code = get_cmdnum().first;
                            break;
                        case 1:
                            code = get_state().first;
                            break;
                        default:
                            code = get_err_warn_code().first;
                            break;
                    }
                    if (code >= 0) last_send = monotonic_seconds();
                } catch (const std::exception&) {
                }
                ++rotation;
            }
        }
        if (!wait(0.5)) break;
    }
}

}  // namespace vekta
