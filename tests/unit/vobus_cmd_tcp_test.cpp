/*
 * Runs the command channel against a scripted controller on a loopback connection and checks the
 * returned codes and values, and in places the bytes sent. A frame holds a number, a protocol and
 * a length of two bytes each, high byte first, then the register; a reply adds a state byte and
 * its payload. Replies are matched to requests by number, so scripts echo the request's fields
 * unless a mismatch is the point. The controller is built first because the channel needs its
 * port, and is therefore destroyed last.
 */
#include "fake_controller.hpp"
#include "loopback_peer.hpp"
#include "comm/socket_port.hpp"
#include "protocol/vobus_cmd_tcp.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace vekta;
using vekta::test::LoopbackPeer;
using vekta::test::reply_frame;
using Clock = std::chrono::steady_clock;

namespace {

using ScriptedController = vekta::test::FakeController;
using Channel = vekta::test::FakeChannel;
using vekta::test::Request;

// Answers get_state with state byte `state_bits` and payload {2}.
ScriptedController::RawScript answer(int state_bits, Bytes payload = {2}) {
    // Captures by copy, because the returned script runs long after the arguments of this function
    // are gone.
    return
        [=](LoopbackPeer& p, const Request& r) { p.send(reply_frame(r.number, r.prot, r.reg, state_bits, payload)); };
}

}  // namespace

TEST(VobusCmdTcp, FirstStateQueryMatchesTheWireExample) {
    ScriptedController ctl([](LoopbackPeer& p, const Request& r) {
        // The length field counts the bytes after itself: 3 covers register 0x0D, state 0x00 and
        // payload 0x02. The frame is spelled out so that this test does not depend on reply_frame.
        p.send(Bytes{0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x0D, 0x00, 0x02});
        (void)r;
    });
    Channel ch(ctl.port());
    const auto ret = ch.cmd.get_state();
    EXPECT_EQ(ret.code, 0);
    EXPECT_EQ(ret.values, (Bytes{2}));
    const Bytes sent = ctl.peer().wait_received(7);
    // A request has no state byte, so without a payload its length is 1, the register alone.
    EXPECT_EQ(sent, (Bytes{0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x0D}));
    EXPECT_TRUE(ch.cmd.state_is_ready());
    // The flag holds the number for the next request: 1 was used above, so 2 follows.
    EXPECT_EQ(ch.cmd.bus_flag(), 2);
}

// One row of the table below: the frame to answer with, and the code, values and ready state the
// channel must then show. The frame is built from the request, since the number must match before
// the other checks are reached.
struct CheckCase {
    const char* name;
    std::function<Bytes(const Request&)> reply;
    int code;
    Bytes values;
    bool ready_after;
};

// GoogleTest finds this overload through the parameter's type and prints the case name instead of
// the raw bytes of the struct. It must stay in the same namespace as CheckCase.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class ReplyCheckTest : public ::testing::TestWithParam<CheckCase> {};

