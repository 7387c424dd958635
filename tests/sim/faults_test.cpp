// Fault injection, seen from a raw socket.

#include "sim_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace vekta::sim::test {
namespace {

using Clock = std::chrono::steady_clock;

// Arms faults on a running simulator's FaultInjector and checks from a raw socket what the client
// really receives. Faults that reshape an answer are compared as a whole byte stream; drops,
// closes and delays are checked through silence, connection ends, counters and the request log. A
// fault has to be armed before the request it should affect is sent. Transaction 0x10 is used here
// so that stale replies can carry the lower numbers 0x0E and 0x0F.
constexpr std::string_view kGetState = "00 10 00 02 00 01 0D";
constexpr std::string_view kStateReply = "00 10 00 02 00 03 0D 00 02";

// Faults that reshape the bytes of one answer: the whole byte stream that
// follows one get_state request, and nothing after it.
TEST(SimFaults, ReplyShapes) {
    struct Case {
        std::string_view what;
        std::function<void(FaultInjector&)> setup;
        std::string_view request;
        // An owning string, unlike the views above it, because some rows build the text by
        // concatenation and a view of that temporary would dangle.
        std::string expected;
    };
    const std::string reply(kStateReply);
    // Stale replies come oldest first and count up to the real transaction: two before 0x10 are
    // 0x0E and 0x0F. Below transaction 1 the count wraps to 5000, sent as 13 88. Truncating and
    // extending leave the length field alone: cutting two bytes still announces 00 03, and added
    // bytes are zeros past the announced end.
    const std::vector<Case> cases = {
        {"stale replies", [](FaultInjector& f) { f.set_stale_replies(2); }, kGetState,
         "00 0E 00 02 00 03 0D 00 02  00 0F 00 02 00 03 0D 00 02 " + reply},
        {"stale reply before transaction 1 is 5000", [](FaultInjector& f) { f.set_stale_replies(1); },
         "00 01 00 02 00 01 0D", "13 88 00 02 00 03 0D 00 02  00 01 00 02 00 03 0D 00 02"},
        {"heartbeat-style answer first", [](FaultInjector& f) { f.set_heartbeat_first(true); }, kGetState,
         "00 00 00 01 00 03 00 00 00 " + reply},
        {"forced state bits", [](FaultInjector& f) { f.set_forced_state_bits(0x48); }, kGetState,
         "00 10 00 02 00 03 0D 48 02"},
        {"short reply", [](FaultInjector& f) { f.set_truncate(2); }, kGetState, "00 10 00 02 00 03 0D"},
        {"over-long reply", [](FaultInjector& f) { f.set_extend(3); }, kGetState, reply + " 00 00 00"},
        {"all together, without a gap",
         [](FaultInjector& f) {
             // The order on the wire is heartbeat answer, stale reply, real reply. The forced bit
             // 0x20 shows in all three, while truncation shortens only the last.
             f.set_frame_gap(0ms);
             f.set_heartbeat_first(true);
             f.set_stale_replies(1);
             f.set_forced_state_bits(0x20);
             f.set_truncate(1);
         },
         kGetState, "00 00 00 01 00 03 00 20 00  00 0F 00 02 00 03 0D 20 02  00 10 00 02 00 03 0D 20"},
        {"faults limited to another register",
         [](FaultInjector& f) {
             // The request goes to 0x0D, so limiting the faults to 0x0E has to leave its answer
             // untouched.
             f.limit_to_register(0x0E);
             f.set_truncate(4);
             f.set_stale_replies(3);
         },
         kGetState, reply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunningSim rs;
        c.setup(rs.sim.faults());
        auto client = rs.connect();
        client.send_hex(c.request);
        const Bytes expected = hex(c.expected);
        // Reads exactly the expected amount, so a short stream fails here and a surplus one fails
        // in the quiet check below.
        const auto got = client.read_exact(expected.size());
        ASSERT_TRUE(got) << "fewer bytes than " << c.expected;
        EXPECT_EQ(hex_of(*got), hex_of(expected));
        EXPECT_TRUE(client.quiet_for(30ms));
    }
}

TEST(SimFaults, DropNextRequests) {
    RunningSim rs;
    rs.sim.faults().drop_next(2);
    auto client = rs.connect();
    // All three requests go out without waiting for answers; the first frame to come back has to
    // belong to the third.
    client.send_hex("00 01 00 02 00 01 0D");
    client.send_hex("00 02 00 02 00 01 0D");
    client.send_hex("00 03 00 02 00 01 0D");
    const auto reply = client.read_frame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex_of(*reply), "00 03 00 02 00 03 0D 00 02");
    // Dropping happens after the request is logged, so the log counts three while two are counted
    // as dropped.
    EXPECT_EQ(rs.sim.counters().dropped, 2u);
    EXPECT_EQ(rs.sim.requests().total(), 3u) << "dropped requests are still logged";
}

TEST(SimFaults, DropOneRegisterAlways) {
    RunningSim rs;
    rs.sim.faults().drop_register(0x0D);
    auto client = rs.connect();
    // Unlike drop_next, this fault is not used up by the requests it swallows, hence the repeated
    // attempts.
    for (int i = 0; i < 3; ++i) {
        client.send_hex("00 01 00 02 00 01 0D");
        EXPECT_TRUE(client.quiet_for(20ms));
    }
    const auto other = client.exchange_hex("00 02 00 02 00 01 0E");
    ASSERT_TRUE(other);
    EXPECT_EQ(hex_of(*other), "00 02 00 02 00 04 0E 00 00 00");
    // Passing false takes the register out of the dropped set while the same connection stays in
    // use.
    rs.sim.faults().drop_register(0x0D, false);
    EXPECT_TRUE(client.exchange_hex("00 03 00 02 00 01 0D"));
}

TEST(SimFaults, CloseAfterAnsweringN) {
    RunningSim rs;
    rs.sim.faults().close_after(2);
    auto client = rs.connect();
    EXPECT_TRUE(client.exchange_hex("00 01 00 02 00 01 0D"));
    EXPECT_TRUE(client.exchange_hex("00 02 00 02 00 01 0D"));
    // The close comes after the second answer has been delivered, so both exchanges above still
    // succeed.
    EXPECT_TRUE(client.closed_within(2000ms));
    // The fault is used up: a new connection is served normally.
    auto next = rs.connect();
    EXPECT_TRUE(next.exchange_hex("00 03 00 02 00 01 0D"));
    EXPECT_TRUE(next.quiet_for(20ms));
    EXPECT_EQ(rs.sim.counters().fault_closes, 1u);
}

TEST(SimFaults, CloseOnNextRequestWithoutAnswer) {
    RunningSim rs;
    rs.sim.faults().close_after(0);
    auto client = rs.connect();
    client.send_hex("00 01 00 02 00 01 0D");
    // The read ends empty either on a close or on a timeout; the reply counter below confirms that
    // no answer was sent.
    EXPECT_FALSE(client.read_exact(1, 2000ms)) << "closed without a reply byte";
    EXPECT_EQ(rs.sim.counters().replies, 0u);
}

TEST(SimFaults, CloseConnectionsImmediately) {
    RunningSim rs;
    auto a = rs.connect();
    auto b = rs.connect();
    // A completed exchange proves that the server has accepted the connection, which makes the
    // count of two below reliable.
    ASSERT_TRUE(a.exchange_hex("00 01 00 02 00 01 0D"));
    ASSERT_TRUE(b.exchange_hex("00 01 00 02 00 01 0D"));
    EXPECT_EQ(rs.sim.open_connections(), 2u);
    // Returns how many connections were closed, and the listener stays up for the new client
    // below.
    EXPECT_EQ(rs.sim.close_connections(), 2u);
    EXPECT_TRUE(a.closed_within(2000ms));
    EXPECT_TRUE(b.closed_within(2000ms));
    auto c = rs.connect();
    EXPECT_TRUE(c.exchange_hex("00 02 00 02 00 01 0D")) << "still accepting";
}

TEST(SimFaults, ReplyDelay) {
    RunningSim rs;
    rs.sim.faults().set_reply_delay(150ms);
    auto client = rs.connect();
    // Taken before the request is sent, so the measured span covers the whole delay.
    const auto t0 = Clock::now();
    const auto reply = client.exchange_hex("00 01 00 02 00 01 0D");
    ASSERT_TRUE(reply);
    EXPECT_GE(Clock::now() - t0, 150ms);
    EXPECT_EQ(hex_of(*reply), "00 01 00 02 00 03 0D 00 02");
}

TEST(SimFaults, StopDuringALongDelayDoesNotWait) {
    RunningSim rs;
    rs.sim.faults().set_reply_delay(std::chrono::minutes(5));
    auto client = rs.connect();
    client.send_hex("00 01 00 02 00 01 0D");
    // Waits until the request is logged, which happens before the delayed reply. Without this,
    // stop() could run before the request arrives and would not test an interrupted delay.
    ASSERT_TRUE(rs.sim.requests().wait_for_total(1, 2000ms));
    const auto t0 = Clock::now();
    rs.sim.stop();
    // The bound is far below the five-minute delay, so it holds only if stopping interrupts the
    // wait.
    EXPECT_LT(Clock::now() - t0, 1000ms);
    EXPECT_TRUE(client.closed_within(1000ms));
}

TEST(SimFaults, ClearRestoresNormalAnswers) {
    RunningSim rs;
    auto& f = rs.sim.faults();
    f.set_stale_replies(2);
    f.set_truncate(3);
    f.drop_register(0x0D);
    // Clears counted, shaping and per-register faults in one call, before any request could use
    // them.
    f.clear();
    auto client = rs.connect();
    const auto reply = client.exchange_hex(kGetState);
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex_of(*reply), kStateReply);
    EXPECT_TRUE(client.quiet_for(20ms));
}

TEST(SimFaults, HeartbeatsAreNeverFaulted) {
    RunningSim rs;
    rs.sim.faults().drop_next(5);
    rs.sim.faults().set_stale_replies(2);
    auto client = rs.connect();
    const auto reply = client.exchange_hex("00 00 00 01 00 02 00 00");
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex_of(*reply), "00 00 00 01 00 03 00 00 00");
    // The heartbeat was answered without stale frames in front, and it did not consume one of the
    // five pending drops either.
    EXPECT_EQ(rs.sim.faults().settings().drop_next, 5);
}

TEST(SimFaults, SettingsFromOptions) {
    // Faults given in the options are active from the first request, with no call on the injector.
    RunningSim rs({.faults = {.drop_registers = {0x0E}, .force_state_bits = 0x10}});
    auto client = rs.connect();
    const auto reply = client.exchange_hex(kGetState);
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex_of(*reply), "00 10 00 02 00 03 0D 10 02");
    client.send_hex("00 11 00 02 00 01 0E");
    EXPECT_TRUE(client.quiet_for(30ms));
}

}  // namespace
}  // namespace vekta::sim::test
