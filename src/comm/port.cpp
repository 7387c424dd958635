#include "vekta/comm/port.hpp"

#include "vekta/utils/interrupt.hpp"

#include "comm/report_framer.hpp"
#include "utils/library_thread.hpp"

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
    thread_ = std::thread([this, start = LibraryThreadStart()] {
        start.apply();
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
    wake_socket_waiters();
}

void Port::wake_socket_waiters() {
    // Taken so that a waiter between its check and its wait cannot miss this.
    { std::lock_guard lock(socket_m_); }
    socket_cv_.notify_all();
    receiver_cv_.notify_all();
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
    if (kind_ == PortKind::MainSocket) {
        auto item = read_command(timeout_s);
        if (item) VLOG_VERBOSE("[{}] recv: {}", port_type(), to_hex(*item));
        return item;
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
    wake_socket_waiters();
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
            if (!receiver_take_socket()) break;
            try {
                r = stream_read(buf.data(), buf.size());
                // Queued before the socket is let go, so a caller reading next
                // cannot get a later chunk ahead of this one.
                if (r.status == ReadResult::Data) deliver(ByteView(buf.data(), r.size));
            } catch (...) {
                receiver_release_socket();
                throw;
            }
            receiver_release_socket();
            if (r.status == ReadResult::Timeout) continue;  // the command socket waits as long as it takes
            if (r.status == ReadResult::Eof) {
                if (!tolerate_empty_read(failed_read_count)) break;
                continue;
            }
            failed_read_count = 0;
            continue;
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

// --- a command socket read by its callers ---------------------------------------------------------
//
// A reply read by the receive thread reaches its caller through the queue and
// a second wake-up. A caller that finds the queue empty and the socket free
// therefore reads the socket itself; the receive thread waits while callers
// read and for a short while after the last read, since transactions come in
// runs. Between runs it reads again, so heartbeat answers and the stream's
// end are still seen while no one calls. Only the receive thread judges the
// stream's end and errors: a caller meeting one hands the socket back.

namespace {
// How long the receive thread leaves the socket to callers after their last read.
constexpr std::chrono::milliseconds kCallerLinger{100};
}  // namespace

std::optional<Bytes> Port::read_command(std::optional<double> timeout_s) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    if (timeout_s)
        deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(std::max(*timeout_s, 0.0)));
    std::unique_lock lock(socket_m_);
    for (;;) {
        // What the receive thread queued is older than anything still in the socket.
        if (auto item = rx_que_.get(RxQueue::Duration::zero())) return item;
        if (!connected_ || !alive_) return std::nullopt;
        const auto now = Clock::now();
        last_caller_read_ = now;
        if (deadline && now >= *deadline) return std::nullopt;
        if (!receiver_reading_ && !caller_reading_ && !hand_back_) {
            caller_reading_ = true;
            lock.unlock();
            Bytes item;
            const CallerRead r = caller_read(deadline, item);
            lock.lock();
            caller_reading_ = false;
            last_caller_read_ = Clock::now();
            const bool hand_back = r == CallerRead::HandBack;
            if (hand_back) hand_back_ = true;
            lock.unlock();
            if (hand_back) receiver_cv_.notify_one();
            socket_cv_.notify_all();  // another caller waiting for the socket
            if (r == CallerRead::Item) return item;
            lock.lock();
            continue;
        }
        // Someone else reads: what they read is queued, then they wake us.
        if (deadline)
            socket_cv_.wait_until(lock, *deadline);
        else
            socket_cv_.wait(lock);
    }
}

Port::CallerRead Port::caller_read(std::optional<std::chrono::steady_clock::time_point> deadline, Bytes& out) {
    using namespace std::chrono;
    const auto left = deadline ? ceil<milliseconds>(std::max(*deadline - steady_clock::now(), steady_clock::duration{}))
                               : milliseconds(1000);
    // Bounded by the deadline; close() shuts the stream, which ends the wait.
    if (!stream_wait_readable(std::min(left, milliseconds(1000)))) return CallerRead::Nothing;
    if (caller_buf_.size() != static_cast<std::size_t>(buffer_size_)) caller_buf_.resize(std::size_t(buffer_size_));
    ReadResult r{};
    try {
        r = stream_read(caller_buf_.data(), caller_buf_.size());
    } catch (const std::exception&) {
        return CallerRead::HandBack;
    }
    switch (r.status) {
        case ReadResult::Data:
            out.assign(caller_buf_.begin(), caller_buf_.begin() + static_cast<std::ptrdiff_t>(r.size));
            return CallerRead::Item;
        case ReadResult::Timeout:
            return CallerRead::Nothing;
        case ReadResult::Eof:
            break;
    }
    return CallerRead::HandBack;
}

// False once the port is closed. Woken only by a hand-back or the close: a
// caller letting go of the socket wakes no one, the linger's end is awaited.
bool Port::receiver_take_socket() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(socket_m_);
    for (;;) {
        if (!alive_ || !connected_) return false;
        const auto until = last_caller_read_ + kCallerLinger;
        if (!caller_reading_ && (hand_back_ || Clock::now() >= until)) {
            hand_back_ = false;
            receiver_reading_ = true;
            return true;
        }
        receiver_cv_.wait_until(lock, caller_reading_ ? Clock::now() + kCallerLinger : until);
    }
}

void Port::receiver_release_socket() {
    {
        std::lock_guard lock(socket_m_);
        receiver_reading_ = false;
    }
    socket_cv_.notify_all();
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
