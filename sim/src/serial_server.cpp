/*
 * Serves controller requests over a pseudo-terminal from one background thread. Bytes read from
 * the master side pass through the assembler, and each complete request is logged, checked against
 * the fault settings, dispatched to the shared handlers and answered before the next one is taken.
 * Serial faults are applied last, to the encoded frame, so they disturb the line without changing
 * what the handlers did. Waits also watch the wake descriptor, which lets stop() interrupt an idle
 * poll, a delayed reply or a blocked write.
 */
#include "serial_server.hpp"

#include "vekta/utils/log.hpp"

#include <array>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace vekta::sim {

namespace {

std::system_error sys_error(const char* what) { return {errno, std::generic_category(), what}; }

// Junk that never contains the controller id, so it cannot start a frame
// that would swallow the real reply behind it.
Bytes garbage(int n) {
    Bytes out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto b = static_cast<std::uint8_t>(i * 37 + 11);
        if (b == kSerialControllerId) b = 0x00;
        out.push_back(b);
    }
    return out;
}

// Frames are binary, and a terminal in its default mode would translate some byte values or act on
// them as control characters.
void make_raw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) throw sys_error("tcgetattr");
    ::cfmakeraw(&tio);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) throw sys_error("tcsetattr");
}

}  // namespace

SerialServer::SerialServer(ServerParts parts, SerialFaults& faults) : parts_(parts), serial_faults_(faults) {
    master_ = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_) throw sys_error("posix_openpt");
    if (::grantpt(master_.get()) != 0) throw sys_error("grantpt");
    // The terminal side cannot be opened until it has been granted and unlocked, so these steps
    // come before the open below.
    if (::unlockpt(master_.get()) != 0) throw sys_error("unlockpt");
    std::array<char, 128> name{};
    if (::ptsname_r(master_.get(), name.data(), name.size()) != 0) throw sys_error("ptsname_r");
    path_ = name.data();
    slave_ = UniqueFd(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave_) throw sys_error("open terminal side");
    make_raw(slave_.get());  // no echo, no line editing, before any client sets its own
    make_raw(master_.get());
    // Non-blocking, so a client that stops reading cannot hold stop() in a write.
    ::fcntl(master_.get(), F_SETFL, ::fcntl(master_.get(), F_GETFL) | O_NONBLOCK);
    // Started last, because run() uses the descriptors and the path straight away.
    thread_ = std::thread([this] { run(); });
}

SerialServer::~SerialServer() { stop(); }

void SerialServer::stop() {
    // The flag is set before the wake-up, so the thread finds it set when its poll returns. The
    // joinable check makes a second call harmless.
    stopping_ = true;
    wake_.notify();
    if (thread_.joinable()) thread_.join();
}

// Sleeps by polling the wake descriptor. Poll returns 0 only when the full time has passed, so a
// notification ends the wait early and gives false.
bool SerialServer::pause(Millis d) {
    pollfd p{wake_.fd(), POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(d.count())) == 0 && !stopping_;
}

bool SerialServer::write_all(ByteView data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t w = ::write(master_.get(), data.data() + done, data.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            // The terminal buffer is full because the client is not reading. Waiting a millisecond
            // avoids a busy loop, and the wait fails once the server is stopping.
            if (errno == EAGAIN) {
                if (!pause(Millis(1))) return false;
                continue;
            }
            return false;
        }
        // A write may accept only part of the data, so the next round continues from this offset.
        done += static_cast<std::size_t>(w);
    }
    return true;
}