// The checks run in order: number (skipped), protocol, register, state bits,
// and the size only for replies without error or warning bits.
TEST_P(ReplyCheckTest, GivesTheCodeOfTheFirstFailingCheck) {
    const auto& c = GetParam();
    ScriptedController ctl([&](LoopbackPeer& p, const Request& r) { p.send(c.reply(r)); });
    Channel ch(ctl.port());
    // Bounds the wait for the row whose reply is ignored; the other rows return as soon as their
    // frame arrives.
    ch.cmd.set_timeout(0.3);
    // This call expects two payload bytes, so a rejected reply yields {0, 0}.
    const auto ret = ch.cmd.get_err_code();
    EXPECT_EQ(ret.code, c.code) << c.name;
    EXPECT_EQ(ret.values, c.values) << c.name;
    // A reply with the wrong protocol or register leaves the channel not ready even though its
    // state byte lacks the 0x10 bit. Once those two checks pass, the bit decides, also for replies
    // that end in an error code.
    EXPECT_EQ(ch.cmd.state_is_ready(), c.ready_after) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyCheckTest,
    ::testing::Values(CheckCase{"ok",
                                [](const Request& r) {
                                    return reply_frame(r.number, r.prot, r.reg, 0, Bytes{5, 6});
                                },
                                0,
                                {5, 6},
                                true},
                      CheckCase{"wrong protocol beats wrong register",
                                [](const Request& r) {
                                    // Three things are wrong at once: protocol, register and the
                                    // 0x40 error bit. Code 6 rather than 7 or 1 shows that the
                                    // protocol is looked at first.
                                    return reply_frame(r.number, 3, r.reg + 1, 0x40, Bytes{5, 6});
                                },
                                6,
                                {0, 0},
                                false},
                      CheckCase{"wrong register",
                                [](const Request& r) {
                                    return reply_frame(r.number, r.prot, 99, 0, Bytes{5, 6});
                                },
                                7,
                                {0, 0},
                                false},
                      CheckCase{"invalid wins over error",
                                [](const Request& r) {
                                    // 0x48 is 0x40 (error) together with 0x08 (invalid). The
                                    // result is 10 instead of 1, and the payload is dropped,
                                    // whereas a plain error keeps it.
                                    return reply_frame(r.number, r.prot, r.reg, 0x48, Bytes{5, 6});
                                },
                                10,
                                {0, 0},
                                true},
                      CheckCase{"error with short payload is decoded, size unchecked",
                                [](const Request& r) {
                                    Bytes f = reply_frame(r.number, r.prot, r.reg, 0x40, Bytes{5, 6});
                                    // Cuts the 10-byte frame to 9 while its length field still
                                    // says 4. With the error bit set this goes unnoticed: 5 is
                                    // decoded and the missing second value becomes 0.
                                    f.pop_back();
                                    return f;
                                },
                                1,
                                {5, 0},
                                true},
                      CheckCase{"warning",
                                [](const Request& r) {
                                    // A warning changes the code only; the payload is delivered as
                                    // in a normal reply.
                                    return reply_frame(r.number, r.prot, r.reg, 0x20, Bytes{5, 6});
                                },
                                2,
                                {5, 6},
                                true},
                      CheckCase{"not ready bit alone is success",
                                [](const Request& r) {
                                    return reply_frame(r.number, r.prot, r.reg, 0x10, Bytes{5, 6});
                                },
                                0,
                                {5, 6},
                                false},
                      CheckCase{"short reply without error bits",
                                [](const Request& r) {
                                    Bytes f = reply_frame(r.number, r.prot, r.reg, 0, Bytes{5, 6});
                                    // The same cut as in the error row, but with state 0 the size
                                    // is checked: length 4 plus the 6 bytes before the register
                                    // makes 10, and only 9 arrived.
                                    f.pop_back();
                                    return f;
                                },
                                4,
                                {0, 0},
                                true},
                      CheckCase{"over-long reply",
                                [](const Request& r) {
                                    // The length field agrees with the frame here, so the size
                                    // check passes and the surplus 7 is dropped. The check
                                    // compares the frame with its own length field, not with the
                                    // number of values the call wants.
                                    return reply_frame(r.number, r.prot, r.reg, 0, Bytes{5, 6, 7});
                                },
                                0,
                                {5, 6},
                                true},
                      CheckCase{"length field lies",
                                [](const Request& r) {
                                    Bytes f = reply_frame(r.number, r.prot, r.reg, 0, Bytes{5, 6});
                                    // Low byte of the length field. It now announces 9 + 6 = 15
                                    // bytes for a frame of 10.
                                    f[5] = 9;
                                    return f;
                                },
                                4,
                                {0, 0},
                                true},
                      CheckCase{"fewer than 8 bytes is ignored until the deadline",
                                [](const Request& r) {
                                    // The number matches, but a frame without a complete header
                                    // and state byte is not taken as a reply, so the call ends
                                    // with the timeout code 3 instead of a size error.
                                    return Bytes{std::uint8_t(r.number >> 8), std::uint8_t(r.number), 0, 2};
                                },
                                3,
                                {0, 0},
                                false}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

TEST(VobusCmdTcp, StaleAndHeartbeatRepliesAreSkipped) {
    ScriptedController ctl([](LoopbackPeer& p, const Request& r) {
        Bytes all = reply_frame(0, 1, 0, 0);                                        // heartbeat answer
        const Bytes stale = reply_frame(r.number - 1, r.prot, r.reg, 0, Bytes{9});  // earlier request
        const Bytes real = reply_frame(r.number, r.prot, r.reg, 0, Bytes{3});
        p.send(all);
        // The pauses make it likely that the frames arrive in separate reads; the next test covers
        // frames that arrive together.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        p.send(stale);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        p.send(real);
    });
    Channel ch(ctl.port());
    // With 7 the stale reply carries number 6. Starting from 1 it would carry 0, the same as the
    // heartbeat answer, and the two cases would not be distinct.
    ch.cmd.set_bus_flag(7);
    const auto ret = ch.cmd.get_state();
    EXPECT_EQ(ret.code, 0);
    EXPECT_EQ(ret.values, (Bytes{3}));
}

TEST(VobusCmdTcp, CoalescedHeartbeatAnswerAndReplyInOneRead) {
    ScriptedController ctl([](LoopbackPeer& p, const Request& r) {
        Bytes both = reply_frame(0, 1, 0, 0);
        const Bytes real = reply_frame(r.number, r.prot, r.reg, 0, Bytes{6});
        // One send carries both frames. The channel has to cut after the first, whose length of 2
        // gives 8 bytes, and find the real reply in the rest.
        both.insert(both.end(), real.begin(), real.end());
        p.send(both);
    });
    Channel ch(ctl.port());
    ch.cmd.set_timeout(0.5);
    EXPECT_EQ(ch.cmd.get_state(), (ReplyList<std::uint8_t>{0, {6}}));
}

TEST(VobusCmdTcp, LengthFieldShorterThanAHeaderIsNotSplit) {
    // Length 0 with a frame-shaped tail: splitting there would leave a
    // 6-byte "reply" whose state byte lies beyond its end.
    ScriptedController ctl([](LoopbackPeer& p, const Request& r) {
        Bytes f = reply_frame(r.number, r.prot, r.reg, 0);
        // The high byte is already 0, so the whole field becomes 0, less than the 2 that register
        // and state byte need.
        f[5] = 0;
        const Bytes tail = reply_frame(r.number, r.prot, r.reg, 0, Bytes{1});
        f.insert(f.end(), tail.begin(), tail.end());
        p.send(f);
    });
    Channel ch(ctl.port());
    // The frames stay together as one reply of 17 bytes, which does not fit a length of 0. A split
    // that picked the tail would have returned code 0.
    EXPECT_EQ(ch.cmd.get_state().code, 4);
}

TEST(VobusCmdTcp, TrailingJunkStillFailsTheSizeCheck) {
    ScriptedController ctl([](LoopbackPeer& p, const Request& r) {
        Bytes f = reply_frame(r.number, r.prot, r.reg, 0, Bytes{6});
        // Grows the frame from 9 to 19 bytes while its length field still announces 9.
        f.resize(f.size() + 10, 0);  // not the shape of a frame
        p.send(f);
    });
    Channel ch(ctl.port());
    EXPECT_EQ(ch.cmd.get_state().code, 4);
}

TEST(VobusCmdTcp, TransactionNumbersWrapAfter5000) {
    ScriptedController ctl(answer(0));
    Channel ch(ctl.port());
    ch.cmd.set_bus_flag(4999);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ch.cmd.get_state().code, 0);
    const auto reqs = ctl.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].number, 4999);
    EXPECT_EQ(reqs[1].number, 5000);
    // The count goes from 5000 to 1, not to 0, which is the number the heartbeat answers in these
    // tests carry.
    EXPECT_EQ(reqs[2].number, 1);
    EXPECT_EQ(ch.cmd.bus_flag(), 2);
}

