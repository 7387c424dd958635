// Requests split over reads, several in one read, heartbeats, and a stream
// that lost its framing.

#include "sim_fixture.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vekta::sim::test {
namespace {

// Checks how a byte stream is cut into requests, first on FrameAssembler alone and then through a
// running simulator. The assembler collects whatever feed() brings, and next() hands out one
// request at a time until it needs more bytes or finds an impossible length. The socket tests
// cover the same ground with single-byte writes, several requests in one write and broken lengths,
// and also show that heartbeats are answered in sequence but counted apart from commands.
TEST(SimFraming, AssemblerCutsByLength) {
    FrameAssembler a;
    Request r;
    const Bytes stream = hex("00 01 00 02 00 01 0D  00 02 00 02 00 04 66 03 01 05  00 00 00 01 00 02 00 00");
    // Fed in uneven pieces, the three requests come out whole and in order.
    for (std::size_t at = 0; at < stream.size(); at += 5)
        a.feed(ByteView(stream).subspan(at, std::min<std::size_t>(5, stream.size() - at)));
    // The 25 bytes went in as five pieces of five, while the requests end at bytes 7, 17 and 25,
    // so pieces straddle the boundaries.
    ASSERT_EQ(a.next(r), FrameAssembler::Status::Frame);
    EXPECT_EQ(hex_of(encode_request(r)), "00 01 00 02 00 01 0D");
    ASSERT_EQ(a.next(r), FrameAssembler::Status::Frame);
    EXPECT_EQ(r.reg, 0x66);
    EXPECT_EQ(hex_of(r.payload), "03 01 05");
    ASSERT_EQ(a.next(r), FrameAssembler::Status::Frame);
    EXPECT_TRUE(r.is_heartbeat());
    EXPECT_EQ(a.next(r), FrameAssembler::Status::NeedMore);
    EXPECT_EQ(a.buffered(), 0u);

    FrameAssembler partial;
    // Length 4 announces a register and three payload bytes, but only two bytes follow it.
    partial.feed(hex("00 09 00 02 00 04 66 03"));
    EXPECT_EQ(partial.next(r), FrameAssembler::Status::NeedMore);

    // Length 0 leaves no room for a register, and 0x1001 is over the accepted size. The second
    // sample ends with its length field, so the verdict cannot wait for the body.
    for (std::string_view bad : {"00 01 00 02 00 00 0D", "00 01 00 02 10 01"}) {
        FrameAssembler broken;
        broken.feed(hex(bad));
        EXPECT_EQ(broken.next(r), FrameAssembler::Status::Malformed) << bad;
    }
}

TEST(SimFraming, HeartbeatIsAnsweredWithTransactionZero) {
    RunningSim rs;
    auto client = rs.connect();
    auto reply = client.exchange_hex("00 00 00 01 00 02 00 00");
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex_of(*reply), "00 00 00 01 00 03 00 00 00");

    // A held error shows up as 0x40 in the heartbeat's state byte as well.
    rs.sim.model().set_error_code(3);
    reply = client.exchange_hex("00 00 00 01 00 02 00 00");
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex_of(*reply), "00 00 00 01 00 03 00 40 00");

    const auto c = rs.sim.counters();
    EXPECT_EQ(c.heartbeats, 2u);
    EXPECT_EQ(c.requests, 0u);
    EXPECT_EQ(rs.sim.requests().total(), 0u) << "heartbeats are not commands";
}

TEST(SimFraming, RequestSplitIntoSingleBytes) {
    RunningSim rs;
    auto client = rs.connect();
    for (std::uint8_t b : hex("00 07 00 02 00 04 66 02 06 00")) {
        // Sends one byte at a time; the pause keeps the writes from being merged into one segment.
        client.send(ByteView(&b, 1));
        std::this_thread::sleep_for(1ms);  // separate segments on the wire
    }
    const auto reply = client.read_frame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex_of(*reply), "00 07 00 02 00 06 66 00 00 00 00 02");
}

TEST(SimFraming, SeveralRequestsInOneWrite) {
    RunningSim rs;
    auto client = rs.connect();
    // The heartbeat sits between commands, and its answer has to keep that place in the order of
    // replies.
    client.send_hex("00 01 00 02 00 01 0D  00 00 00 01 00 02 00 00  00 02 00 02 00 01 0E  00 03 00 02 00 02 0C 04");
    const std::vector<std::string> expected = {
        "00 01 00 02 00 03 0D 00 02",
        "00 00 00 01 00 03 00 00 00",
        "00 02 00 02 00 04 0E 00 00 00",
        "00 03 00 02 00 02 0C 10",
    };
    for (const auto& e : expected) {
        const auto reply = client.read_frame();
        ASSERT_TRUE(reply);
        EXPECT_EQ(hex_of(*reply), e);
    }
    EXPECT_TRUE(client.quiet_for(20ms));
}

TEST(SimFraming, BrokenLengthClosesTheConnection) {
    RunningSim rs;
    // A new connection per sample, because the server closes the one that sent a broken length.
    for (std::string_view bad : {"00 01 00 02 00 00", "00 01 00 02 FF FF 0D"}) {
        auto client = rs.connect();
        client.send_hex(bad);
        EXPECT_TRUE(client.closed_within(2000ms)) << bad;
    }
    // Each broken stream counts once, whether its length is too small or too large.
    EXPECT_EQ(rs.sim.counters().malformed, 2u);
    // The server itself carries on.
    auto client = rs.connect();
    EXPECT_TRUE(client.exchange_hex("00 01 00 02 00 01 0D"));
}

}  // namespace
}  // namespace vekta::sim::test