void SerialServer::run() {
    VLOG_DEBUG("[sim serial] serving {}", path_);
    SerialRequestAssembler assembler;
    std::array<std::uint8_t, 4096> buf{};
    while (!stopping_) {
        std::array<pollfd, 2> fds{pollfd{master_.get(), POLLIN, 0}, pollfd{wake_.fd(), POLLIN, 0}};
        const int r = ::poll(fds.data(), fds.size(), 200);
        if (r < 0 && errno != EINTR) break;
        if (stopping_) break;
        if (r <= 0 || !(fds[0].revents & POLLIN)) continue;
        const ssize_t n = ::read(master_.get(), buf.data(), buf.size());
        if (n < 0) {
            // Linux reports EIO on the master while no one has the terminal side open, so it does
            // not end the service.
            if (errno == EINTR || errno == EAGAIN || errno == EIO) continue;
            break;
        }
        // One read may hold several requests or only part of one; the assembler keeps the
        // remainder for the next round.
        assembler.feed(ByteView(buf.data(), static_cast<std::size_t>(n)));
        while (auto request = assembler.next()) answer(*request);
    }
    VLOG_DEBUG("[sim serial] stopped");
}

void SerialServer::answer(const SerialRequest& sr) {
    // Counting and logging come before the fault decision, so a request that gets no answer still
    // appears in both.
    parts_.counters.requests++;
    // Serial requests carry no transaction number; they are logged as connection 0.
    parts_.log.add({0, 0, 2, sr.reg, sr.payload});
    const FaultDecision fault = parts_.faults.decide(sr.reg);
    if (!fault.answer) {
        parts_.counters.dropped++;
        return;
    }
    const Request request{0, 2, sr.reg, sr.payload};
    Reply reply = parts_.handlers.dispatch(parts_.model, request);
    if (reply.silent) {
        parts_.counters.dropped++;
        return;
    }
    if (reply.payload.size() > kSerialMaxPayload) {
        // One frame cannot carry it: answered as a request the line does not take.
        VLOG_WARNING("[sim serial] reply to register {} is {} bytes: more than one serial frame carries, refused",
                     sr.reg, reply.payload.size());
        reply = Reply::refused();
    }
    // Looks at the handler's own reply, so a refused bit forced by a fault is not counted here.
    if (reply.state_bits & StateBit::REFUSED) parts_.counters.refused++;
    // The model is read after dispatch, so the status already reflects what this request changed.
    // Combining with OR means a fault can add bits but not hide them.
    const auto state = static_cast<std::uint8_t>(reply.state_bits | parts_.model.state_bits() | fault.force_state_bits);
    // The extra byte is the state, which the length field also counts. This only warns; the reply
    // is still sent.
    if (reply.payload.size() + 1 >= kSerialMaxReplyLength)
        VLOG_WARNING("[sim serial] reply to register {} is {} bytes: too long for the serial line", sr.reg,
                     reply.payload.size());
    // The request has already taken effect by now, so the delay holds back only the answer.
    // Stopping during it abandons the reply.
    if (fault.reply_delay.count() > 0 && !pause(fault.reply_delay)) return;
    if (write_reply(encode_serial_reply(state, reply.payload))) parts_.counters.replies++;
}

bool SerialServer::write_reply(Bytes frame) {
    const SerialFaultSettings f = serial_faults_.settings();
    // Flips every bit of the last checksum byte, so it cannot match. The payload stays intact.
    if (f.bad_crc) frame.back() ^= 0xFF;
    // Overwrites the length byte after the checksum was computed, announcing at least
    // kSerialMaxReplyLength while the bytes sent stay the same.
    if (f.oversize) frame[2] = static_cast<std::uint8_t>(kSerialMaxReplyLength + (frame[2] % 16));
    if (f.garbage > 0) {
        parts_.counters.injected_frames++;
        if (!write_all(garbage(f.garbage))) return false;
    }
    const std::size_t pieces = f.split > 1 ? static_cast<std::size_t>(f.split) : 1;
    // Rounds up so that no tail is lost: 10 bytes in 3 pieces gives a step of 4 and writes of 4, 4
    // and 2. A short frame may need fewer writes than requested.
    const std::size_t step = (frame.size() + pieces - 1) / pieces;
    for (std::size_t at = 0; at < frame.size(); at += step) {
        // The pause lets the client see the pieces as separate arrivals.
        if (at > 0 && !pause(Millis(5))) return false;
        if (!write_all(ByteView(frame.data() + at, std::min(step, frame.size() - at)))) return false;
    }
    return true;
}

}  // namespace vekta::sim
