// Starting, stopping, ports, the local socket, the request log and
// registering handlers at run time.

#include "sim_fixture.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

namespace vekta::sim::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Both simulators stay up together, so the replies show that neither gets in the way of the other.
// Register 0x0D is the state query, used throughout these tests as a simple sign of life.
TEST(SimLifecycle, FreePortsAreDistinctAndReported) {
    RunningSim a;
    RunningSim b;
    EXPECT_GT(a.sim.command_port(), 0);
    EXPECT_NE(a.sim.command_port(), b.sim.command_port());
    EXPECT_TRUE(a.connect().exchange_hex("00 01 00 02 00 01 0D"));
    EXPECT_TRUE(b.connect().exchange_hex("00 01 00 02 00 01 0D"));
}

TEST(SimLifecycle, StartStopRestart) {
    Simulator sim(free_port());
    EXPECT_FALSE(sim.running());
    sim.start();
    EXPECT_TRUE(sim.running());
    // A second start() while running is an error, whereas a repeated stop() is harmless.
    EXPECT_THROW(sim.start(), std::logic_error);
    const int first = sim.command_port();
    sim.stop();
    sim.stop();  // idempotent
    EXPECT_FALSE(sim.running());
    EXPECT_THROW(RawClient::tcp(first), std::runtime_error);

    sim.start();
    // The port is asked for again after the restart instead of reusing first, so the test doesn't
    // rely on getting the same number twice.
    auto client = RawClient::tcp(sim.command_port());
    EXPECT_TRUE(client.exchange_hex("00 01 00 02 00 01 0D"));
}

TEST(SimLifecycle, PortInUseFailsToStart) {
    RunningSim first;
    // The first simulator must stay alive until the end of the test, as it is what holds the port.
    // A failed start has to leave running() false.
    Simulator second(SimulatorOptions{.command_port = first.sim.command_port()});
    EXPECT_THROW(second.start(), std::system_error);
    EXPECT_FALSE(second.running());
}

TEST(SimLifecycle, StopWithOpenConnectionsReturnsPromptly) {
    // Held by pointer so that destruction can be triggered and timed while the clients are still
    // open.
    auto rs = std::make_unique<RunningSim>();
    std::vector<RawClient> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(rs->connect());
    // A client's connect can return before the server has counted the connection, so the test
    // waits for all four. Otherwise the stop might be timed with fewer connections to end.
    ASSERT_TRUE(rs->sim.wait_for_open_connections(4, 2000ms));
    // The header announces one more byte that isn't sent, so this connection is caught in the
    // middle of a request when the stop comes. The next exchange shows that it doesn't hold up
    // another client.
    clients[0].send_hex("00 01 00 02 00 01");  // half a request
    ASSERT_TRUE(clients[1].exchange_hex("00 01 00 02 00 01 0D"));
    const auto t0 = Clock::now();
    rs.reset();  // the destructor stops
    EXPECT_LT(Clock::now() - t0, 1000ms);
    for (auto& c : clients) EXPECT_TRUE(c.closed_within(1000ms));
}

TEST(SimLifecycle, FinishedConnectionsAreReaped) {
    RunningSim rs;
    for (int i = 0; i < 5; ++i) {
        // The client closes at the end of each pass. The server notices a little later, hence the
        // wait below; the accepted count is cumulative and stays at 5 while the open count falls
        // to 0.
        auto client = rs.connect();
        ASSERT_TRUE(client.exchange_hex("00 01 00 02 00 01 0D"));
    }
    // The clients closed; their server threads end and are joined.
    EXPECT_TRUE(rs.sim.wait_for_open_connections(0, 2000ms));
    EXPECT_EQ(rs.sim.open_connections(), 0u);
    EXPECT_EQ(rs.sim.counters().connections_accepted, 5u);
}

