// The grippers against the simulator's gripper models: the frames each
// operation puts on the tool bus, the waits (success, timeout, device error,
// disconnect), the cached device state and the argument errors.

#include "motion_fixture.hpp"

#include "vekta/facade/vekta_api.hpp"
#include "vekta/utils/interrupt.hpp"
#include "vekta_sim/gripper_devices.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <stop_token>
#include <thread>

using namespace vekta;
using namespace vekta::test;

namespace {

// A typical test puts a simulated gripper on the tool bus, opens a session with plain(), runs one
// or more calls, then checks the return codes, the session's cached values, the gripper model and
// the simulator's request log. The free functions spell out expected payloads byte by byte, so a
// change in encoding or frame order shows up as a mismatch. The request log accumulates, so a test
// that compares frames clears it right before the call it looks at. Faults are injected through
// the pointer the put functions return. Tests that disconnect during a wait run the move on a
// second thread, and WaiterHold pins that thread at a known point where timing would otherwise
// decide the result.
constexpr int TOOL = 9;
constexpr int SLAVE = 8;
constexpr int BUS_BAUD = 2000000;

// Pass-through payloads as the controller receives them: host 9, then the
// Modbus request to slave 8 without CRC.
Bytes write_regs(int addr, std::initializer_list<int> words) {
    // Function 16: start address, register count, byte count, then the data. The high byte of the
    // count is fixed at 0 and the byte count is a single byte, so this fits up to 127 words.
    // Example: write_regs(0x0303, {900}) ends in 03 03 00 01 02 03 84.
    Bytes out = {TOOL,
                 SLAVE,
                 16,
                 std::uint8_t(addr >> 8),
                 std::uint8_t(addr),
                 0,
                 std::uint8_t(words.size()),
                 std::uint8_t(2 * words.size())};
    // High byte first, as Modbus orders it. The casts keep the low 16 bits of each word, so a
    // 32-bit position has to be passed as two words, high word first.
    for (int w : words) {
        out.push_back(std::uint8_t(w >> 8));
        out.push_back(std::uint8_t(w));
    }
    return out;
}
// Function 6 has no count and no byte count. The Glim gripper's single-register writes use it,
// while the standard gripper sends function 16 even for one word, so the two helpers are not
// interchangeable.
Bytes write_reg(int addr, int value) {
    return {TOOL, SLAVE, 6, std::uint8_t(addr >> 8), std::uint8_t(addr), std::uint8_t(value >> 8), std::uint8_t(value)};
}
// Function 3. The high byte of the count is fixed at 0, so counts stay below 256.
Bytes read_regs(int addr, int count) {
    return {TOOL, SLAVE, 3, std::uint8_t(addr >> 8), std::uint8_t(addr), 0, std::uint8_t(count)};
}
// A two-register write at 0x0700 holding a signed 32-bit position, b3 being the highest byte.
// Position 130 is 0, 0, 0, 0x82 and -1 is four times 0xFF.
Bytes glim_position(std::uint8_t b3, std::uint8_t b2, std::uint8_t b1, std::uint8_t b0) {
    return {TOOL, SLAVE, 16, 0x07, 0x00, 0x00, 0x02, 0x04, b3, b2, b1, b0};
}
// The error register read that closes the standard gripper's settings, moves and position reads. A
// fault is noticed through this read, so it belongs to the expected frames of those calls.
const Bytes kReadError = read_regs(0x000F, 1);

// A tool-register request of bus id 8: id, address, value as a little-endian single.
Bytes gripper_register(int addr, float value) {
    // The payload starts at the bus id: unlike the pass-through frames there is no host byte and
    // no function code. Example: gripper_register(0x0100, 1) is 08 01 00 00 00 80 3F, since 1.0f
    // is 0x3F800000.
    Bytes out = {SLAVE, std::uint8_t(addr >> 8), std::uint8_t(addr)};
    const Bytes f = fp32_to_bytes(value);
    out.insert(out.end(), f.begin(), f.end());
    return out;
}
// The word's high byte selects an output and its low byte gives the level. 257 is 0x0101, output 0
// high; 256 is 0x0100, output 0 low; 514 is 0x0202, output 1 high; 512 is 0x0200, output 1 low. An
// output not selected keeps its level, which is why the two outputs take two writes.
Bytes tool_output(int word) {
    Bytes out = {TOOL, 0x0A, 0x15};
    const Bytes f = fp32_to_bytes(static_cast<float>(word));
    out.insert(out.end(), f.begin(), f.end());
    return out;
}

// The put functions register a gripper at the same host and slave id each time; tests that loop
// over firmware versions or faults rely on the newest one answering. The returned pointer shares
// the model with the bus, so a fault set through it affects the session's next exchange.
class GripperTest : public MotionTest {
protected:
    /// A session without reports: not a simulation robot, so every operation reaches the bus.
    ProbeArm& plain() { return open({.enable_report = false}); }

