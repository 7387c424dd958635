// The linear track against the simulator's track on the control-box bus:
// frames on the wire, register decoding, positioning and its waits, origin,
// enable, errors, identity and defaults.

#include "eventually.hpp"
#include "session_fixture.hpp"

#include "vekta/facade/vekta_api.hpp"
#include "vekta_sim/linear_track.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace vekta;
using namespace vekta::test;
using namespace std::chrono_literals;
namespace R = VCONF::VobusReg;

namespace {

// Independent encoders of the pass-through payload: host 11, then slave 1's request.
Bytes read_request(int addr, int n) {
    // Function 3 reads registers, with address and count sent high byte first. A read of 2
    // registers at 0x0A20 becomes 11, 1, 3, 0x0A, 0x20, 0, 2.
    return {11, 1, 3, std::uint8_t(addr >> 8), std::uint8_t(addr), std::uint8_t(n >> 8), std::uint8_t(n)};
}
// Function 16 writes several registers: address, word count, byte count, then each word high byte
// first. Words 0x000A and 0xB054 give count 2, byte count 4 and the bytes 00 0A B0 54. The high
// byte of the count is fixed at 0 and the byte count has one byte, so at most 127 words fit.
Bytes write_request(int addr, std::initializer_list<int> words) {
    Bytes out = {11,
                 1,
                 16,
                 std::uint8_t(addr >> 8),
                 std::uint8_t(addr),
                 0,
                 std::uint8_t(words.size()),
                 std::uint8_t(2 * words.size())};
    for (int w : words) {
        out.push_back(std::uint8_t(w >> 8));
        out.push_back(std::uint8_t(w));
    }
    return out;
}

// A track that answers its clear-error command with a Modbus exception and
// keeps its error, or drops it all the same.
class ClearRefusingTrack : public sim::ModbusSlave {
public:
    // Wraps the given track and shares ownership of it, so a test can set an error on the inner
    // track before or after wrapping it.
    ClearRefusingTrack(std::shared_ptr<sim::LinearTrackSlave> track, bool clears)
        : track_(std::move(track)), clears_(clears) {}
    std::optional<Bytes> handle(ByteView request) override {
        // The size test comes first because bytes 1 to 3, the function and the register address,
        // are read next. Reads and writes to other registers fall through to the real track.
        if (request.size() >= 4 && request[1] == 16 && ((request[2] << 8) | request[3]) == sim::TrackReg::CLEAR_ERROR) {
            if (clears_) track_->set_error(0);
            // A Modbus exception repeats the function with its top bit set, so 16 becomes 0x90,
            // followed by the exception code.
            return Bytes{request[0], std::uint8_t(request[1] | 0x80), 4};
        }
        return track_->handle(request);
    }

private:
    std::shared_ptr<sim::LinearTrackSlave> track_;
    bool clears_;
};

class LinearTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto o = sim_options();
        // Waits poll the track and log a request for each read, so the limit is set high to keep
        // the early frames that tests look for afterwards.
        o.request_log_limit = 100000;
        sim_ = std::make_unique<sim::Simulator>(o);
        sim_->start();
    }
    /// Replaces the simulator's track with one of these options.
    sim::LinearTrackSlave& track(sim::LinearTrackOptions o = {}) {
        // The bus and the fixture share the track. A reference returned earlier must not be used
        // after the next call, which releases the fixture's share. An open session stays open
        // across the swap, which lets table tests reuse one arm.
        track_ = std::make_shared<sim::LinearTrackSlave>(o);
        sim_->buses().add_slave(11, 1, track_, sim::kTrackBaud);
        return *track_;
    }
    // Starts the track at its origin, because positioning is refused until the origin has been
    // found.
    sim::LinearTrackSlave& homed(std::uint16_t speed = 5000) { return track({.speed = speed, .at_origin = true}); }
    /// The simulator reports a simulation robot; unless asked, the session does not treat it as one.
    VektaAPI& open(bool simulation = false) {
        // Replaces a session opened earlier, which invalidates references to it.
        arm_ = std::make_unique<VektaAPI>("127.0.0.1", false, false,
                                          session_options(*sim_, {.check_simulation_mode = simulation}));
        return *arm_;
    }
    // Payloads in the order they were sent, as the simulator logged them. They include reads made
    // by waits and checks, so tests clear the log just before the step they examine.
    std::vector<Bytes> passed() const {
        std::vector<Bytes> out;
        for (const auto& e : sim_->requests().entries_for(R::TGPIO_MODBUS)) out.push_back(e.payload);
        return out;
    }
    bool passed_contains(const Bytes& frame) const {
        for (const auto& p : passed())
            if (p == frame) return true;
        return false;
    }

    std::unique_ptr<sim::Simulator> sim_;
    std::shared_ptr<sim::LinearTrackSlave> track_;
    // Declared last and so destroyed first: the session closes before the simulator it talks to
    // goes away.
    std::unique_ptr<VektaAPI> arm_;
};

}  // namespace

