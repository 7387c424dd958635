/*
 * Tests write report bytes at literal offsets into a zeroed Frame, and the bytes reach a session
 * by one of two paths: SessionProbe::feed calls handle_report_frame directly, while
 * FakeArm::options supplies ports that lead the session to a loopback peer. State is then read
 * back as copies made while state_m_ is held. Recorder guards its lists with a mutex of its own,
 * so payloads can arrive on one thread while the test waits on another. A FakeArm has to exist
 * before the session that is built from its options, since the ports come from its two servers.
 */
#pragma once
// Helpers for report tests: a byte-level frame builder (independent of the
// decoders, so an offset mistake shows up as a failure rather than cancelling
// out), a session probe that takes frames without sockets, and a controller
// stand-in with a report port for end-to-end tests.

#include "eventually.hpp"
#include "fake_controller.hpp"
#include "loopback_peer.hpp"
#include "vekta/robot/base.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vekta::test {

/// A report frame; the length header is the frame size unless given.
struct Frame {
    // The writers index with at(), so an offset past the end throws std::out_of_range instead of
    // touching memory outside the frame.
    Bytes b;
    // A given header makes the claimed length differ from the real one: Frame(145, 146) holds 145
    // bytes that announce 146. The header takes bytes 0 to 3, so a size below 4 throws.
    explicit Frame(std::size_t size, std::optional<std::uint32_t> header = std::nullopt) : b(size, 0) {
        u32(0, header.value_or(static_cast<std::uint32_t>(size)));
    }
    // Keeps the low eight bits of v. Like the other writers it returns the frame, so calls can be
    // chained.
    Frame& u8(std::size_t at, int v) {
        b.at(at) = static_cast<std::uint8_t>(v);
        return *this;
    }
    // High byte first: 300 is 0x012C and is stored as 01 2C.
    Frame& u16(std::size_t at, int v) {
        b.at(at) = static_cast<std::uint8_t>(v >> 8);
        b.at(at + 1) = static_cast<std::uint8_t>(v);
        return *this;
    }
    // High byte first as well; i = 0 shifts by 24, so 145 is stored as 00 00 00 91.
    Frame& u32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
        return *this;
    }
    // Floats go low byte first, the reverse of the integers above: 1.0f has the bits 0x3F800000
    // and is stored as 00 00 80 3F. The memcpy takes the bits without an aliasing violation, and
    // the shifts fix the byte order whatever the host's own order is.
    Frame& f32(std::size_t at, float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int i = 0; i < 4; ++i) b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(u >> (8 * i));
        return *this;
    }
    // Packs the values four bytes apart with no gap, so seven floats from offset 7 end at byte 34
    // and the next block can start at 35.
    Frame& f32s(std::size_t at, std::initializer_list<float> vs) {
        for (float v : vs) {
            f32(at, v);
            at += 4;
        }
        return *this;
    }
    // State sits in the low four bits of byte 4 and mode in the high four: state 1 with mode 2
    // gives 0x21. Neither is masked, so a state above 15 would spill into the mode.
    Frame& state_mode(int state, int mode) { return u8(4, (mode << 4) | state); }
    ByteView view() const { return b; }
};

/// A valid new-protocol normal/rich frame: state 2, mode 0, every joint enabled
/// with its brake released, no codes, sensitivities 3, a pose and angles.
inline Frame normal_frame(std::size_t size = 145) {
    // The floats written from 133 end at byte 144, so 145 is the smallest size that does not
    // throw.
    Frame f(size);
    f.state_mode(2, 0).u16(5, 0);
    f.f32s(7, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f});
    f.f32s(35, {300.5f, -20.25f, 150.125f, 3.0f, 0.5f, -1.0f});
    f.u8(87, 0xFF).u8(88, 0xFF).u8(89, 0).u8(90, 0);
    f.u8(131, 3).u8(132, 3);
    f.f32s(133, {0.0f, 0.0f, -1.0f});
    // A 145-byte frame has no byte 146, so this write has to depend on the size.
    if (size >= 245) f.u8(146, 7);
    return f;
}

