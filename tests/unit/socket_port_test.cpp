#include "eventually.hpp"
#include "loopback_peer.hpp"
#include "comm/socket_port.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vekta;
using vekta::test::eventually;
using vekta::test::LoopbackPeer;
using Clock = std::chrono::steady_clock;

namespace {

Bytes report_frame(std::uint32_t header, std::size_t size, std::uint8_t fill) {
    Bytes f(size, fill);
    f[0] = std::uint8_t(header >> 24);
    f[1] = std::uint8_t(header >> 16);
    f[2] = std::uint8_t(header >> 8);
    f[3] = std::uint8_t(header);
    return f;
}

SocketPortOptions report_opts() { return {.forbid_uds = true, .kind = PortKind::ReportSocket}; }
SocketPortOptions main_opts() { return {.forbid_uds = true, .kind = PortKind::MainSocket}; }

}  // namespace

// Frames are fed in chunks that do not line up with frame borders, so the
// port has to cut them by the size fixed from the first header.
TEST(ReportFraming, FixedSizeFramesAreDeliveredWhole) {
    LoopbackPeer peer;
    SocketPort port("127.0.0.1", peer.port(), report_opts());
    ASSERT_TRUE(port.connected());
    Bytes stream;
    for (std::uint8_t i = 1; i <= 2; ++i) {
        const Bytes f = report_frame(245, 245, i);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    peer.send(ByteView(stream.data(), 100));
    peer.send(ByteView(stream.data() + 100, stream.size() - 100));
    for (std::uint8_t i = 1; i <= 2; ++i) {
        auto item = port.read(2.0);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->size(), 245u);
        EXPECT_EQ((*item)[4], i);
        EXPECT_EQ(bytes_to_u32(item->data()), 245u);
    }
}

TEST(ReportFraming, Header233FollowedBy233GivesShortFramesAndDropsTheFirst) {
    LoopbackPeer peer;
    SocketPort port("127.0.0.1", peer.port(), report_opts());
    Bytes stream;
    for (std::uint8_t i = 1; i <= 3; ++i) {
        const Bytes f = report_frame(233, 233, i);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    peer.send(stream);
    for (std::uint8_t i = 2; i <= 3; ++i) {
        auto item = port.read(2.0);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->size(), 233u);
        EXPECT_EQ((*item)[4], i) << "the first 233-byte frame is not delivered";
    }
}

TEST(ReportFraming, Header233WithoutSecondHeaderClosesTheStream) {
    LoopbackPeer peer;
    SocketPort port("127.0.0.1", peer.port(), report_opts());
    peer.send(report_frame(233, 245, 7));
    EXPECT_FALSE(port.read(20.0));
    EXPECT_FALSE(port.connected());
    EXPECT_FALSE(port.read(0.1));
}

TEST(ReportFraming, LaterHeaderOfAnotherSizeClosesTheStream) {
    LoopbackPeer peer;
    SocketPort port("127.0.0.1", peer.port(), report_opts());
    Bytes stream = report_frame(145, 145, 1);
    const Bytes bad = report_frame(146, 145, 2);
    stream.insert(stream.end(), bad.begin(), bad.end());
    peer.send(stream);
    const auto first = port.read(20.0);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[4], 1);
    EXPECT_FALSE(port.read(20.0));
    EXPECT_FALSE(port.connected());
}

TEST(ReportFraming, AtMostTwoFramesWait) {
    LoopbackPeer peer;
    SocketPort port("127.0.0.1", peer.port(), report_opts());
    Bytes stream;
    for (std::uint8_t i = 1; i <= 3; ++i) {
        const Bytes f = report_frame(145, 145, i);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    peer.send(stream);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The first frame has two newer ones behind it; the second only one.
    EXPECT_EQ((*port.read(1.0))[4], 2);
    EXPECT_EQ((*port.read(1.0))[4], 3);
}

TEST(ReportFraming, HeadersThatCannotBeFramesCloseTheStream) {
    // Gigabytes would be allocated for the first; the second is a frame of
    // nothing but its header, after which no read could ask for more bytes.
    for (const Bytes& header : {Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Bytes{0, 0, 0, 4, 0, 0, 0}}) {
        LoopbackPeer peer;
        SocketPort port("127.0.0.1", peer.port(), report_opts());
        peer.send(header);
        EXPECT_FALSE(port.read(20.0));
        EXPECT_FALSE(port.connected());
    }
}

// Reads shorter than the read timeout add up: the silence is what counts.
TEST(ReportFraming, FourSilentSecondsEndAReportSocket) {
    LoopbackPeer peer;
    SocketPort port("127.0.0.1", peer.port(), report_opts());
    const auto start = Clock::now();
    int reads = 0;
    while (port.connected() && Clock::now() - start < std::chrono::seconds(30)) {
        EXPECT_FALSE(port.read(0.3));
        ++reads;
    }
    EXPECT_FALSE(port.connected());
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3500));
    EXPECT_GE(reads, 10);
}

TEST(ReportFraming, APeerThatGoesEndsTheReportPort) {
    LoopbackPeer peer;
    SocketPort port("127.0.0.1", peer.port(), report_opts());
    peer.send(report_frame(145, 145, 1));
    ASSERT_TRUE(port.read(20.0));
    const auto closed_at = Clock::now();
    peer.close_client();
    EXPECT_FALSE(port.read(20.0));
    EXPECT_FALSE(port.connected());
    // Six zero-length reads with 0.1 s pauses in between.
    EXPECT_GE(Clock::now() - closed_at, std::chrono::milliseconds(400));
}