TEST_F(LinearTrackTest, PositionRegisterDecodesToWholeMillimetresHalvesToEven) {
    struct Case {
        std::int32_t counts;
        int mm;
    };
    // One millimetre is 2000 counts. 1001000 counts are 500.5 mm and give 500, 1003000 are 501.5
    // and give 502, -3000 are -1.5 and give -2, and -1000 are -0.5 and give 0. Rounding halves
    // away from zero would yield 501 and -1 instead.
    for (const Case c : {Case{1000000, 500}, Case{1001000, 500}, Case{1003000, 502}, Case{-3000, -2}, Case{-1000, 0}}) {
        SCOPED_TRACE(c.counts);
        track({.position = c.counts});
        // The session opens on the first pass and is kept; later passes just change the track
        // behind it.
        auto& arm = arm_ ? *arm_ : open();
        EXPECT_EQ(arm.get_linear_track_pos(), (std::pair<int, int>{0, c.mm}));
    }
}

TEST_F(LinearTrackTest, ReadsSendTheirOwnWindowAndUpdateOnlyItsFields) {
    // Chosen so the real values, 20 mm and a low input, differ from the session's initial 0 and 1.
    // A field updated by mistake would therefore show.
    track({.position = 40000, .at_origin = true, .sci = false});
    auto& arm = open();
    sim_->requests().clear();
    // 2595 is 0x0A23, so three registers cover 0x0A23 to 0x0A25, the last being the origin flag.
    // The position at 0x0A20 and the input at 0x0A26 lie on either side.
    const auto [code, st] = arm.get_linear_track_registers({.addr = 2595, .number_of_registers = 3});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(passed().back(), read_request(0x0A23, 3));
    EXPECT_EQ(st.on_zero, 1);
    EXPECT_EQ(st.pos, 0) << "the position lies outside the window";
    EXPECT_EQ(st.sci, 1) << "the input lies outside the window";

    struct Reader {
        std::function<int()> read;
        Bytes frame;
        int want;
    };
    const std::vector<Reader> readers = {
        {[&] { return arm.get_linear_track_pos().second; }, read_request(0x0A20, 2), 20},
        {[&] { return arm.get_linear_track_sci().second; }, read_request(0x0A26, 1), 0},
        {[&] { return arm.get_linear_track_on_zero().second; }, read_request(0x0A25, 1), 1},
        {[&] { return arm.get_linear_track_is_enabled().second; }, read_request(0x0A24, 1), 0},
    };
    for (const auto& r : readers) {
        sim_->requests().clear();
        EXPECT_EQ(r.read(), r.want);
        // The whole list is compared, so each getter must send exactly one frame. An additional
        // read would fail here even if the value were right.
        EXPECT_EQ(passed(), std::vector<Bytes>{r.frame});
    }
    // Reads leave their result in the cached status: 40000 counts divided by 2000.
    EXPECT_EQ(arm.linear_track_status().pos, 20);
}

TEST_F(LinearTrackTest, WindowsOutsideTheStatusBlockAreRefusedBeforeSending) {
    homed();
    auto& arm = open();
    sim_->requests().clear();
    using W = LinearTrackWindow;
    // The position takes two registers from 2592, so a one-register window at 2592 or 2593 would
    // split it. The others start past the block, ask for no registers, or lie far below it.
    for (const W w : {W{2593, 1}, W{2592, 1}, W{2600, 1}, W{2594, 0}, W{0x0100, 1}})
        EXPECT_THROW(arm.get_linear_track_registers(w), std::invalid_argument)
            << w.addr << "/" << w.number_of_registers;
    EXPECT_TRUE(passed().empty());
}