TEST(VobusCmdTcp, WaitingFor5000AcceptsOnly5000) {
    // Answer request 5000 first with number 1 (stale from the channel's view), then 5000.
    ScriptedController ctl([](LoopbackPeer& p, const Request& r) {
        // 1 is the number that follows 5000, so a comparison that accepted later numbers would
        // return {8} here.
        p.send(reply_frame(1, r.prot, r.reg, 0, Bytes{8}));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        p.send(reply_frame(r.number, r.prot, r.reg, 0, Bytes{4}));
    });
    Channel ch(ctl.port());
    ch.cmd.set_bus_flag(5000);
    const auto ret = ch.cmd.get_state();
    EXPECT_EQ(ret.code, 0);
    EXPECT_EQ(ret.values, (Bytes{4}));
}

TEST(VobusCmdTcp, NoReplyTimesOut) {
    ScriptedController ctl(ScriptedController::RawScript([](LoopbackPeer&, const Request&) {}));
    Channel ch(ctl.port());
    ch.cmd.set_timeout(0.2);
    const auto start = Clock::now();
    const auto ret = ch.cmd.get_cmdnum();
    EXPECT_EQ(ret.code, 3);
    EXPECT_EQ(ret.values, (std::vector<std::uint16_t>{0}));
    // 10 ms below the 0.2 s timeout, as slack for timer rounding.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
}