TEST(SimLifecycle, LocalSocketServesAndIsRemovedOnStop) {
    // Declared before the simulator so that the directory outlives it and the socket file can
    // still be removed on stop.
    TempDir dir;
    Simulator sim(free_port({.uds = true, .uds_dir = dir.path()}));
    sim.start();
    // The file name contains the command port, so the path is read after start(), when the port is
    // known.
    const auto path = sim.uds_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, dir.file("vektacontroller_uds_" + std::to_string(sim.command_port())));
    EXPECT_TRUE(fs::is_socket(*path));

    auto client = RawClient::uds(*path);
    // The local socket speaks the same framing as TCP: 66 is the register, 02 06 00 its payload.
    // The reply length 6 covers the register, the status and four data bytes.
    const auto reply = client.exchange_hex("00 05 00 02 00 04 66 02 06 00");
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex_of(*reply), "00 05 00 02 00 06 66 00 00 00 00 02");

    sim.stop();
    EXPECT_FALSE(fs::exists(*path));
    EXPECT_FALSE(sim.uds_path());
}

// Binds a local socket at `path` and optionally listens on it; the file
// stays behind when `listen` is false and the descriptor is closed.
int bind_uds(const std::string& path, bool listen) {
    // The caller owns the returned descriptor and must close it. Closing it doesn't remove the
    // file, which is what makes a leftover possible.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // One byte less than the field is copied into a zeroed struct, so the path stays terminated. A
    // longer path would be cut.
    std::strncpy(sa.sun_path, path.c_str(), sizeof(sa.sun_path) - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) throw std::runtime_error("bind");
    // With a backlog, a client's connect can succeed although nothing here calls accept, and that
    // is enough for the socket to count as live.
    if (listen) ::listen(fd, 1);
    return fd;
}

// Starts a simulator to learn a port it could bind, then lets the destructor give that port back.
// The number is needed before the real simulator exists, because the leftover file must carry it
// in its name.
int unused_port() {
    Simulator probe(free_port());
    probe.start();
    return probe.command_port();
}

TEST(SimLifecycle, LeftoverLocalSocketIsReplacedButALiveOneIsNot) {
    TempDir dir;
    const int port = unused_port();
    const std::string path = dir.file("vektacontroller_uds_" + std::to_string(port));

    ::close(bind_uds(path, false));  // a dead leftover
    ASSERT_TRUE(fs::exists(path));
    {
        // The inner scope ends this simulator, which removes the file. The bind to the same path
        // further down would fail if the file were still there.
        Simulator sim(SimulatorOptions{.command_port = port, .uds = true, .uds_dir = dir.path()});
        sim.start();
        EXPECT_TRUE(RawClient::uds(path).exchange_hex("00 01 00 02 00 01 0D"));
    }
    EXPECT_FALSE(fs::exists(path));

    const int live = bind_uds(path, true);
    Simulator sim(SimulatorOptions{.command_port = port, .uds = true, .uds_dir = dir.path()});
    EXPECT_THROW(sim.start(), std::system_error);
    EXPECT_TRUE(fs::exists(path)) << "someone else's socket is left alone";
    ::close(live);
}

TEST(SimLifecycle, RequestLogRecordsCommandsInOrder) {
    // Four requests go in with room for three, so the first one drops out while total() still
    // counts it.
    RunningSim rs({.request_log_limit = 3});
    // Connections are numbered from 1 in the order they are accepted, so b is 2 in the log. Since
    // every exchange waits for its reply, the order of the entries is fixed although two
    // connections are used.
    auto a = rs.connect();
    auto b = rs.connect();
    ASSERT_TRUE(a.exchange_hex("00 01 00 02 00 01 0D"));
    ASSERT_TRUE(b.exchange_hex("00 07 00 03 00 04 66 03 01 05"));
    ASSERT_TRUE(a.exchange_hex("00 02 00 02 00 02 0C 04"));
    ASSERT_TRUE(a.exchange_hex("00 03 00 02 00 01 0D"));
    EXPECT_EQ(rs.sim.requests().total(), 4u);
    const auto log = rs.sim.requests().entries();
    ASSERT_EQ(log.size(), 3u) << "the oldest entry is dropped past the limit";
    EXPECT_EQ(log[0].connection, 2u);
    EXPECT_EQ(log[0].transaction, 7);
    EXPECT_EQ(log[0].protocol, 3);
    EXPECT_EQ(log[0].reg, 0x66);
    EXPECT_EQ(hex_of(log[0].payload), "03 01 05");
    EXPECT_EQ(log[1].reg, 0x0C);
    EXPECT_EQ(hex_of(log[1].payload), "04");
    // Two requests went to 0x0D, but the first is the entry that was dropped, so one is left.
    EXPECT_EQ(rs.sim.requests().entries_for(0x0D).size(), 1u);
    EXPECT_FALSE(rs.sim.requests().wait_for_total(5, 10ms));

    // Clearing the log resets its own total; the simulator's counters are separate and keep their
    // values.
    rs.sim.requests().clear();
    EXPECT_EQ(rs.sim.requests().total(), 0u);
    const auto c = rs.sim.counters();
    EXPECT_EQ(c.requests, 4u);
    EXPECT_EQ(c.replies, 4u);
    EXPECT_EQ(c.connections_accepted, 2u);
}