TEST_F(LinearTrackTest, PositioningWritesCountsAndSpeedOnce) {
    auto& t = homed();
    auto& arm = open();
    // Done before the log is cleared, so the frames of the enable do not mix with those of the
    // move.
    ASSERT_EQ(arm.set_linear_track_enable(true), 0);
    sim_->requests().clear();
    EXPECT_EQ(arm.set_linear_track_pos(350.25, 200, false), 0);
    // 350.25 mm = 700500 counts = 0x000AB054; 200 mm/s = 1333 counts.
    EXPECT_TRUE(passed_contains(write_request(0x0303, {1333})));
    // The target is a signed 32-bit count sent as two words, high word first.
    EXPECT_TRUE(passed_contains(write_request(0x0700, {0x000A, 0xB054})));
    EXPECT_EQ(t.read(sim::TrackReg::SPEED), 1333);

    sim_->requests().clear();
    EXPECT_EQ(arm.set_linear_track_pos(-0.75, 200, false), 0);  // the same speed is not written again
    EXPECT_FALSE(passed_contains(write_request(0x0303, {1333})));
    // -0.75 mm times 2000 is -1500, in two's complement 0xFFFFFA24, which splits into these two
    // words.
    EXPECT_TRUE(passed_contains(write_request(0x0700, {0xFFFF, 0xFA24})));  // -1500
}