TEST(VobusCmdTcp, WriteFailureListsArePadded) {
    ScriptedController ctl(answer(0));
    Channel ch(ctl.port());
    // Closing this end makes the request itself fail, which gives code 8. A connection lost while
    // waiting for the answer gives 3 instead, as the disconnect test shows.
    ch.stream->close();
    const std::vector<double> three = {1, 2, 3};
    // The counts in the remarks include the code, so two 8s means code 8 and one value of 8.
    EXPECT_EQ(ch.cmd.get_state(), (ReplyList<std::uint8_t>{8, {8}}));                // two 8s
    EXPECT_EQ(ch.cmd.get_nu8(1, -1), (ReplyList<std::uint8_t>{8, {}}));              // code alone
    EXPECT_EQ(ch.cmd.get_cmdnum(), (ReplyList<std::uint16_t>{8, {8, 8}}));           // 2n+1 eights
    EXPECT_EQ(ch.cmd.get_nfp32(41, 2).values.size(), 8u);                            // 4n+1 eights
    EXPECT_EQ(ch.cmd.swop_nfp32(43, three, 6).values, std::vector<float>(6, 8.0f));  // rxn+1 eights
    EXPECT_EQ(ch.cmd.is_nfp32(45, three), (ReplyList<std::uint8_t>{8, {8}}));
    EXPECT_EQ(ch.cmd.getset_nu8(5, Bytes{1}, 3), (ReplyList<std::uint8_t>{8, {}}));
    EXPECT_EQ(ch.cmd.set_nu8(12, {0}), 8);
    // Seven 8s come back here, although a successful read returns a single value.
    EXPECT_EQ(ch.cmd.servo_addr_r16(1, 0x0105), (ReplyList<std::int32_t>{8, std::vector<std::int32_t>(7, 8)}));
    EXPECT_EQ(ch.cmd.servo_addr_w16(1, 0x0105, 3), (ReplyList<std::int32_t>{8, std::vector<std::int32_t>(7, 8)}));
}