TEST(SimLifecycle, HandlersCanBeAddedReplacedAndRemovedWhileRunning) {
    RunningSim rs;
    auto client = rs.connect();
    auto& handlers = rs.sim.handlers();
    EXPECT_EQ(handlers.name(0x0D), "get_state");

    // 0xF0 is 240, which is in the built-in list below, so this add replaces a handler too. For
    // the payload 1, 2, 3 it answers the sum 6 and then the joint count 6, after the status byte
    // 0.
    handlers.add({0xF0, "echo_sum", PayloadSize::between(1, 4), [](CommandContext& c) {
                      std::uint8_t sum = 0;
                      for (auto b : c.request.payload) sum = static_cast<std::uint8_t>(sum + b);
                      return Reply::ok({sum, static_cast<std::uint8_t>(c.model.axis())});
                  }});
    auto reply = client.exchange_hex("00 01 00 02 00 04 F0 01 02 03");
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex_of(*reply), "00 01 00 02 00 04 F0 00 06 06");
    // An empty payload is outside 1 to 4 bytes, so the reply is the bare status 08 with no data
    // from the handler.
    reply = client.exchange_hex("00 02 00 02 00 01 F0");
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex_of(*reply), "00 02 00 02 00 02 F0 08") << "payload size checked before the handler";

    // The client stays connected through all of this, so replacements and removals must take
    // effect on connections that are already open.
    handlers.add({0x0D, "get_state_fixed", PayloadSize::exactly(0), [](CommandContext&) { return Reply::ok({9}); }});
    reply = client.exchange_hex("00 03 00 02 00 01 0D");
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex_of(*reply), "00 03 00 02 00 03 0D 00 09");

    // The result tells whether a handler was there. After the removal the register answers with
    // 08, the same status as for a wrong payload size.
    EXPECT_TRUE(handlers.remove(0x0D));
    EXPECT_FALSE(handlers.remove(0x0D));
    reply = client.exchange_hex("00 04 00 02 00 01 0D");
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex_of(*reply), "00 04 00 02 00 02 0D 08");
}

TEST(SimLifecycle, BuiltInRegisters) {
    Simulator sim;
    // Every family's registers, in order.
    const std::vector<std::uint8_t> expected = {
        1,   2,   4,   5,   6,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  21,  22,  23,  24,  25,  26,  27,
        28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,
        50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  70,  71,  72,  73,  74,
        75,  76,  77,  78,  79,  80,  81,  82,  83,  91,  92,  93,  101, 102, 103, 104, 105, 106, 107, 111, 112, 113,
        114, 115, 123, 124, 125, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143,
        144, 145, 146, 147, 150, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 231, 240, 241};
    // The comparison is exact and in ascending order, so adding or dropping a built-in register
    // means changing this list as well. No start() is needed: the handlers are registered on
    // construction.
    EXPECT_EQ(sim.handlers().registers(), expected);
}

}  // namespace
}  // namespace vekta::sim::test
