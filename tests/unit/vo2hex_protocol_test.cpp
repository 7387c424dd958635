// The serial frame parser, fed byte streams built here with a CRC computed
// bit by bit (not the library's table).

#include "comm/vo2hex_protocol.hpp"
#include "protocol/vobus_cmd_ser.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vekta;

namespace {

// This is the CRC-16 used by Modbus: start at 0xFFFF, shift right, and apply 0xA001 when the bit
// shifted out is 1. The frames' expected checksums rest on it, so an error in the library's table
// cannot hide itself.
std::uint16_t crc16_bitwise(const Bytes& data) {
    std::uint16_t crc = 0xFFFF;
    for (auto b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

// Covers the bytes already in f and appends the low byte first: a CRC of 0x1234 is added as 34 12.
Bytes with_crc(Bytes f) {
    const auto crc = crc16_bitwise(f);
    f.push_back(std::uint8_t(crc & 0xFF));
    f.push_back(std::uint8_t(crc >> 8));
    return f;
}

// A reply frame from the controller (0x55) to this host (0xAA) with `n` data bytes.
Bytes reply(std::size_t n, std::uint8_t fill = 0x11, std::uint8_t to = 0x55, std::uint8_t from = 0xAA) {
    // The layout is two id bytes, a length, the data and two CRC bytes, n + 5 in total. Data
    // counts up from fill, so reply(2, 4) carries 04 05 and frames with different fills can be
    // told apart.
    Bytes f{to, from, std::uint8_t(n)};
    for (std::size_t i = 0; i < n; ++i) f.push_back(std::uint8_t(fill + i));
    return with_crc(f);
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The parser compares a frame's first byte with its toid, 0x55, and the second with its fromid,
// 0xAA. The queue is declared first because the parser is constructed with it.
struct Fixture {
    RxQueue que{10};
    Vo2HexProtocol parser{que, 0xAA, 0x55};

    // A zero timeout is enough because the tests call put on the same thread, so finished frames
    // are already queued.
    std::vector<Bytes> drain() {
        std::vector<Bytes> out;
        while (auto item = que.get(std::chrono::milliseconds(0))) out.push_back(*item);
        return out;
    }
};

struct StreamCase {
    const char* name;
    std::vector<Bytes> pieces;  // fed with one put each
    std::vector<Bytes> expected;
};

}  // namespace

TEST(Vo2HexProtocol, StreamsAreCutIntoWholeCheckedFrames) {
    const Bytes minimal = with_crc({0x55, 0xAA, 0x01, 0x00});
    const Bytes f49 = reply(49);
    const Bytes f3 = reply(3, 0x40);
    Bytes bad_crc = reply(3);
    // One flipped bit in the last byte spoils the checksum and leaves the length intact, so the
    // parser still consumes the whole frame.
    bad_crc.back() ^= 0x01;
    // A frame hidden in the data of a frame whose CRC fails is not found:
    // the parser does not rescan dropped bytes.
    Bytes hides = {0x55, 0xAA, 0x08};
    // The outer frame claims 8 data bytes plus 2 for the CRC. The 7 bytes of inner and the three
    // zeros make up those ten, with the last two zeros taken as the CRC.
    const Bytes inner = reply(2);
    hides.insert(hides.end(), inner.begin(), inner.end());
    hides.push_back(0);
    hides.push_back(0);
    hides.push_back(0);
    // Bad lengths differ in how much they consume. After length 50 the search restarts at once, so
    // f3 right behind it is found. After length 0 one more byte is dropped: if that is the 0x55 of
    // f3, f3 is lost too. Likewise, in 55 55 AA the second 0x55 is used up as a failed host id,
    // and the AA that follows starts nothing.
    const std::vector<StreamCase> cases = {
        {"state reply of one byte", {minimal}, {minimal}},
        {"split over three reads",
         {Bytes(minimal.begin(), minimal.begin() + 2), Bytes(minimal.begin() + 2, minimal.begin() + 3),
          Bytes(minimal.begin() + 3, minimal.end())},
         {minimal}},
        {"one byte per read",
         [&] {
             std::vector<Bytes> v;
             for (auto b : f3) v.push_back({b});
             return v;
         }(),
         {f3}},
        {"two frames in one read", {cat({f3, minimal})}, {f3, minimal}},
        {"length 49 is taken", {f49}, {f49}},
        {"length 50 restarts the search", {cat({{0x55, 0xAA, 50}, f3})}, {f3}},
        {"length 0 is never queued", {cat({with_crc({0x55, 0xAA, 0x00}), {0x00}, f3})}, {f3}},
        {"length 0 drops the byte after it", {cat({{0x55, 0xAA, 0x00}, f3})}, {}},
        {"garbage between frames", {cat({{0x00, 0x13, 0xAA, 0xFF}, f3, {0x01, 0x02}, minimal})}, {f3, minimal}},
        {"wrong CRC is dropped", {cat({bad_crc, f3})}, {f3}},
        {"bytes of a failed frame are not rescanned", {hides}, {}},
        {"wrong host id drops the pair", {reply(3, 0x11, 0x55, 0xAB)}, {}},
        {"a mismatched second byte is not a new start", {cat({{0x55}, f3})}, {}},
        {"frame to another host", {reply(1, 0x00, 0x56, 0xAA)}, {}},
    };
    for (const auto& c : cases) {
        // A new parser and queue for each case, so that leftovers of one cannot affect the next.
        Fixture fx;
        for (const auto& p : c.pieces) fx.parser.put(p);
        EXPECT_EQ(fx.drain(), c.expected) << c.name;
    }
}

TEST(Vo2HexProtocol, FullQueueKeepsTheLastTen) {
    Fixture fx;
    // The fills run 0, 4, up to 40. The eleventh frame pushes out the one with fill 0, so the
    // queue begins at 4.
    for (int i = 0; i < 11; ++i) fx.parser.put(reply(2, std::uint8_t(i * 4)));
    const auto got = fx.drain();
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got.front(), reply(2, 4));
    EXPECT_EQ(got.back(), reply(2, 40));
}

TEST(Vo2HexProtocol, IdsOf255AcceptAnyByteAndMinusOneKeepsThem) {
    Fixture fx;
    // Neither id matches: the first byte is 0x77 and the second 0x99.
    const Bytes odd = reply(2, 0x20, 0x77, 0x99);
    fx.parser.put(odd);
    EXPECT_TRUE(fx.drain().empty());

    fx.parser.flush(-1, 255);  // any first byte
    EXPECT_EQ(fx.parser.fromid(), 0xAA);
    fx.parser.put(reply(2, 0x20, 0x77, 0xAA));
    EXPECT_EQ(fx.drain().size(), 1u);
    fx.parser.put(odd);
    EXPECT_TRUE(fx.drain().empty()) << "the host id is still checked";

    // The 255 from the earlier flush is kept by the -1, so now neither id byte is checked and the
    // odd frame passes.
    fx.parser.flush(255, -1);
    EXPECT_EQ(fx.parser.toid(), 255);
    fx.parser.put(odd);
    EXPECT_EQ(fx.drain(), (std::vector<Bytes>{odd}));
}

TEST(Vo2HexProtocol, FlushDropsAHalfFrameAndTheQueue) {
    Fixture fx;
    const Bytes f = reply(6);
    fx.parser.put(reply(1));
    // Five bytes cover the ids, the length and two of six data bytes, which leaves the parser
    // inside the data.
    fx.parser.put(Bytes(f.begin(), f.begin() + 5));
    EXPECT_EQ(fx.parser.state(), Vo2HexProtocol::VO2HEX_RXSTATE_DATA);
    fx.parser.flush();
    EXPECT_EQ(fx.parser.state(), Vo2HexProtocol::VO2HEX_RXSTART_FROMID);
    EXPECT_EQ(fx.que.size(), 0u);
    // These six bytes would have completed the frame had the flush kept the parser's position. Now
    // they lack the id pair and are skipped.
    fx.parser.put(Bytes(f.begin() + 5, f.end()));
    EXPECT_TRUE(fx.drain().empty());
    fx.parser.put(f);
    EXPECT_EQ(fx.drain(), (std::vector<Bytes>{f}));
}

TEST(Vo2HexProtocol, PutLengthLimitsTheBytesParsed) {
    Fixture fx;
    const Bytes f = reply(2);
    const Bytes two = cat({f, f});
    fx.parser.put(two, f.size());  // only the first frame
    EXPECT_EQ(fx.drain().size(), 1u);
    // The frame comes out whole, which also shows that the limited put before it left no partial
    // state behind.
    fx.parser.put(f, f.size() + 10);  // more than given: parses what is there
    EXPECT_EQ(fx.drain(), (std::vector<Bytes>{f}));
}

// Whole frames in one read take shortcuts that single bytes never do: any
// split of a stream must give exactly the frames that one byte per read gives.
TEST(Vo2HexProtocol, HowAStreamIsSplitDoesNotChangeTheFrames) {
    // A fixed seed lets a failing trial be repeated.
    std::uint32_t seed = 2024;
    auto rnd = [&](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are shifted out
        // before the modulo.
        return (seed >> 8) % n;
    };
    // Frames good and bad, between junk rich in the two id bytes.
    auto stream = [&] {
        Bytes out;
        for (int k = 0; k < 300; ++k) {
            switch (rnd(7)) {
                case 0:
                    out.push_back(std::uint8_t(rnd(2) ? 0x55 : 0xAA));
                    break;
                case 1:
                    out.push_back(std::uint8_t(rnd(256)));
                    break;
                case 2: {
                    Bytes bad = reply(rnd(12), std::uint8_t(rnd(256)));
                    // Changes one of the two CRC bytes; XOR with a nonzero value always alters it,
                    // so the frame is certain to be bad.
                    bad[bad.size() - 1 - rnd(2)] ^= 0x5A;
                    out.insert(out.end(), bad.begin(), bad.end());
                    break;
                }
                case 3:
                    // A valid id pair with a length the parser rejects: 0, or 50 to 249.
                    out.insert(out.end(), {0x55, 0xAA, std::uint8_t(rnd(2) ? 0 : 50 + rnd(200))});
                    break;
                // Takes three of the seven draws. Lengths run from 0 to 48, and about one frame in
                // eight has 0x56 as its first byte, which passes just when toid is 255.
                default: {
                    const Bytes good = reply(rnd(49), std::uint8_t(rnd(256)), rnd(8) ? 0x55 : 0x56);
                    out.insert(out.end(), good.begin(), good.end());
                }
            }
        }
        return out;
    };
    // Frames as queued after each read (the queue never fills up).
    auto parse = [](const Bytes& s, int fromid, int toid, auto&& next_len) {
        RxQueue que(4096);
        Vo2HexProtocol parser(que, fromid, toid);
        std::vector<Bytes> frames;
        for (std::size_t at = 0; at < s.size();) {
            // next_len must return at least 1, otherwise the loop would not advance; the last
            // piece is cut to what remains.
            const std::size_t n = std::min<std::size_t>(next_len(), s.size() - at);
            parser.put(ByteView(s.data() + at, n));
            at += n;
            while (que.size() > 0) frames.push_back(*que.get(std::chrono::milliseconds(0)));
        }
        return frames;
    };
    const std::pair<int, int> ids[] = {{0xAA, 0x55}, {0xAA, 255}, {255, 0x55}, {255, 255}};
    for (int trial = 0; trial < 10; ++trial) {
        const Bytes s = stream();
        for (auto [fromid, toid] : ids) {
            SCOPED_TRACE(::testing::Message() << "trial " << trial << " ids " << fromid << "," << toid);
            const auto by_byte = parse(s, fromid, toid, [] { return std::size_t(1); });
            // Guards against an empty success: if no frames were found, the comparisons below
            // would hold without testing anything.
            if (fromid == 0xAA && toid == 0x55) {
                EXPECT_GT(by_byte.size(), 10u) << "the stream holds good frames";
            }
            EXPECT_EQ(parse(s, fromid, toid, [&] { return std::size_t(1 + rnd(64)); }), by_byte);
            // Large pieces put many whole frames into one read, the case where the shortcuts
            // apply.
            EXPECT_EQ(parse(s, fromid, toid, [] { return std::size_t(4096); }), by_byte);
        }
    }
}

// The receive thread parses while the channel's thread flushes: whatever
// ends up queued is a whole frame with a good CRC, never a splice of two.
TEST(Vo2HexProtocol, FlushWhileParsingNeverQueuesASplicedFrame) {
    RxQueue que(10);
    Vo2HexProtocol parser(que, 0xAA, 0x55);
    std::atomic<bool> stop{false};
    std::thread flusher([&] {
        while (!stop) parser.flush();
    });
    // Sent three bytes at a time, this 25-byte frame takes nine puts, which gives the flusher many
    // chances to strike in the middle. The 12-byte b goes in with one put.
    const Bytes a = reply(20, 0x01);
    const Bytes b = reply(7, 0x80);
    // Counts wrong frames, not missing ones, because a flush may rightly discard either frame.
    int bad = 0;
    for (int round = 0; round < 2000; ++round) {
        for (std::size_t i = 0; i < a.size(); i += 3)
            parser.put(ByteView(a.data() + i, std::min<std::size_t>(3, a.size() - i)));
        parser.put(b);
        while (auto item = que.get(std::chrono::milliseconds(0)))
            if (*item != a && *item != b) ++bad;
    }
    // Must come before the join, since the flusher loops until it sees the flag.
    stop = true;
    flusher.join();
    EXPECT_EQ(bad, 0);
}

// The length byte counts the register as well as the payload: 1 with no payload, 4 with three
// bytes. A payload of 255 would need 256, which does not fit in one byte, so it throws. Requests
// start AA 55, the reverse of replies.
TEST(VobusCmdSerFrame, RequestsCarryIdsLengthRegisterAndCrc) {
    EXPECT_EQ(VobusCmdSer::frame(0xAA, 0x55, 13, {}), (Bytes{0xAA, 0x55, 0x01, 0x0D, 0xF1, 0xB9}));
    const Bytes payload{3, 0x01, 0x05};
    EXPECT_EQ(VobusCmdSer::frame(0xAA, 0x55, 102, payload), with_crc({0xAA, 0x55, 0x04, 102, 3, 0x01, 0x05}));
    EXPECT_THROW(VobusCmdSer::frame(0xAA, 0x55, 1, Bytes(255, 0)), std::invalid_argument);
}
