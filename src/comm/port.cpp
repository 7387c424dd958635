#include "vekta/comm/port.hpp"

#include "vekta/utils/interrupt.hpp"

#include "comm/report_framer.hpp"

#include "vekta/utils/log.hpp"

#include <algorithm>
#include <stdexcept>

namespace vekta {

// A report port's reading state, kept between reads by its consumer.
struct Port::ReportReader {
    using Clock = std::chrono::steady_clock;
    std::mutex m;  // one reader at a time
    ReportFramer framer;
    int timeout_count = 0;
    int failed_read_count = 0;
    Clock::time_point silent_since = Clock::now();  // the last bytes, or the open
    bool ended = false;
};

const char* port_kind_name(PortKind kind) {
    switch (kind) {
        case PortKind::MainSocket:
            return "main-socket";
        case PortKind::ReportSocket:
            return "report-socket";
        case PortKind::MainSerial:
            return "main-serial";
    }
    return "unknown";
}

Port::Port(std::size_t rxque_max, PortKind kind, int buffer_size)
    : rx_que_(rxque_max), kind_(kind), buffer_size_(buffer_size > 0 ? buffer_size : 1) {}

// Derived classes stop the port in their own destructors (the stream
// operations are theirs); here only a thread left running is joined.
Port::~Port() { join(); }

void Port::start(std::unique_ptr<RxParser> parser) {
    rx_parse_ = parser ? std::move(parser) : std::make_unique<RxParse>(rx_que_);
    alive_ = true;
    if (kind_ == PortKind::ReportSocket) {
        report_ = std::make_unique<ReportReader>();
        connected_ = true;
        return;
    }
    connected_ = true;
    thread_ = std::thread([this] {
        ignore_interrupts_on_this_thread();
        run();
    });
}

void Port::stop() {
    close();
    join();
}

void Port::join() {
    std::lock_guard lock(join_m_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void Port::close() {
    {
        std::lock_guard lock(close_m_);
        alive_ = false;
    }
    close_cv_.notify_all();
    // Nothing reads a report port between its consumer's reads to notice.
    if (report_) connected_ = false;
    stream_shutdown();
    rx_que_.close();
}

bool Port::sleep_unless_closed(std::chrono::milliseconds d) {
    std::unique_lock lock(close_m_);
    return !close_cv_.wait_for(lock, d, [&] { return !alive_.load(); });
}

int Port::write(ByteView data) {
    if (!connected_) return -1;
    std::lock_guard lock(write_lock_);
    VLOG_VERBOSE("[{}] send: {}", port_type(), to_hex(data));
    try {
        stream_write(data);
        return 0;
    } catch (const std::exception& e) {
        connected_ = false;
        VLOG_ERROR("[{}] send error: {}", port_type(), e.what());
        return -1;
    }
}

std::optional<Bytes> Port::read(std::optional<double> timeout_s) {
    if (!connected_) return std::nullopt;
    if (report_) {
        auto frame = read_report(timeout_s);
        if (frame) VLOG_VERBOSE("[{}] recv: {}", port_type(), to_hex(*frame));
        return frame;
    }
    std::optional<RxQueue::Duration> timeout;
    if (timeout_s) {
        const double s = *timeout_s > 0 ? *timeout_s : 0.0;
        timeout = std::chrono::duration_cast<RxQueue::Duration>(std::chrono::duration<double>(s));
    }
    auto item = rx_que_.get(timeout);
    if (item) VLOG_VERBOSE("[{}] recv: {}", port_type(), to_hex(*item));
    return item;
}

int Port::flush(int fromid, int toid) {
    if (!connected_) return -1;
    rx_que_.clear();
    rx_parse_->flush(fromid, toid);
    return 0;
}

void Port::run() {
    VLOG_DEBUG("[{}] recv thread start", port_type());
    try {
        recv_proc();
    } catch (const std::exception& e) {
        if (alive_) VLOG_ERROR("[{}] recv error: {}", port_type(), e.what());
    }
    end_receiving();
}

// The port closes itself when its reader ends.
void Port::end_receiving() {
    {
        std::lock_guard lock(close_m_);
        alive_ = false;
    }
    close_cv_.notify_all();
    stream_shutdown();
    VLOG_DEBUG("[{}] recv thread had stopped", port_type());
    connected_ = false;
    rx_que_.close();
}

// A zero-length read means the peer is going: the sixth in a row (about
// 0.5 s of them) ends the port. False when the loop must end.
bool Port::tolerate_empty_read(int& failed_read_count) {
    if (++failed_read_count > 5) {
        connected_ = false;
        VLOG_ERROR("[{}] socket read failed, len=0", port_type());
        return false;
    }
    sleep_unless_closed(std::chrono::milliseconds(100));
    return true;
}

void Port::recv_proc() {
    int failed_read_count = 0;
    Bytes buf(static_cast<std::size_t>(buffer_size_));
    while (connected_ && alive_) {
        ReadResult r{};
        if (kind_ == PortKind::MainSocket) {
            r = stream_read(buf.data(), buf.size());
            if (r.status == ReadResult::Timeout) continue;  // the command socket waits as long as it takes
            if (r.status == ReadResult::Eof) {
                if (!tolerate_empty_read(failed_read_count)) break;
                continue;
            }
        } else if (kind_ == PortKind::MainSerial) {
            const std::size_t waiting = stream_waiting();
            if (waiting > buf.size()) buf.resize(waiting);
            r = stream_read(buf.data(), waiting > 0 ? waiting : static_cast<std::size_t>(buffer_size_));
            if (r.status != ReadResult::Data) continue;
        } else {
            break;
        }
        failed_read_count = 0;
        deliver(ByteView(buf.data(), r.size));
    }
}

// The report stream: frames cut by ReportFramer, read by the consumer
// itself. A second of silence counts as one read timeout; the fourth in a row
// ends the port, as does the sixth zero-length read. A frame with two newer
// whole frames already waiting is skipped, so at most two frames wait, as a
// queue of two would keep them.
std::optional<Bytes> Port::read_report(std::optional<double> timeout_s) {
    using Clock = ReportReader::Clock;
    ReportReader& st = *report_;
    std::lock_guard lock(st.m);
    if (st.ended) return std::nullopt;
    std::optional<Clock::time_point> deadline;
    if (timeout_s)
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(std::max(*timeout_s, 0.0)));
    ReportFramer& framer = st.framer;
    // The port closes itself when its stream fails; later reads find it ended.
    auto end = [&]() -> std::optional<Bytes> {
        st.ended = true;
        end_receiving();
        return std::nullopt;
    };
    try {
        while (connected_ && alive_) {
            const auto now = Clock::now();
            const auto period_end = st.silent_since + std::chrono::seconds(1);
            const auto wake = deadline ? std::min(*deadline, period_end) : period_end;
            if (!stream_wait_readable(
                    std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, Clock::duration{})))) {
                const auto after = Clock::now();
                if (after >= period_end) {
                    st.silent_since = after;
                    if (++st.timeout_count > 3) {
                        connected_ = false;
                        VLOG_ERROR("[{}] socket read timeout", port_type());
                        break;
                    }
                }
                if (deadline && after >= *deadline) return std::nullopt;
                continue;
            }
            std::uint8_t* into = framer.next_read();
            const ReadResult r = stream_read(into, framer.want());
            if (r.status == ReadResult::Timeout) continue;
            if (r.status == ReadResult::Eof) {
                if (!tolerate_empty_read(st.failed_read_count)) break;
                continue;
            }
            st.silent_since = Clock::now();
            switch (framer.commit(r.size)) {
                case ReportFramer::Step::NeedMore:
                    break;
                case ReportFramer::Step::SizeKnown:
                    st.timeout_count = st.failed_read_count = 0;
                    VLOG_INFO("report_data_size: {}, size_is_not_confirm={}", framer.size(),
                              framer.size_is_not_confirm() ? "True" : "False");
                    break;
                case ReportFramer::Step::Frame: {
                    st.timeout_count = st.failed_read_count = 0;
                    if (stream_waiting() >= 2 * framer.size()) break;
                    const ByteView f = framer.frame();
                    return Bytes(f.begin(), f.end());
                }
                case ReportFramer::Step::Error:
                    VLOG_ERROR("report data error, close, length={}, size={}", framer.error_length(), framer.size());
                    return end();
            }
        }
    } catch (const std::exception& e) {
        if (alive_) VLOG_ERROR("[{}] recv error: {}", port_type(), e.what());
    }
    return end();
}

}  // namespace vekta