    // The version decides how a move is watched: the 3.4.3 default reports its status, while 3.4.2
    // and older versions used here are followed by position.
    std::shared_ptr<sim::StandardGripperSlave> put_standard(std::array<std::uint16_t, 3> version = {3, 4, 3},
                                                            int position = 0) {
        auto g = std::make_shared<sim::StandardGripperSlave>(version, position);
        sim_->buses().add_slave(TOOL, SLAVE, g, BUS_BAUD);
        return g;
    }
    // The default of 130 is the fully open position, the one open_glim_gripper sends.
    std::shared_ptr<sim::GlimGripperSlave> put_glim(int position = 130) {
        auto g = std::make_shared<sim::GlimGripperSlave>(std::array<std::uint16_t, 3>{1, 2, 0}, position);
        sim_->buses().add_slave(TOOL, SLAVE, g, BUS_BAUD);
        return g;
    }
    // Pass-through frames in the order they were logged since the last clear. Traffic on the
    // register path goes to other registers and does not appear here, so an empty result does not
    // by itself mean that nothing was sent.
    std::vector<Bytes> bus_frames() const {
        std::vector<Bytes> out;
        for (const auto& e : sent(R::TGPIO_MODBUS)) out.push_back(e.payload);
        return out;
    }
    // Counts exact matches of the whole payload; the comparison adds 0 or 1 per frame.
    std::size_t reads_of(const Bytes& frame) const {
        std::size_t n = 0;
        for (const auto& f : bus_frames()) n += f == frame;
        return n;
    }
};

/// Holds a waiting thread at a point of a polling wait where it holds no
/// lock: its first interrupt check after a new read reached the simulator
/// (the check at the top of the poll loop; the checks during the wait's
/// sleep run under the session's wait lock, which a disconnect needs). The
/// hold gives up after a generous limit, so a failing test cannot hang.
class WaiterHold {
public:
    // The state is static because the installed check is a plain function without an object to
    // refer to, so one WaiterHold may exist at a time. The fields are reset before the check is
    // installed; afterwards another thread may run it at any moment, and reads_ is not atomic.
    explicit WaiterHold(std::function<std::size_t()> reads) {
        reads_ = std::move(reads);
        waiter_ = std::thread::id{};
        armed_ = held_ = released_ = false;
        set_interrupt_check(&check);
    }
    // Release comes first, so a thread still held can leave the check instead of sitting out the
    // limit.
    ~WaiterHold() {
        released_ = true;
        set_interrupt_check(nullptr);
    }
    WaiterHold(const WaiterHold&) = delete;
    WaiterHold& operator=(const WaiterHold&) = delete;

    /// Called on the thread to hold.
    void mark_waiter() { waiter_ = std::this_thread::get_id(); }
    /// Holds the waiter after the next read; true once it is held.
    bool hold_after_next_read() {
        // The count is stored before arming. In the other order the waiter could compare against
        // an older count, take past reads for a new one and stop too early. An object is good for
        // one hold: held_ and released_ are reset in the constructor alone.
        reads_at_arm_ = reads_();
        armed_ = true;
        return eventually([] { return held_.load(); });
    }
    void release() { released_ = true; }

private:
    static bool check() {
        // The thread test comes first, so other threads that run interrupt checks neither stop
        // here nor call reads_. With 2 reads counted at arming, the waiter stops at its first
        // check that sees 3 or more.
        if (std::this_thread::get_id() == waiter_.load() && armed_ && reads_() > reads_at_arm_) {
            // Disarmed before blocking, so the checks that follow the release pass straight
            // through.
            armed_ = false;
            held_ = true;
            eventually([] { return released_.load(); });
        }
        // False means no interrupt is requested: the check delays the waiter but must not end the
        // wait itself, or the test would not see what the disconnect does.
        return false;
    }
    // Atomics carry the handshake between the test thread and the waiter. reads_ needs none
    // because it is assigned before the check is installed.
    static inline std::function<std::size_t()> reads_;
    static inline std::atomic<std::size_t> reads_at_arm_{0};
    static inline std::atomic<std::thread::id> waiter_{};
    static inline std::atomic<bool> armed_{false};
    static inline std::atomic<bool> held_{false};
    static inline std::atomic<bool> released_{false};
};

}  // namespace

// --- frames ---------------------------------------------------------------------------------------