TEST(VobusCmdTcp, DisconnectReleasesAWaitingTransaction) {
    ScriptedController ctl(ScriptedController::RawScript([](LoopbackPeer&, const Request&) {}));
    Channel ch(ctl.port());
    ch.cmd.set_timeout(30);
    std::thread closer([&] {
        // Once the request has arrived, the caller is waiting for its answer.
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (ctl.requests().empty() && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ch.stream->close();
    });
    const auto start = Clock::now();
    EXPECT_EQ(ch.cmd.get_state().code, 3);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << "well before the 30 s timeout";
    // Must run before the locals the thread refers to go out of scope; destroying a std::thread
    // that is still joinable ends the program.
    closer.join();
}

TEST(VobusCmdTcp, ServoRegisterFrames) {
    ScriptedController ctl([](LoopbackPeer& p, const Request& r) {
        // Only register 102, the read, gets data: FF FF FF FE, high byte first and signed, is -2.
        p.send(reply_frame(r.number, r.prot, r.reg, 0, r.reg == 102 ? Bytes{0xFF, 0xFF, 0xFF, 0xFE} : Bytes{}));
    });
    Channel ch(ctl.port());
    EXPECT_EQ(ch.cmd.servo_addr_r16(3, 0x0105), (ReplyList<std::int32_t>{0, {-2}}));
    EXPECT_EQ(ch.cmd.servo_addr_w16(3, 0x0109, 1.0).code, 0);
    const auto reqs = ctl.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].payload, (Bytes{3, 0x01, 0x05}));
    // The address goes out high byte first, the value low byte first: 1.0 as a single is
    // 0x3F800000, sent as 00 00 80 3F.
    EXPECT_EQ(reqs[1].payload, (Bytes{3, 0x01, 0x09, 0x00, 0x00, 0x80, 0x3F}));  // value as a single
    // 256 does not fit the single id byte and is refused rather than cut to 0.
    EXPECT_THROW(ch.cmd.servo_addr_r16(256, 0), std::invalid_argument);
}

TEST(VobusCmdTcp, Timeouts) {
    ScriptedController ctl(answer(0));
    Channel ch(ctl.port());
    const std::vector<double> zero_five = {0, 5};
    // Zero is not accepted as a timeout, so the first entry stays at 2.0 while the second becomes
    // 5. The next calls build on this state, so their order matters.
    EXPECT_EQ(ch.cmd.set_timeout(zero_five), (ChannelTimeouts{2.0, 5.0}));
    EXPECT_EQ(ch.cmd.set_timeout(-1), (ChannelTimeouts{2.0, 5.0}));
    const std::vector<double> one = {0.5};
    // A list with one entry sets both timeouts.
    EXPECT_EQ(ch.cmd.set_timeout(one), (ChannelTimeouts{0.5, 0.5}));
}

TEST(VobusCmdTcp, MotionEnableWaitsAtLeastTwoSeconds) {
    ScriptedController ctl(ScriptedController::RawScript([](LoopbackPeer&, const Request&) {}));
    Channel ch(ctl.port());
    ch.cmd.set_timeout(0.5);
    const auto start = Clock::now();
    EXPECT_EQ(ch.cmd.motion_en(8, true), 3);
    // The 0.5 s set above does not shorten this call; 50 ms of slack is allowed below the two
    // seconds.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1950));
    EXPECT_EQ(ctl.requests().at(0).payload, (Bytes{8, 1}));
}

TEST(VobusCmdTcp, ProtocolFlagSwitch) {
    ScriptedController ctl(answer(0));
    Channel ch(ctl.port());
    testing::internal::CaptureStdout();
    EXPECT_EQ(ch.cmd.set_prot_flag(3), 0);
    EXPECT_EQ(ch.cmd.set_prot_flag(3), 0);
    // The line appears once for two calls, so setting the value already in force prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "change prot_flag to 3\n");
    EXPECT_EQ(ch.cmd.get_prot_flag(), 3);
    EXPECT_EQ(ch.cmd.get_state().code, 0);
    // The state query is the first request the controller sees, so switching the flag sent nothing
    // itself.
    EXPECT_EQ(ctl.requests().at(0).prot, 3);
}

TEST(VobusCmdTcp, DebugPrintsFramesInHex) {
    ScriptedController ctl(answer(0));
    Channel ch(ctl.port());
    ch.cmd.set_debug(true);
    testing::internal::CaptureStdout();
    ch.cmd.get_state();
    const std::string out = testing::internal::GetCapturedStdout();
    // 13 is the register, 0x0D in decimal, not the size: both lines show it for frames of 7 and 9
    // bytes. Every byte is followed by a space, including the last.
    EXPECT_NE(out.find("send(13):00 01 00 02 00 01 0d \n"), std::string::npos) << out;
    EXPECT_NE(out.find("recv(13):00 01 00 02 00 03 0d 00 02 \n"), std::string::npos) << out;
}