TEST(CommandSocket, TimeoutsDoNotEndItButAClosedPeerDoes) {
    LoopbackPeer peer;
    SocketPort port("127.0.0.1", peer.port(), main_opts());
    ASSERT_TRUE(port.connected());
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));  // two receive timeouts
    EXPECT_TRUE(port.connected());
    ASSERT_TRUE(peer.send({1, 2, 3}));
    auto item = port.read(1.0);
    ASSERT_TRUE(item);
    EXPECT_EQ(*item, (Bytes{1, 2, 3}));

    // A caller reading when the peer goes is let go when the port ends, not
    // at its deadline.
    const auto closed_at = Clock::now();
    peer.close_client();
    EXPECT_FALSE(port.read(30.0));
    EXPECT_LT(Clock::now() - closed_at, std::chrono::seconds(20));
    ASSERT_TRUE(eventually([&] { return !port.connected(); }, 20.0));
    // Six zero-length reads with 0.1 s pauses in between.
    EXPECT_GE(Clock::now() - closed_at, std::chrono::milliseconds(400));
}

// The receive thread queues while no one reads; a caller then reads the
// socket itself, after what was queued.
TEST(CommandSocket, ChunksKeepTheirOrderWhoeverReadsThem) {
    LoopbackPeer peer;
    SocketPort port("127.0.0.1", peer.port(), main_opts());
    ASSERT_TRUE(peer.send({1}));
    ASSERT_TRUE(eventually([&] { return port.queued() == 1; }));
    ASSERT_TRUE(peer.send({2}));
    EXPECT_EQ(port.read(5.0), (Bytes{1}));
    EXPECT_EQ(port.read(5.0), (Bytes{2}));
    EXPECT_FALSE(port.read(0.05)) << "nothing more came";
    // Once calls stop, the receive thread reads again.
    ASSERT_TRUE(peer.send({3}));
    EXPECT_TRUE(eventually([&] { return port.queued() == 1; }));
    EXPECT_EQ(port.read(5.0), (Bytes{3}));
}

TEST(CommandSocket, ClosedPortRefusesAtOnce) {
    LoopbackPeer peer;
    SocketPort port("127.0.0.1", peer.port(), main_opts());
    port.close();
    ASSERT_TRUE(eventually([&] { return !port.connected(); }, 20.0));
    const auto start = Clock::now();
    EXPECT_EQ(port.write(Bytes{1}), -1);
    EXPECT_FALSE(port.read(5.0));
    EXPECT_FALSE(port.read());  // no limit, still no wait
    EXPECT_EQ(port.flush(), -1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3)) << "the 5 s read was not waited out";
}

// Both kinds' readers wait in the stream itself: without the close a command
// port's would wait forever, a report port's for the silence timeout.
TEST(PortClose, CloseWakesABlockedReaderAndEndsThePort) {
    for (const SocketPortOptions& opts : {main_opts(), report_opts()}) {
        SCOPED_TRACE(port_kind_name(*opts.kind));
        LoopbackPeer peer;
        SocketPort port("127.0.0.1", peer.port(), opts);
        std::thread closer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            port.close();
        });
        const auto start = Clock::now();
        EXPECT_FALSE(port.read());
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
        closer.join();
        EXPECT_TRUE(eventually([&] { return !port.connected(); }, 20.0));
    }
}

TEST(CommandSocket, OpenFailureLeavesPortNotConnected) {
    int free_port;
    {
        LoopbackPeer peer;
        free_port = peer.port();
    }
    SocketPort port("127.0.0.1", free_port, main_opts());
    EXPECT_FALSE(port.connected());
    EXPECT_EQ(port.write(Bytes{1}), -1);
}

TEST(CommandSocket, HeartbeatWritesOneFramePerSecond) {
    LoopbackPeer peer;
    auto opts = main_opts();
    opts.heartbeat = true;
    const auto start = Clock::now();
    SocketPort port("127.0.0.1", peer.port(), opts);
    // Three frames: at 0 s, 1 s and 2 s. A loaded machine may send them later,
    // never sooner.
    const Bytes got = peer.wait_received(24, 30.0);
    ASSERT_GE(got.size(), 24u);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900)) << "no more than one frame a second";
    const Bytes frame(HeartBeatThread::kFrame.begin(), HeartBeatThread::kFrame.end());
    for (std::size_t at = 0; at + 8 <= got.size(); at += 8)
        EXPECT_EQ(Bytes(got.begin() + at, got.begin() + at + 8), frame) << "frame at byte " << at;
}

TEST(CommandSocket, DeadLocalSocketPathFallsBackToTcp) {
    LoopbackPeer peer;
    const std::string dir = ::testing::TempDir();
    const std::string path = dir + "/vektacontroller_uds_" + std::to_string(peer.port());
    // A stale file that is not a listening socket.
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    SocketPort port("127.0.0.1", peer.port(), {.kind = PortKind::MainSocket, .uds_dir = dir});
    EXPECT_TRUE(port.connected());
    EXPECT_FALSE(port.is_uds());
    std::remove(path.c_str());
}

TEST(Addresses, AlwaysIncludeLoopback) {
    const auto ips = get_all_ips();
    EXPECT_TRUE(ips.count("localhost"));
    EXPECT_TRUE(ips.count("127.0.0.1"));
}