// Every field of a 494-byte rich frame set to a value of its own.
inline Frame full_rich_frame(std::size_t size = 494) {
    // Built with at least 494 bytes even when fewer are asked for, so that the writes below stay
    // in range; the resize near the end does the cutting.
    Frame f = normal_frame(std::max<std::size_t>(size, 494));
    f.state_mode(1, 2).u16(5, 300);
    f.f32s(59, {1, 2, 3, 4, 5, 6, 7});
    f.u8(87, 0x0F).u8(88, 0xF0).u8(89, 19).u8(90, 7);
    f.f32s(91, {1.5f, 2.5f, 3.5f, 0.1f, 0.2f, 0.3f});
    f.f32s(115, {1.25f, 0.01f, 0.02f, 0.03f});
    f.u8(131, 4).u8(132, 5);
    f.f32s(133, {0.5f, 0.25f, -0.75f});
    f.u8(145, 11).u8(146, 6).u8(147, 21).u8(148, 22).u8(149, 23).u8(150, 24);
    f.f32s(181, {100, 1, 2, 3, 4});
    f.f32s(201, {200, 5, 6, 7, 8});
    // Two series are interleaved here: j = 0 writes 10 to byte 229 and 30 to byte 230, and j = 7
    // writes 17 and 37 to bytes 243 and 244, right before the next block at 245.
    for (int j = 0; j < 8; ++j)
        f.u8(229 + 2 * static_cast<std::size_t>(j), 10 + j).u8(230 + 2 * static_cast<std::size_t>(j), 30 + j);
    for (int j = 0; j < 7; ++j) f.u8(245 + static_cast<std::size_t>(j), 40 + j);
    f.f32s(252, {9, 11, 12, 13, 14, 15, 16, 17});
    f.u32(284, 123456789);
    f.f32s(288, {10, 20, 30, 0.1f, 0.2f, 0.3f});
    f.u8(312, 1).u8(313, 1).u8(314, 2).u8(315, 0).u8(316, 3);
    f.f32s(317, {1, 2, 3, 4, 5, 6});
    // Seven two-byte values fill 341 to 354. The + j gives neighbours different values, so a
    // decoder that is off by one element is noticed.
    for (int j = 0; j < 7; ++j) f.u16(341 + 2 * static_cast<std::size_t>(j), 2400 + j);
    f.f32s(355, {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f});
    f.u8(383, 1).u8(384, 6);
    for (int j = 0; j < 8; ++j) f.u16(385 + 2 * static_cast<std::size_t>(j), 1000 + j);
    for (int j = 0; j < 8; ++j)
        f.u8(401 + static_cast<std::size_t>(j), j).u8(409 + static_cast<std::size_t>(j), 10 + j);
    for (int j = 0; j < 8; ++j)
        f.u8(417 + static_cast<std::size_t>(j), 20 + j).u8(425 + static_cast<std::size_t>(j), 30 + j);
    f.f32s(433, {1, 2, 3, 4, 5, 6});
    f.f32s(457, {7, 8, 9, 10, 11, 12});
    f.u8(481, 55);
    f.f32s(482, {0.11f, 0.22f, 0.33f});
    f.b.resize(size, 0);  // cut to the size asked for; longer frames carry zeros past 494
    // The constructor stored the size before cutting. Without this line a frame cut to 245 bytes
    // would still announce 494.
    f.u32(0, static_cast<std::uint32_t>(size));
    return f;
}

/// Old-protocol normal/old rich frame with the same baseline.
inline Frame old_frame(std::size_t size = 87) {
    // The layout is shifted against normal_frame: the two 0xFF bytes are at 5 and 6, the seven
    // joint floats start at 9 and the pose at 37. The pose ends at byte 60, so a size below 61
    // throws.
    Frame f(size);
    f.u8(4, 2).u8(5, 0xFF).u8(6, 0xFF);
    f.f32s(9, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f});
    f.f32s(37, {300.5f, -20.25f, 150.125f, 3.0f, 0.5f, -1.0f});
    return f;
}

/// A session that takes report frames without sockets.
class SessionProbe : public Base {
public:
    explicit SessionProbe(BaseOptions o = {}) : Base(std::nullopt, false, true, std::move(o)) {}
    using Base::guarded_connected;
    using Base::guarded_motion;
    using Base::guarded_not_simulation;
    using Base::handle_report_frame;
    using Base::vekta_is_connected;
    using Base::vekta_is_not_simulation_mode;
    using Base::vekta_is_ready;
    using Base::wait_until_not_pause;

