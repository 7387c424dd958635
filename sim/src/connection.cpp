/*
 * Serves one client on its own thread: received bytes go through a FrameAssembler, and each
 * complete request is answered before the next is taken. Heartbeats are answered directly, while
 * other requests are logged, matched with a fault decision and dispatched to the handlers, and the
 * reply may then be delayed, resized or preceded by extra frames. Another thread ends the
 * connection through shutdown(), which wakes both a blocked recv() and a running pause(). The exit
 * callback is the last thing the thread does.
 */
#include "connection.hpp"

#include "vekta/utils/log.hpp"

#include <array>
#include <cerrno>

#include <sys/socket.h>

namespace vekta::sim {

namespace {

constexpr std::size_t kReadSize = 4096;

// Transaction numbers run 1..5000 and wrap, so "k before" 1 is 5000 - k + 1.
std::uint16_t earlier_transaction(std::uint16_t tn, int k) {
    constexpr int lo = kFirstTransaction;
    constexpr int span = kLastTransaction - lo + 1;
    // The inner % can be negative, hence the added span. For tn 1 and k 1: -1 % 5000 is -1, plus
    // 5000 gives 4999, plus lo gives 5000.
    const int v = ((int(tn) - lo - k) % span + span) % span + lo;
    return static_cast<std::uint16_t>(v);
}

}  // namespace

Connection::Connection(std::uint64_t id, UniqueFd fd, ServerParts parts, std::function<void()> on_exit)
    : id_(id), fd_(std::move(fd)), parts_(parts), on_exit_(std::move(on_exit)) {}

// Must not run on the connection's own thread, which cannot join itself. The join also keeps fd_
// open until run() has returned.
Connection::~Connection() {
    shutdown();
    join();
}

void Connection::start() {
    thread_ = std::thread([this] { run(); });
}

void Connection::shutdown() {
    {
        std::lock_guard lk(m_);
        if (closing_) return;
        closing_ = true;
    }
    cv_.notify_all();
    // The descriptor stays open until the destructor, so this never hits a reused fd.
    ::shutdown(fd_.get(), SHUT_RDWR);
}

void Connection::join() {
    if (thread_.joinable()) thread_.join();
}

// True if the whole delay passed, false as soon as shutdown() is called or if it already was.
bool Connection::pause(Millis d) {
    std::unique_lock lk(m_);
    return !cv_.wait_for(lk, d, [&] { return closing_; });
}

bool Connection::write(ByteView frame) {
    VLOG_VERBOSE("[sim conn {}] send: {}", id_, to_hex(frame));
    return send_all(fd_.get(), frame);
}

void Connection::run() {
    VLOG_DEBUG("[sim conn {}] open", id_);
    FrameAssembler assembler;
    std::array<std::uint8_t, kReadSize> buf{};
    bool open = true;
    while (open) {
        const ssize_t n = ::recv(fd_.get(), buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        assembler.feed(ByteView(buf.data(), static_cast<std::size_t>(n)));
        Request request;
        // One recv() may carry several requests or only part of one, so everything complete is
        // handled before reading again.
        for (;;) {
            const auto status = assembler.next(request);
            if (status == FrameAssembler::Status::NeedMore) break;
            if (status == FrameAssembler::Status::Malformed) {
                parts_.counters.malformed++;
                VLOG_WARNING("[sim conn {}] request with a broken length field, closing", id_);
                open = false;
                break;
            }
            if (handle(request) == After::Close) {
                open = false;
                break;
            }
        }
    }
    ::shutdown(fd_.get(), SHUT_RDWR);  // the peer sees the close now, not when the server reaps us
    VLOG_DEBUG("[sim conn {}] closed", id_);
    // Set before the callback, which wakes waiters that count unfinished connections; in the other
    // order they could count this one as open and go back to sleep.
    finished_ = true;
    if (on_exit_) on_exit_();
}

Connection::After Connection::handle(const Request& request) {
    if (request.is_heartbeat()) {
        parts_.counters.heartbeats++;
        return write(encode_heartbeat_answer(request, parts_.model.state_bits())) ? After::Continue : After::Close;
    }
    parts_.counters.requests++;
    parts_.log.add({id_, request.transaction, request.protocol, request.reg, request.payload});
    VLOG_VERBOSE("[sim conn {}] request tn={} reg={} payload: {}", id_, request.transaction, request.reg,
                 to_hex(request.payload));
    return answer_command(request);
}

Connection::After Connection::answer_command(const Request& request) {
    // Decided before dispatch, so a request that gets no answer never reaches the handlers or
    // changes the model through them.
    const FaultDecision fault = parts_.faults.decide(request.reg);
    if (!fault.answer) {
        if (fault.close) {
            parts_.counters.fault_closes++;
            return After::Close;
        }
        parts_.counters.dropped++;
        return After::Continue;
    }

    const Reply reply = parts_.handlers.dispatch(parts_.model, request);
    if (reply.silent) {
        parts_.counters.dropped++;
        return After::Continue;
    }
    if (reply.state_bits & StateBit::REFUSED) parts_.counters.refused++;
    // The model's bits are read after dispatch, so they include what the handler just changed.
    // Forced bits can only be added, never cleared.
    const auto state = static_cast<std::uint8_t>(reply.state_bits | parts_.model.state_bits() | fault.force_state_bits);

    Bytes frame = encode_reply(request.transaction, request.protocol, reply.reply_reg.value_or(request.reg), state,
                               reply.payload);
    // Cut first, then padded with zeros, without re-encoding: 12 bytes with truncate 4 and extend
    // 2 become 8, then 10. The min keeps a cut longer than the frame from underflowing and leaves
    // it empty.
    frame.resize(frame.size() - std::min<std::size_t>(frame.size(), static_cast<std::size_t>(fault.truncate)));
    frame.resize(frame.size() + static_cast<std::size_t>(fault.extend), 0);

    // The two delays add up, and a shutdown during either one drops the reply.
    if (reply.delay.count() > 0 && !pause(reply.delay)) return After::Close;
    if (fault.reply_delay.count() > 0 && !pause(fault.reply_delay)) return After::Close;

    // Injected frames go first, each written on its own with a gap after it.
    auto inject = [&](const Bytes& extra) {
        parts_.counters.injected_frames++;
        return write(extra) && (fault.frame_gap.count() == 0 || pause(fault.frame_gap));
    };
    if (fault.heartbeat_first) {
        const Request heartbeat{0, kHeartbeatProtocol, 0, {0}};
        if (!inject(encode_heartbeat_answer(heartbeat, state))) return After::Close;
    }
    // Oldest first: for transaction 2 and three stale replies the numbers sent are 4999, 5000 and
    // 1, then the real reply follows.
    for (int k = fault.stale_replies; k >= 1; --k) {
        const auto tn = earlier_transaction(request.transaction, k);
        if (!inject(encode_reply(tn, request.protocol, reply.reply_reg.value_or(request.reg), state, reply.payload)))
            return After::Close;
    }
    // A frame cut to nothing is skipped without being treated as a write failure.
    if (!frame.empty() && !write(frame)) return After::Close;
    parts_.counters.replies++;

    if (fault.close) {
        parts_.counters.fault_closes++;
        return After::Close;
    }
    return After::Continue;
}

}  // namespace vekta::sim