TEST_F(LinearTrackTest, PositionWaitEndsByItsOutcome) {
    struct Case {
        const char* name;
        sim::TrackFault fault;
        bool sci;
        double timeout;
        int want;
    };
    // The three cases with a 60 s timeout must end by their own outcome, as the 30 s bound below
    // checks. The low input is paired with a stuck track so that an arrival cannot end the wait
    // first.
    const std::vector<Case> cases = {
        {"arrives", sim::TrackFault::None, true, 60, 0},
        {"never arrives", sim::TrackFault::Stuck, true, 0.5, APIState::WAIT_FINISH_TIMEOUT},
        {"device error", sim::TrackFault::DeviceError, true, 60, APIState::LINEAR_TRACK_HAS_FAULT},
        {"input low", sim::TrackFault::Stuck, false, 60, APIState::LINEAR_TRACK_SCI_IS_LOW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& t = track({.fault = c.fault, .speed = 20000, .at_origin = true, .sci = c.sci});
        auto& arm = arm_ ? *arm_ : open();
        const auto start = std::chrono::steady_clock::now();
        // No speed is given, so the move relies on the track's own 20000, which keeps the arriving
        // case short.
        EXPECT_EQ(arm.set_linear_track_pos(25, std::nullopt, true, c.timeout), c.want);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
        if (c.want == 0) {
            // 25 mm at 2000 counts each. The wait returned 0 with the track at its target, not
            // merely on its way.
            EXPECT_EQ(t.position_counts(), 50000);
        }
    }
}

TEST_F(LinearTrackTest, PositioningBeforeOriginIsRefusedWithoutWriting) {
    auto& t = track({.at_origin = false});
    auto& arm = open();
    // The default arguments are used, and the call still returns without waiting for a move.
    EXPECT_EQ(arm.set_linear_track_pos(10), APIState::LINEAR_TRACK_NOT_INIT);
    EXPECT_EQ(t.writes_to(sim::TrackReg::TARGET_HIGH), 0);
}

TEST_F(LinearTrackTest, ATrackThatFallsSilentEndsTheWaitAfterRepeatedFailedReads) {
    auto& t = homed();
    // A stuck track starts to move but never arrives, which keeps the call inside its wait until
    // the fault changes.
    t.set_fault(sim::TrackFault::Stuck);
    auto& arm = open();
    auto result =
        std::async(std::launch::async, [&] { return arm.set_linear_track_pos(100, std::nullopt, true, 600); });
    // Bit 0 of the motion register shows that the target was written and the move began. Going
    // silent sooner would fail one of the steps before the wait and test something else.
    ASSERT_TRUE(eventually([&] { return t.read(sim::TrackReg::MOTION).value_or(0) & 1; })) << "the track never moved";
    t.set_fault(sim::TrackFault::Silent);
    // Far below the 600 s timeout, so the failed reads must have ended the wait.
    ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(result.get(), APIState::CHECK_FAILED);
    EXPECT_NE(arm.get_linear_track_pos().first, 0);
}

TEST_F(LinearTrackTest, DisconnectEndsAPositionWaitPromptly) {
    auto& t = homed();
    t.set_fault(sim::TrackFault::Stuck);
    auto& arm = open();
    auto result =
        std::async(std::launch::async, [&] { return arm.set_linear_track_pos(100, std::nullopt, true, 600); });
    ASSERT_TRUE(eventually([&] { return t.read(sim::TrackReg::MOTION).value_or(0) & 1; })) << "the track never moved";
    const auto start = std::chrono::steady_clock::now();
    // Called from this thread while the other one is still inside its wait.
    arm.disconnect();
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // Cut short between two reads it ends as a timeout; a read that meets
    // the closed session ends it as not connected.
    const int code = result.get();
    EXPECT_TRUE(code == APIState::WAIT_FINISH_TIMEOUT || code == APIState::NOT_CONNECTED) << code;
}

TEST_F(LinearTrackTest, BackToOriginWaitsThenEnables) {
    // Starts 20 mm away from the origin and not yet homed, so the checks below cannot pass on the
    // initial state.
    auto& t = track({.speed = 20000, .position = 40000});
    auto& arm = open();
    sim_->requests().clear();
    EXPECT_EQ(arm.set_linear_track_back_origin(true), 0);
    // Function 6 writes a single register, here 1 into 0x0A0A. Comparing it with the first frame
    // shows that the enable does not go out ahead of the origin command.
    const Bytes origin = {11, 1, 6, 0x0A, 0x0A, 0, 1};
    EXPECT_EQ(passed().front(), origin);
    EXPECT_EQ(t.read(sim::TrackReg::AT_ORIGIN), 1);
    EXPECT_EQ(t.read(sim::TrackReg::ENABLED), 1);
    EXPECT_EQ(t.position_counts(), 0);
    // The cached status follows the enable, without a separate read by the caller.
    EXPECT_EQ(arm.linear_track_status().is_enabled, 1);
}

TEST_F(LinearTrackTest, TimedOutOriginStaysTheResultDespiteTheEnable) {
    auto& t = track({.fault = sim::TrackFault::Stuck, .position = 40000});
    auto& arm = open();
    // The enable is still attempted after the 0.3 s wait has run out, and its success must not
    // replace the timeout in the result.
    EXPECT_EQ(arm.set_linear_track_back_origin(true, {.auto_enable = true, .timeout = 0.3}),
              APIState::WAIT_FINISH_TIMEOUT);
    EXPECT_EQ(t.read(sim::TrackReg::ENABLED), 1) << "the track is still enabled";
}

TEST_F(LinearTrackTest, TrackErrorsTurnResultsIntoFaultsUntilCleared) {
    auto& t = homed();
    auto& arm = open();
    t.set_error(0x13);
    // The fault comes from the error the track reports. After the clear below the same call
    // returns 0.
    EXPECT_EQ(arm.set_linear_track_enable(true), APIState::LINEAR_TRACK_HAS_FAULT);
    EXPECT_EQ(arm.get_linear_track_error(), (std::pair<int, int>{0, 0x13}));
    // The accessor returns the cached code, which the read before it has filled in and a
    // successful clear resets to 0.
    EXPECT_EQ(arm.linear_track_error_code(), 0x13);
    EXPECT_EQ(arm.clean_linear_track_error(), 0);
    EXPECT_EQ(arm.linear_track_error_code(), 0);
    EXPECT_EQ(arm.set_linear_track_enable(true), 0);
}

TEST_F(LinearTrackTest, AFailedBaudCheckEndsAnOperationBeforeAnythingReachesTheTrack) {
    struct Op {
        const char* name;
        std::function<int(VektaAPI&)> call;
    };
    const std::vector<Op> ops = {
        {"enable", [](VektaAPI& a) { return a.set_linear_track_enable(true); }},
        {"back to origin", [](VektaAPI& a) { return a.set_linear_track_back_origin(true); }},
        {"position", [](VektaAPI& a) { return a.set_linear_track_pos(10); }},
        {"stop", [](VektaAPI& a) { return a.set_linear_track_stop(); }},
    };
    homed();
    auto& arm = open();
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        // A rate the bus board does not know; the error the track reported
        // earlier must not replace the check's code.
        ASSERT_EQ(arm.set_checkset_default_baud(BaudDevice::LINEAR_TRACK, 12345), 0);
        arm.set_linear_track_error_code(5);
        sim_->requests().clear();
        EXPECT_EQ(op.call(arm), APIState::MODBUS_BAUD_NOT_SUPPORT);
        EXPECT_TRUE(passed().empty());

        // A known rate, but the board's rate cannot be read: read once, then give up.
        ASSERT_EQ(arm.set_checkset_default_baud(BaudDevice::LINEAR_TRACK, 115200), 0);
        // The fault is limited to the register that holds the board's rate, so the setup call
        // above and other traffic are unaffected.
        sim_->faults().set_forced_state_bits(0x08);
        sim_->faults().limit_to_register(R::TGPIO_R16B);
        sim_->requests().clear();
        EXPECT_EQ(op.call(arm), APIState::MODBUS_BAUD_NOT_CORRECT);
        // Exactly one read: a failed read of the rate is not retried and does not lead to an
        // attempt to change it.
        EXPECT_EQ(sim_->requests().entries_for(R::TGPIO_R16B).size(), 1u);
        EXPECT_TRUE(passed().empty());
        // Lifted before the next operation, whose first half expects the unknown rate to be the
        // sole problem.
        sim_->faults().clear();
    }
}