TEST_F(GripperTest, StandardGripperFramesOverModbus) {
    put_standard();
    ProbeArm& arm = plain();
    const GripperMoveOptions now{.wait_motion = false};
    struct Case {
        const char* name;
        std::function<int(ProbeArm&)> op;
        std::vector<Bytes> frames;
    };
    // The cases share one session and depend on their order. "disable" leaves the gripper off and
    // "speed" leaves 1500 stored, so the move at 70000 has to write both enable and the new speed
    // 900; the last case then finds both already in place and sends the position alone. A combined
    // move reads the error register once, at its end, not after each write.
    const std::vector<Case> cases = {
        {"enable", [](ProbeArm& a) { return a.set_gripper_enable(true); }, {write_regs(0x0100, {1}), kReadError}},
        {"disable", [](ProbeArm& a) { return a.set_gripper_enable(false); }, {write_regs(0x0100, {0}), kReadError}},
        {"mode", [](ProbeArm& a) { return a.set_gripper_mode(0); }, {write_regs(0x0101, {0}), kReadError}},
        {"speed", [](ProbeArm& a) { return a.set_gripper_speed(1500.9); }, {write_regs(0x0303, {1500}), kReadError}},
        {"zero", [](ProbeArm& a) { return a.set_gripper_zero(); }, {write_regs(0x0817, {1}), kReadError}},
        {"clean", [](ProbeArm& a) { return a.clean_gripper_error(); }, {write_regs(0x0109, {1}), kReadError}},
        {"status", [](ProbeArm& a) { return a.get_gripper_status().first; }, {read_regs(0x0000, 1)}},
        {"errcode", [](ProbeArm& a) { return a.get_gripper_err_code().first; }, {kReadError}},
        {"position", [](ProbeArm& a) { return a.get_gripper_position().first; }, {read_regs(0x0702, 2), kReadError}},
        {"version",
         [](ProbeArm& a) { return a.get_gripper_version().first; },
         {read_regs(0x0801, 1), read_regs(0x0802, 1), read_regs(0x0803, 1)}},
        {"move, truncated, negative",
         [now](ProbeArm& a) {
             // -2.7 is cut toward zero to -2, not rounded to -3, and travels as two's complement
             // 0xFFFFFFFE. 70000 in the next case is 0x00011170, which shows that the high word is
             // really used.
             return a.set_gripper_position(-2.7, false, std::nullopt, false, std::nullopt, true, now);
         },
         {write_regs(0x0700, {0xFFFF, 0xFFFE}), kReadError}},
        {"move with enable and a new speed",
         [now](ProbeArm& a) { return a.set_gripper_position(70000, false, 900, true, std::nullopt, true, now); },
         {write_regs(0x0100, {1}), write_regs(0x0303, {900}), write_regs(0x0700, {0x0001, 0x1170}), kReadError}},
        {"same speed and enabled: neither is written again",
         [now](ProbeArm& a) { return a.set_gripper_position(100, false, 900, true, std::nullopt, true, now); },
         {write_regs(0x0700, {0, 100}), kReadError}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so the comparison covers the whole exchange of one call: a surplus
        // frame fails as surely as a missing one.
        sim_->requests().clear();
        EXPECT_EQ(c.op(arm), 0);
        EXPECT_EQ(bus_frames(), c.frames);
    }
}

TEST_F(GripperTest, GlimGripperFrames) {
    auto glim = put_glim();
    ProbeArm& arm = plain();
    const GlimMoveOptions now{.wait_motion = false};
    struct Case {
        const char* name;
        std::function<int(ProbeArm&)> op;
        std::vector<Bytes> frames;
    };
    // Speed 0 in a move means keep the current speed, so open and close send just the position.
    // The speed case leaves 300 stored, so 500 counts as new and is written before the move.
    // Unlike the standard gripper, a write is not followed by an error read, and the version comes
    // in one read of three registers instead of three reads.
    const std::vector<Case> cases = {
        {"enable", [](ProbeArm& a) { return a.set_glim_gripper_enable(true, false); }, {write_reg(0x0100, 1)}},
        {"speed", [](ProbeArm& a) { return a.set_glim_gripper_speed(300); }, {write_reg(0x0303, 300)}},
        {"open", [now](ProbeArm& a) { return a.open_glim_gripper(0, false, 5, now); }, {glim_position(0, 0, 0, 0x82)}},
        {"close",
         [now](ProbeArm& a) { return a.close_glim_gripper(0, false, 5, now); },
         {glim_position(0, 0, 0, 0x32)}},
        {"negative position",
         [now](ProbeArm& a) { return a.set_glim_gripper_position(-1, 0, false, 5, now); },
         {glim_position(0xFF, 0xFF, 0xFF, 0xFF)}},
        {"new speed first",
         [now](ProbeArm& a) { return a.set_glim_gripper_position(90, 500, false, 5, now); },
         {write_reg(0x0303, 500), glim_position(0, 0, 0, 90)}},
        {"status", [](ProbeArm& a) { return a.get_glim_gripper_status().first; }, {read_regs(0x0000, 1)}},
        {"error", [](ProbeArm& a) { return a.get_glim_gripper_error().first; }, {read_regs(0x000F, 1)}},
        {"version", [](ProbeArm& a) { return a.get_glim_gripper_version().first; }, {read_regs(0x0801, 3)}},
        {"registers", [](ProbeArm& a) { return a.get_glim_gripper_register(0x0702, 2).first; }, {read_regs(0x0702, 2)}},
        {"clean reads the status back",
         [](ProbeArm& a) { return a.clean_glim_gripper_error(); },
         {write_reg(0x000F, 0), read_regs(0x0000, 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->requests().clear();
        EXPECT_EQ(c.op(arm), 0);
        EXPECT_EQ(bus_frames(), c.frames);
    }
    EXPECT_EQ(arm.get_glim_gripper_version(), (std::pair<int, std::string>{0, "1.2.0"}));
    // 500 comes from the "new speed first" case: a speed given with a move updates the cached
    // value just as the setter does.
    EXPECT_EQ(arm.glim_gripper_speed(), 500);
}

// The same operations with the Modbus flag off. No gripper is put on the bus and the return codes
// are dropped; the point is which controller register gets which payload, and that nothing leaks
// onto the pass-through.
TEST_F(GripperTest, RegisterPathAndToolOutputFrames) {
    ProbeArm& arm = plain();
    struct Case {
        const char* name;
        std::function<void(ProbeArm&)> op;
        int reg;
        std::vector<Bytes> payloads;
    };
    // Open drives output 0 high and output 1 low, close the reverse, and stop sets both low. The
    // position read carries id and address but no value.
    const std::vector<Case> cases = {
        {"enable",
         [](ProbeArm& a) { a.set_gripper_enable(true, false); },
         R::TGPIO_W16B,
         {gripper_register(0x0100, 1)}},
        {"mode", [](ProbeArm& a) { a.set_gripper_mode(2, false); }, R::TGPIO_W16B, {gripper_register(0x0101, 2)}},
        {"speed", [](ProbeArm& a) { a.set_gripper_speed(800, false); }, R::TGPIO_W16B, {gripper_register(0x0303, 800)}},
        {"zero", [](ProbeArm& a) { a.set_gripper_zero(false); }, R::TGPIO_W16B, {gripper_register(0x0817, 1)}},
        {"clean", [](ProbeArm& a) { a.clean_gripper_error(false); }, R::TGPIO_W16B, {gripper_register(0x0109, 1)}},
        {"move",
         [](ProbeArm& a) {
             a.set_gripper_position(400, false, std::nullopt, false, std::nullopt, false, {.wait_motion = false});
         },
         R::TGPIO_W32B,
         {gripper_register(0x0700, 400)}},
        {"position", [](ProbeArm& a) { a.get_gripper_position(false); }, R::TGPIO_R32B, {Bytes{SLAVE, 0x07, 0x02}}},
        {"slen6 open",
         [](ProbeArm& a) { a.open_slen6_gripper(); },
         R::TGPIO_W16B,
         {tool_output(257), tool_output(512)}},
        {"slen6 close",
         [](ProbeArm& a) { a.close_slen6_gripper(); },
         R::TGPIO_W16B,
         {tool_output(256), tool_output(514)}},
        {"slen6 stop",
         [](ProbeArm& a) { a.stop_slen6_gripper(); },
         R::TGPIO_W16B,
         {tool_output(256), tool_output(512)}},
        {"status true",
         [](ProbeArm& a) { a.set_gripper_status(true); },
         R::TGPIO_W16B,
         {tool_output(257), tool_output(512)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->requests().clear();
        c.op(arm);
        std::vector<Bytes> got;
        for (const auto& e : sent(c.reg)) got.push_back(e.payload);
        EXPECT_EQ(got, c.payloads);
        EXPECT_TRUE(sent(R::TGPIO_MODBUS).empty());
    }
    // The model still holds what the last case wrote, so "status true" has to stay at the end of
    // the table.
    EXPECT_EQ(sim_->model().io().tool_outputs(), 0b01) << "set_gripper_status(true): output 0 high, output 1 low";
}

// --- standard gripper waits -------------------------------------------------------------------------

TEST_F(GripperTest, StandardMoveWaitsUntilTheGripperStops) {
    // One version on each side of the status support boundary, so both ways of watching a move are
    // run and must give the same result.
    for (auto version : {std::array<std::uint16_t, 3>{3, 4, 3}, std::array<std::uint16_t, 3>{3, 4, 2}}) {
        SCOPED_TRACE(::testing::Message() << "firmware " << version[0] << "." << version[1] << "." << version[2]);
        auto g = put_standard(version, 0);
        ProbeArm& arm = plain();
        EXPECT_EQ(arm.set_gripper_position(600, true, 1200, true, 20), 0);
        EXPECT_EQ(g->position(), 600);
        EXPECT_TRUE(arm.gripper_is_enabled());
        EXPECT_EQ(arm.gripper_speed(), 1200);
        // Comparing the last number is enough here because both versions are 3.4.x.
        EXPECT_EQ(arm.gripper_is_support_status(), version[2] >= 3);
        EXPECT_EQ(arm.get_gripper_position(), (std::pair<int, std::optional<int>>{0, 600}));
    }
}

TEST_F(GripperTest, AlreadyAtTargetReturnsWithoutPolling) {
    put_standard({3, 4, 2}, 500);  // watched by position
    ProbeArm& arm = plain();
    EXPECT_EQ(arm.set_gripper_position(500, true, std::nullopt, false, std::nullopt, true, {.wait_motion = false}), 0);
    // The single read finds 500 and ends the wait. More than one would mean the polling loop was
    // entered although there was nothing to wait for.
    EXPECT_EQ(reads_of(read_regs(0x0702, 2)), 1u);
}

TEST_F(GripperTest, StuckGripperTimesOut) {
    auto g = put_standard();
    g->set_fault(sim::DeviceFaultKind::Stuck);
    ProbeArm& arm = plain();
    // This firmware is watched by status, and a stuck gripper does not report that it is done, so
    // the full second runs out. Compare the next test, where the position is watched and the same
    // fault ends in success.
    EXPECT_EQ(arm.set_gripper_position(400, true, std::nullopt, true, 1.0), APIState::WAIT_FINISH_TIMEOUT);
    EXPECT_LT(g->position(), 395);
}

TEST_F(GripperTest, PositionWaitEndsWhenReadingsStopChanging) {
    // Old firmware is watched by position; a gripper that stalls short of the
    // target counts as done after eight readings without progress, long
    // before the time is up.
    auto g = put_standard({3, 0, 0});
    g->set_fault(sim::DeviceFaultKind::Stuck);
    ProbeArm& arm = plain();
    EXPECT_EQ(arm.set_gripper_position(10, true, std::nullopt, true, 60, true, {.wait_motion = false}), 0);
    // Result 0 therefore does not prove arrival on such firmware; a caller that needs the exact
    // position has to read it back. The lower bound shows that the gripper did move before it
    // stalled.
    EXPECT_LT(g->position(), 10) << "stalled short of the target";
    EXPECT_GE(g->position(), 4);
}

TEST_F(GripperTest, DeviceErrorEndsTheWaitAsAFault) {
    for (auto version : {std::array<std::uint16_t, 3>{3, 4, 3}, std::array<std::uint16_t, 3>{3, 4, 2}}) {
        SCOPED_TRACE(::testing::Message() << "firmware 3.4." << version[2]);
        auto g = put_standard(version);
        // Set before the move, so the error appears while the wait is running. Both ways of
        // watching have to notice it instead of running into the 20 second limit.
        g->set_fault(sim::DeviceFaultKind::Error);
        ProbeArm& arm = plain();
        EXPECT_EQ(arm.set_gripper_position(800, true, 200, true, 20), APIState::END_EFFECTOR_HAS_FAULT);
        EXPECT_EQ(arm.gripper_error_code(), 11);
        EXPECT_FALSE(arm.gripper_is_enabled()) << "a fault forgets the enable, so auto_enable enables again";
        // Every setting now reports the stored fault after its write.
        EXPECT_EQ(arm.set_gripper_mode(0), APIState::END_EFFECTOR_HAS_FAULT);
        EXPECT_EQ(arm.get_gripper_position().first, APIState::END_EFFECTOR_HAS_FAULT);
        // The fault is lifted before the clean, because cleaning ends with an error read, and that
        // read has to find the register clear.
        g->set_fault(sim::DeviceFaultKind::None);
        EXPECT_EQ(arm.clean_gripper_error(), 0);
        EXPECT_EQ(arm.gripper_error_code(), 0);
    }
}

TEST_F(GripperTest, ErrorCodesFromNoticesAreNotStored) {
    auto g = put_standard();
    ProbeArm& arm = plain();
    // Starts from a known stored code, so the 0 expected after code 130 shows that it was left
    // alone.
    arm.set_gripper_error_code(0);
    g->set_error(130);
    // The first value tells whether the read worked, the second is the gripper's code. A caller
    // has to look at both, since a successful read can still deliver an error.
    EXPECT_EQ(arm.get_gripper_err_code(), (std::pair<int, int>{0, 130}));
    EXPECT_EQ(arm.gripper_error_code(), 0);
    g->set_error(14);
    EXPECT_EQ(arm.get_gripper_err_code(), (std::pair<int, int>{0, 14}));
    EXPECT_EQ(arm.gripper_error_code(), 14);
    // Code 14 is stored, so the enable reports the fault and the session does not count the
    // gripper as enabled.
    EXPECT_EQ(arm.set_gripper_enable(true), APIState::END_EFFECTOR_HAS_FAULT);
    EXPECT_FALSE(arm.gripper_is_enabled());
}

TEST_F(GripperTest, DisableIsRememberedSoAutoEnableEnablesAgain) {
    put_standard();
    ProbeArm& arm = plain();
    ASSERT_EQ(arm.set_gripper_enable(true), 0);
    ASSERT_EQ(arm.set_gripper_enable(false), 0);
    EXPECT_FALSE(arm.gripper_is_enabled());
    // Drops the two explicit enable calls from the log, so the first frame is the one the move
    // itself sends.
    sim_->requests().clear();
    arm.set_gripper_position(10, false, std::nullopt, true, std::nullopt, true, {.wait_motion = false});
    EXPECT_EQ(bus_frames().at(0), write_regs(0x0100, {1}));
}

TEST_F(GripperTest, DisconnectEndsAWaitPromptly) {
    auto g = put_standard();
    g->set_fault(sim::DeviceFaultKind::Stuck);
    ProbeArm& arm = plain();
    // The lambda borrows arm by reference. That holds even when an assertion leaves the test
    // early, because the future from std::async joins its thread on destruction and is destroyed
    // before the objects declared above it.
    auto waiting = std::async(std::launch::async, [&] {
        return arm.set_gripper_position(700, true, std::nullopt, true, 60, true, {.wait_motion = false});
    });
    // Waits until the command has reached the gripper. A disconnect before that would test a
    // refused move instead of an interrupted wait. The stuck fault and the 60 second limit keep
    // the wait from ending by itself within the 20 seconds allowed below.
    ASSERT_TRUE(eventually([&] { return g->target() == 700; }));
    const auto t0 = std::chrono::steady_clock::now();
    arm.disconnect();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Cut short between two status reads it ends as a timeout; a read that
    // meets the closed session ends it as not connected.
    const int code = waiting.get();
    EXPECT_TRUE(code == APIState::WAIT_FINISH_TIMEOUT || code == APIState::NOT_CONNECTED) << code;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

TEST_F(GripperTest, RegisterPathWaitCutByADisconnectFails) {
    // The register-path gripper is the tool board's target and position
    // registers; a thread keeps the position creeping toward a far target, so
    // every reading is progress and only the disconnect can end the wait.
    constexpr std::uint16_t kTarget = 0x0700;
    constexpr std::uint16_t kPosition = 0x0702;
    sim_->buses().set_board_register(SLAVE, kTarget, 0);
    sim_->buses().set_board_register(SLAVE, kPosition, 0);
    // One step per 5 ms needs at least 5000 seconds to reach 1000000, far beyond the 60 second
    // limit. The jthread requests the stop and joins when the test ends.
    std::jthread creep([&](std::stop_token stop) {
        for (int p = 1; !stop.stop_requested(); ++p) {
            sim_->buses().set_board_register(SLAVE, kPosition, p);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ProbeArm& arm = plain();
    // Declared before the future, so it is destroyed after it: the check stays installed until the
    // move's thread has been joined.
    WaiterHold hold([&] { return sent(R::TGPIO_R32B).size(); });
    auto waiting = std::async(std::launch::async, [&] {
        // Has to run on this thread and before the move, because the check compares thread ids.
        hold.mark_waiter();
        return arm.set_gripper_position(1000000, true, std::nullopt, false, 60, false, {.wait_motion = false});
    });
    // A first read could still belong to the start of the move; the second shows that the loop is
    // running.
    ASSERT_TRUE(eventually([&] { return sent(R::TGPIO_R32B).size() >= 2; })) << "the wait polls the position";
    // Hold the wait between two reads while the session goes, so its next
    // pause meets a session that is already closed.
    ASSERT_TRUE(hold.hold_after_next_read());
    // The session is closed while the waiter stands still, and released only afterwards. That
    // order leaves a single possible outcome, where the Modbus disconnect test above has to accept
    // two.
    arm.disconnect();
    hold.release();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), APIState::NOT_CONNECTED) << "a wait that lost its session is not a completed move";
}

TEST_F(GripperTest, SilentGripperFailsItsReads) {
    auto g = put_standard();
    g->set_fault(sim::DeviceFaultKind::Silent);
    ProbeArm& arm = plain();
    const auto [code, status] = arm.get_gripper_status();
    // The values next to a failed code are placeholders: status 0 says nothing about the gripper.
    // The position is optional because 0 is a real position and could not mark a failure.
    EXPECT_NE(code, 0);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(arm.get_gripper_position().second.has_value());
    EXPECT_EQ(arm.get_gripper_version().second, "*.*.*");
}

TEST_F(GripperTest, BaudCheckComesFirst) {
    put_standard();
    sim_->buses().set_baud_index(TOOL, 5);  // 115200: the gripper hears nothing
    ProbeArm& arm = plain();
    EXPECT_EQ(arm.get_gripper_status().first, 0);
    EXPECT_EQ(sim_->buses().baud_index(TOOL), 11) << "the bus was set to the gripper's rate first";
    // The setter accepts a rate the bus cannot run at; the error surfaces at the next gripper
    // call. Each gripper type has its own default, so both are changed.
    ASSERT_EQ(arm.set_checkset_default_baud(BaudDevice::GRIPPER, 12345), 0);
    ASSERT_EQ(arm.set_checkset_default_baud(BaudDevice::GLIM_GRIPPER, 12345), 0);
    sim_->requests().clear();
    EXPECT_EQ(arm.set_gripper_enable(true), APIState::MODBUS_BAUD_NOT_SUPPORT);
    EXPECT_EQ(arm.get_gripper_position(),
              (std::pair<int, std::optional<int>>{APIState::MODBUS_BAUD_NOT_SUPPORT, std::nullopt}));
    EXPECT_EQ(arm.set_glim_gripper_speed(100), APIState::MODBUS_BAUD_NOT_SUPPORT);
    // The refusal comes before any frame, so nothing is sent at a rate the gripper would not
    // understand.
    EXPECT_TRUE(bus_frames().empty());
}

// --- Glim gripper ---------------------------------------------------------------------------------------

TEST_F(GripperTest, GlimEnableWaitsForTheGripper) {
    auto g = put_glim();
    ProbeArm& arm = plain();
    EXPECT_FALSE(arm.glim_gripper_is_enabled());
    // By default the call waits for the gripper to confirm. The frames test passes false as second
    // argument to see the write alone.
    EXPECT_EQ(arm.set_glim_gripper_enable(true), 0);
    EXPECT_TRUE(arm.glim_gripper_is_enabled());
    EXPECT_EQ(arm.get_glim_gripper_status(), (std::pair<int, int>{0, 0x0008}));
}

TEST_F(GripperTest, GlimMoves) {
    auto g = put_glim(130);
    ProbeArm& arm = plain();
    const GlimMoveOptions enable_first{.wait_motion = false, .auto_enable = true};
    EXPECT_EQ(arm.close_glim_gripper(0, true, 20, enable_first), 0);
    EXPECT_EQ(g->position(), 50);
    // No auto_enable this time: the move relies on the enable left by the close before it.
    EXPECT_EQ(arm.open_glim_gripper(0, true, 20, {.wait_motion = false}), 0);
    EXPECT_EQ(g->position(), 130);
}

TEST_F(GripperTest, GlimMoveWithoutEnableIsRefused) {
    auto g = put_glim(130);
    ProbeArm& arm = plain();
    // Moves do not enable the gripper unless auto_enable asks for it. The unchanged position shows
    // that the call failed without moving anything.
    EXPECT_EQ(arm.close_glim_gripper(0, true, 5, {.wait_motion = false}), APIState::END_EFFECTOR_NOT_ENABLED);
    EXPECT_EQ(g->position(), 130);
}

TEST_F(GripperTest, GlimWaitEndings) {
    struct Case {
        const char* name;
        sim::DeviceFaultKind fault;
        int expected;
    };
    const std::vector<Case> cases = {
        {"stuck", sim::DeviceFaultKind::Stuck, APIState::WAIT_FINISH_TIMEOUT},
        {"error", sim::DeviceFaultKind::Error, APIState::END_EFFECTOR_HAS_FAULT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = put_glim(130);
        ProbeArm& arm = plain();
        // Enabled while the gripper is still healthy, since enabling waits for its answer. The
        // fault then hits the move alone.
        ASSERT_EQ(arm.set_glim_gripper_enable(true), 0);
        g->set_fault(c.fault);
        EXPECT_EQ(arm.close_glim_gripper(0, true, 1.0, {.wait_motion = false}), c.expected);
    }
    // arm_ is the session of the last case, so "error" has to stay at the end of the table.
    EXPECT_EQ(arm_->glim_gripper_error_code(), 11) << "the fault's error code was read";
    EXPECT_EQ(arm_->clean_glim_gripper_error(), 0);
    EXPECT_EQ(arm_->glim_gripper_error_code(), 0);
}

TEST_F(GripperTest, GlimCatchNeedsAnObject) {
    auto g = put_glim(130);
    ProbeArm& arm = plain();
    ASSERT_EQ(arm.set_glim_gripper_enable(true), 0);
    // The object sits at 90, between open at 130 and closed at 50, so the jaws stop on it before
    // reaching their target.
    g->set_object(90);
    ASSERT_EQ(arm.close_glim_gripper(0, false, 5, {.wait_motion = false}), 0);
    // The close was sent without waiting; this call does the waiting, for up to 10 seconds, and
    // tells a stop on an object from a full close.
    EXPECT_TRUE(arm.check_glim_gripper_is_catch(10));
    EXPECT_EQ(g->position(), 90);
    // With the object gone the jaws are opened and closed again, so the next check judges a
    // completed close and not the earlier grip.
    g->set_object(std::nullopt);
    ASSERT_EQ(arm.open_glim_gripper(0, true, 10, {.wait_motion = false}), 0);
    ASSERT_EQ(arm.close_glim_gripper(0, true, 10, {.wait_motion = false}), 0);
    EXPECT_FALSE(arm.check_glim_gripper_is_catch(0.5)) << "stopped on nothing";
}

TEST_F(GripperTest, GlimDisconnectEndsTheWait) {
    auto g = put_glim(130);
    ProbeArm& arm = plain();
    ASSERT_EQ(arm.set_glim_gripper_enable(true), 0);
    g->set_fault(sim::DeviceFaultKind::Stuck);
    auto waiting =
        std::async(std::launch::async, [&] { return arm.close_glim_gripper(0, true, 60, {.wait_motion = false}); });
    ASSERT_TRUE(eventually([&] { return g->target() == 50; }));
    arm.disconnect();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The Glim wait has one accepted ending here, while the standard gripper's may also report a
    // timeout.
    EXPECT_EQ(waiting.get(), APIState::NOT_CONNECTED);
}

// --- guards and arguments ------------------------------------------------------------------------------

TEST_F(GripperTest, ArgumentErrorsSendNothing) {
    put_standard();
    ProbeArm& arm = plain();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<void(ProbeArm&)> op;
    };
    // Several values sit just past a limit: 65536 is one above the largest 16-bit value, 126 one
    // above the 125 registers a Modbus read may ask for, and 3e9 exceeds the signed 32-bit maximum
    // of 2147483647. Glim timeouts that are not finite throw, whereas the standard gripper
    // replaces an unusable timeout, as the next test shows.
    const std::vector<Case> cases = {
        {"position not a number", [nan](ProbeArm& a) { a.set_gripper_position(nan); }},
        {"position beyond 32 bits", [](ProbeArm& a) { a.set_gripper_position(3e9); }},
        {"negative speed", [](ProbeArm& a) { a.set_gripper_position(10, false, -1.0); }},
        {"speed beyond 16 bits", [](ProbeArm& a) { a.set_gripper_speed(65536); }},
        {"mode beyond 16 bits", [](ProbeArm& a) { a.set_gripper_mode(-1); }},
        {"status delay not a number", [nan](ProbeArm& a) { a.set_gripper_status(true, nan); }},
        {"glim speed", [](ProbeArm& a) { a.set_glim_gripper_speed(70000); }},
        {"glim timeout", [inf](ProbeArm& a) { a.open_glim_gripper(0, true, inf); }},
        {"glim enable timeout", [nan](ProbeArm& a) { a.set_glim_gripper_enable(true, true, nan); }},
        {"glim position", [inf](ProbeArm& a) { a.set_glim_gripper_position(inf); }},
        {"no registers", [](ProbeArm& a) { a.get_glim_gripper_register(0, 0); }},
        {"too many registers", [](ProbeArm& a) { a.get_glim_gripper_register(0, 126); }},
        {"negative address", [](ProbeArm& a) { a.get_glim_gripper_register(-1, 1); }},
        {"catch timeout", [nan](ProbeArm& a) { a.check_glim_gripper_is_catch(nan); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->requests().clear();
        EXPECT_THROW(c.op(arm), std::invalid_argument);
        // Counts requests of all kinds, not just tool bus frames: arguments are checked before the
        // call sends anything, including a baud check.
        EXPECT_EQ(sim_->requests().total(), 0u);
    }
}

TEST_F(GripperTest, StandardTimeoutThatIsNotAPositiveNumberMeansTenSeconds) {
    auto g = put_standard();
    ProbeArm& arm = plain();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double t : {nan, -1.0, 0.0}) {
        SCOPED_TRACE(t);
        // The target alternates 300, 0, 300, so each pass is a real move. Repeating one target
        // would return at once and say nothing about the timeout. Taken literally, 0 or -1 would
        // end the wait before the gripper arrives.
        const int target = g->position() == 300 ? 0 : 300;
        EXPECT_EQ(arm.set_gripper_position(target, true, 3000, true, t, true, {.wait_motion = false}), 0);
        EXPECT_EQ(g->position(), target);
    }
}

TEST_F(GripperTest, SimulationRobotSkipsTheBus) {
    put_standard();
    ProbeArm& arm = open();
    // The session learns this from the reports, which open() leaves on, so it takes a moment.
    // Calls made earlier could still go to the bus.
    ASSERT_TRUE(eventually([&] { return arm.is_simulation_robot(); }));
    sim_->requests().clear();
    // The same placeholder a silent gripper yields, but with code 0: the version text alone does
    // not tell a failed read from a skipped one.
    EXPECT_EQ(arm.get_gripper_version(), (std::pair<int, std::string>{0, "*.*.*"}));
    EXPECT_EQ(arm.set_gripper_enable(true), 0);
    EXPECT_EQ(arm.get_gripper_position(), (std::pair<int, std::optional<int>>{0, 0}));
    EXPECT_EQ(arm.set_glim_gripper_position(90), 0);
    EXPECT_FALSE(arm.check_glim_gripper_is_catch());
    EXPECT_TRUE(bus_frames().empty());
}

TEST_F(GripperTest, NotConnectedRefuses) {
    put_standard();
    ProbeArm& arm = plain();
    arm.disconnect();
    EXPECT_EQ(arm.set_gripper_enable(true), APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.get_gripper_status().first, APIState::NOT_CONNECTED);
    EXPECT_EQ(arm.set_glim_gripper_enable(true), APIState::NOT_CONNECTED);
    // On failure the Glim status is -1, while the standard gripper's failed status read gives 0.
    EXPECT_EQ(arm.get_glim_gripper_status(), (std::pair<int, int>{APIState::NOT_CONNECTED, -1}));
    EXPECT_EQ(arm.open_slen6_gripper(), APIState::NOT_CONNECTED);
}

TEST_F(GripperTest, FacadeEnablesTheGlimGripperByDefault) {
    put_glim();
    auto api = std::make_unique<VektaAPI>("127.0.0.1", false, false,
                                          session_options(*sim_, BaseOptions{.enable_report = false}));
    // Drops the traffic of the connection, so the first frame is the enable write. Status reads
    // may follow it, which is why just the first frame is compared.
    sim_->requests().clear();
    EXPECT_EQ(api->set_glim_gripper_enable(), 0);
    EXPECT_EQ(bus_frames().at(0), write_reg(0x0100, 1));
    EXPECT_TRUE(api->glim_gripper_is_enabled());
}

TEST_F(GripperTest, TextCommandsReachTheGripper) {
    auto g = put_standard();
    ProbeArm& arm = plain();
    sim_->requests().clear();
    arm.send_cmd_sync("M116 V1");
    arm.send_cmd_sync("M116");  // the remembered value: enable again
    arm.send_cmd_sync("M121 V900");
    // Each command produces two frames, the write and the error read after it, so the three writes
    // are at 0, 2 and 4.
    EXPECT_EQ(bus_frames().at(0), write_regs(0x0100, {1}));
    EXPECT_EQ(bus_frames().at(2), write_regs(0x0100, {1}));
    EXPECT_EQ(bus_frames().at(4), write_regs(0x0303, {900}));
    // Asks the gripper model, not the session's cached flag, so the command is known to have
    // arrived.
    EXPECT_TRUE(g->enabled());
}