    void feed(const Frame& f) { handle_report_frame(f.view()); }
    RobotState st() const { return robot_state(); }
    // The copy is made before the lock is released, so the test compares one consistent snapshot.
    PeripheralCaches caches() const {
        std::lock_guard lock(state_m_);
        return caches_;
    }
    MotionLimits limits() const {
        std::lock_guard lock(state_m_);
        return limits_;
    }
    LastUsedMotion last_used() const {
        std::lock_guard lock(state_m_);
        return last_used_;
    }
    template <class F>
    void edit(F&& f) {
        update_state(std::forward<F>(f));
    }
    // Replaces the whole structure; to change one field, start from the value caches() returns.
    void set_caches(const PeripheralCaches& c) {
        std::lock_guard lock(state_m_);
        caches_ = c;
    }
    // Text and numbers change under one hold of id_m_, so a reader that takes the same lock cannot
    // see a new text with old numbers. The arguments 1, 8, 6 give "v1.8.6".
    void set_version(int major, int minor, int revision) {
        std::lock_guard lock(id_m_);
        version_text_ = fmt::format("v{}.{}.{}", major, minor, revision);
        store_version_numbers({major, minor, revision});
    }
    void set_old_protocol(bool v) { is_old_protocol_ = v; }
    void set_ready(bool v) { is_ready_ = v; }
    double sleep_finish() const { return sleep_finish_time_; }
    void set_sleep_finish(double t) { sleep_finish_time_ = t; }
    bool synced() const { return is_sync_; }
    void set_control_box_1300(bool v) { control_box_1300_ = v; }
};

/// Collects payloads of one event on any thread.
struct Recorder {
    // Guards both lists. They grow under the same lock, so got[i] and threads[i] belong to the
    // same delivery.
    std::mutex m;
    std::vector<EventPayload> got;
    std::vector<std::thread::id> threads;
    // The callback captures this, so the Recorder must outlive every use of the callback.
    Callback cb() {
        return Callback([this](const EventPayload& p) {
            std::lock_guard lock(m);
            got.push_back(p);
            threads.push_back(std::this_thread::get_id());
        });
    }
    std::size_t size() {
        std::lock_guard lock(m);
        return got.size();
    }
    // Returns a copy, because a reference into got could dangle once another delivery makes the
    // vector grow.
    EventPayload at(std::size_t i) {
        std::lock_guard lock(m);
        return got.at(i);
    }
    // More than n payloads also satisfy the wait. The condition locks m through size(), so the
    // caller must not be holding m.
    bool wait_for(std::size_t n, double seconds = 30.0) {
        return eventually([&] { return size() >= n; }, seconds);
    }
};

/// A controller stand-in: the command port answers the session queries from
/// settable values; the report port is a loopback peer the test sends frames on.
class FakeArm {
public:
    explicit FakeArm(std::string version = "6,6,VK6A0001,CB1300000001,v1.9.0")
        : version_(std::move(version)), cmd_([this](const Request& r) { return answer(r); }) {}

    // Overwrites six fields and keeps the rest of what the caller passed. The three report kinds
    // share one port, so frames come from the same peer whichever kind the session opens.
    BaseOptions options(BaseOptions o = {}) const {
        o.ports.control = cmd_.port();
        o.ports.report_rich = report_.port();
        o.ports.report_normal = report_.port();
        o.ports.report_real = report_.port();
        o.forbid_uds = true;
        o.timed_comm = false;
        return o;
    }
    LoopbackPeer& report() { return report_; }
    FakeController& cmd() { return cmd_; }
    // Atomic, so a test can change the reported values while a query is being answered.
    std::atomic<int> state{2};
    std::atomic<int> error{0};

private:
    std::optional<Answer> answer(const Request& r) {
        switch (r.reg) {
            case VCONF::VobusReg::GET_VERSION: {
                // The text is followed by NUL padding: the default has 32 characters, which leaves
                // eight zero bytes. A version text must fit in 40 characters, since the copy does
                // not check the end of v.
                Bytes v(40, 0);
                std::copy(version_.begin(), version_.end(), v.begin());
                return Answer{.payload = v};
            }
            case VCONF::VobusReg::GET_STATE:
                return Answer{.payload = {std::uint8_t(state.load())}};
            case VCONF::VobusReg::GET_ERROR:
                return Answer{.payload = {std::uint8_t(error.load()), 0}};
            case VCONF::VobusReg::GET_CMDNUM:
                return Answer{.payload = {0, 0}};
            default:
                // Other registers get a default Answer, not an empty optional.
                return Answer{};
        }
    }
    // Declared before cmd_, whose handler reads it through this; members are destroyed in reverse
    // order, so the text outlives the controller that uses it.
    std::string version_;
    FakeController cmd_;
    LoopbackPeer report_;
};

}  // namespace vekta::test