TEST_F(LinearTrackTest, AFailedClearLeavesTheTracksOwnErrorInFront) {
    struct Case {
        const char* name;
        bool clears;
        int want;
    };
    // Both cases get the same exception reply to the clear command. While the track still reports
    // its error, that fault is the result; once the error is gone, the failed command's own code
    // remains.
    const std::vector<Case> cases = {
        {"error still reported", false, APIState::LINEAR_TRACK_HAS_FAULT},
        {"error gone", true, APIState::MODBUS_ERR_LENG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto inner = std::make_shared<sim::LinearTrackSlave>(sim::LinearTrackOptions{.at_origin = true});
        inner->set_error(0x13);
        sim_->buses().add_slave(11, 1, std::make_shared<ClearRefusingTrack>(inner, c.clears), sim::kTrackBaud);
        // One session serves both cases, with a new wrapped track placed on the bus each time.
        auto& arm = arm_ ? *arm_ : open();
        EXPECT_EQ(arm.clean_linear_track_error(), c.want);
    }
}

TEST_F(LinearTrackTest, SerialNumberVersionAndDefaults) {
    auto& t = homed();
    auto& arm = open();
    EXPECT_EQ(arm.get_linear_track_version(), (std::pair<int, std::string>{0, "1.4.2"}));
    // Three lengths behave differently: 6 characters throw, 15 return 0 without a write, and 14
    // are written. A result of 0 therefore does not prove that the serial was stored.
    EXPECT_THROW(arm.set_linear_track_sn("LT1234"), std::invalid_argument);
    sim_->requests().clear();
    EXPECT_EQ(arm.set_linear_track_sn("LT12345678ABCDE"), 0);
    EXPECT_TRUE(passed().empty()) << "a serial of 15 characters is not written";
    EXPECT_EQ(arm.set_linear_track_sn("LT12-45678ABCD"), 0);
    // The character at index 4 was sent as '-' and reads back as '*', so the value returned is not
    // the text passed in.
    EXPECT_EQ(arm.get_linear_track_sn(), (std::pair<int, std::string>{0, "LT12*45678ABCD"}));

    EXPECT_EQ(arm.set_linear_track_default_parmas(), 0);
    // Read straight from the simulated track, so the defaults are confirmed as registers on the
    // device and not as values the session remembers.
    EXPECT_EQ(t.read(0x1804), 610);
    EXPECT_EQ(t.read(0x1404), 1533);
    EXPECT_EQ(t.read(0x1A0E), 0);
    EXPECT_EQ(t.read(0x1A25), 0);
    EXPECT_EQ(t.read(sim::TrackReg::SPEED), 5000);
}

TEST_F(LinearTrackTest, ASimulationRobotSkipsEveryTrackOperation) {
    auto& t = track({.position = 40000, .at_origin = true});
    auto& arm = open(true);
    // The session may learn this some time after opening, and an operation called before then
    // would go to the track.
    ASSERT_TRUE(eventually([&] { return arm.is_simulation_robot(); }));
    sim_->requests().clear();
    EXPECT_EQ(arm.set_linear_track_enable(true), 0);
    EXPECT_EQ(arm.set_linear_track_pos(10), 0);
    EXPECT_EQ(arm.set_linear_track_back_origin(true), 0);
    // The track really stands at 20 mm, so 0 can come only from the untouched cache. A caller
    // cannot tell this result from a real reading of 0.
    EXPECT_EQ(arm.get_linear_track_pos(), (std::pair<int, int>{0, 0})) << "the cached field";
    EXPECT_TRUE(passed().empty());
    EXPECT_EQ(t.writes_to(sim::TrackReg::TARGET_HIGH), 0);
}
