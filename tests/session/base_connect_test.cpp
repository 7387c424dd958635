/*
 * Takes a session through its life against a simulated controller: construction, connect and its
 * failures, the identity learnt from the version text, timeouts, and the end by disconnect, lost
 * link or destructor. Sessions made by open() talk to the fixture's simulator, whose request log
 * and counters show what really arrived; where earlier traffic would disturb a count, the log is
 * cleared first. A fault is set before or after the session opens, depending on which request it
 * should hit. Background threads act in their own time, so tests poll for their effects against a
 * generous deadline.
 */
#include "eventually.hpp"
#include "session_fixture.hpp"

#include "vekta/config/vconf.hpp"
#include "vekta/utils/log.hpp"

#include <fmt/format.h>
#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

using namespace vekta;
using namespace vekta::test;
namespace R = VCONF::VobusReg;
using Clock = std::chrono::steady_clock;

// With true as its third argument the constructor does not connect. Calls that need the controller
// then return -1, and disconnect may be repeated.
TEST(BaseOptions, NotOpenedSessionTouchesNothing) {
    Base arm("127.0.0.1", false, true);
    EXPECT_FALSE(arm.connected());
    EXPECT_FALSE(arm.reported());
    EXPECT_EQ(arm.get_state(), (std::pair<int, int>{-1, 0}));
    EXPECT_EQ(arm.get_version().first, -1);
    EXPECT_EQ(arm.clean_error(), -1);
    arm.disconnect();
    arm.disconnect();
}

struct CoercionCase {
    BaseOptions in;
    int max_cmdnum, axis, type;
};

TEST(BaseOptions, Coercions) {
    // max_cmdnum is capped at 1024 and otherwise kept, 512 being the default. An axis of 4 and a
    // type of 9 are both replaced by 7 without an error; type 9 is accepted as an argument of
    // connect instead, as a later test shows.
    const CoercionCase cases[] = {
        {{.max_cmdnum = 2000}, 1024, 7, 7},
        {{.max_cmdnum = 100, .axis = 6, .type = 5}, 100, 6, 5},
        {{.axis = 4, .type = 9}, 512, 7, 7},
        {{.axis = 5, .type = 11}, 512, 5, 11},
    };
    for (const auto& c : cases) {
        Base arm(std::nullopt, false, true, c.in);
        EXPECT_EQ(arm.options().max_cmdnum, c.max_cmdnum);
        EXPECT_EQ(arm.axis(), c.axis);
        EXPECT_EQ(arm.device_type(), c.type);
    }
}

TEST(BaseConnect, FixedErrorMessagesSayWhereAndWhy) {
    int closed_port;
    {
        sim::Simulator s(sim_options());
        s.start();
        // The port number outlives the simulator, which is destroyed at the end of this block.
        // Nothing listens there afterwards, so connecting is refused.
        closed_port = s.command_port();
    }
    // The warning line is caught by a sink of our own.
    std::ostringstream logged;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
    // The sink writes into a local stream, so reset_sinks has to run before the test returns.
    log::set_sinks({sink});
    struct Case {
        std::optional<std::string> port;
        const char* message;
        std::string address;
        int tcp_port;
        const char* reason;
    };
    // An address that is not four valid octets is taken as a device name: 300 is out of range and
    // 10.0.0 has three parts, so both are tried as serial devices, with port 0 in the error. The
    // spelling "serail" belongs to the fixed message and is compared letter by letter.
    const Case cases[] = {
        {std::nullopt, "can not connect to port/ip None", "", 0, "no address given"},
        {"127.0.0.1", "connect socket failed", "127.0.0.1", closed_port, "Connection refused"},
        {"192.168.1.300", "connect serail failed", "192.168.1.300", 0,
         "the serial device cannot be opened"},  // not IPv4: a serial device
        {"10.0.0", "connect serail failed", "10.0.0", 0, "the serial device cannot be opened"},
        {"/dev/ttyNOPE", "connect serail failed", "/dev/ttyNOPE", 0, "the serial device cannot be opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port.value_or("None"));
        BaseOptions o;
        o.ports.control = closed_port;
        o.forbid_uds = true;
        Base arm(c.port, false, true, o);
        logged.str("");
        try {
            arm.connect();
            ADD_FAILURE() << "connect succeeded";
        } catch (const ConnectError& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.address(), c.address);
            EXPECT_EQ(e.port(), c.tcp_port);
            EXPECT_EQ(e.reason(), c.reason);
            const std::string line = logged.str();
            EXPECT_NE(line.find("[WARNING]"), std::string::npos) << line;
            EXPECT_NE(line.find(c.reason), std::string::npos) << line;
            EXPECT_NE(line.find(c.address), std::string::npos) << line;
            if (c.tcp_port) {
                EXPECT_EQ(e.code(), std::errc::connection_refused);
                EXPECT_NE(line.find(fmt::format("{}:{}", c.address, c.tcp_port)), std::string::npos) << line;
                EXPECT_EQ(e.details(),
                          fmt::format("connect socket failed (127.0.0.1:{}: Connection refused)", c.tcp_port));
            }
        }
        EXPECT_FALSE(arm.connected());
    }
    log::reset_sinks();
}

TEST_F(SessionTest, ConnectLearnsIdentityFromTheVersionText) {
    // Capture starts before open because the version line is printed while connecting.
    testing::internal::CaptureStdout();
    auto arm = open();
    const std::string out = testing::internal::GetCapturedStdout();
    const auto& id = sim_->model().identity();
    EXPECT_TRUE(arm->connected());
    EXPECT_EQ(arm->axis(), id.axis);
    EXPECT_EQ(arm->device_type(), id.arm_type);
    EXPECT_EQ(arm->sn(), id.robot_sn);
    EXPECT_EQ(arm->control_box_sn(), id.control_box_sn);
    EXPECT_EQ(arm->version_number(), (std::array<int, 3>{id.firmware.major, id.firmware.minor, id.firmware.revision}));
    EXPECT_NE(out.find("FIRMWARE_VERSION: v2.4.0, PROTOCOL: V1, DETAIL: " + sim::version_text(id)), std::string::npos)
        << out;
    // Reports on and no serial-number check: no serial query and no warning clear.
    EXPECT_EQ(count_requests(R::GET_ROBOT_SN), 0u);
    EXPECT_EQ(count_requests(R::CLEAN_WAR), 0u);
}

TEST_F(SessionTest, LocalhostIsTcpAndLeadingZerosAreDecimal) {
    for (const char* address : {"localhost", "127.000.000.001"}) {
        Base arm(address, false, false, session_options(*sim_));
        EXPECT_TRUE(arm.connected()) << address;
    }
}

TEST_F(SessionTest, ConnectOnAConnectedSessionDoesNothing) {
    auto arm = open();
    const auto before = sim_->counters().connections_accepted;
    // An open session ignores even a different address; the unchanged count shows that no second
    // connection was made.
    arm->connect({.port = "10.9.9.9"});
    EXPECT_TRUE(arm->connected());
    EXPECT_EQ(sim_->counters().connections_accepted, before);
}

TEST_F(SessionTest, SerialNumberCheckWithReportsOff) {
    // Set before open, so the serial-number query made while connecting already finds a warning.
    sim_->model().set_warn_code(3);
    auto arm = open({.enable_report = false, .check_robot_sn = true});
    EXPECT_GE(count_requests(R::GET_ROBOT_SN), 1u);
    EXPECT_EQ(count_requests(R::CLEAN_WAR), 1u);  // the warning read through the query is cleared
    EXPECT_EQ(sim_->model().warn_code(), 0);
}

TEST_F(SessionTest, ArmTypeNineOnlyThroughConnect) {
    sim::Identity id;
    id.version_text = "fw v2.4.0";  // carries no joint count or arm type
    start_sim(id);
    // Reports off: the rich reports carry the simulator's own arm type and
    // would overwrite the one chosen here.
    Base arm(std::nullopt, false, true, session_options(*sim_, {.enable_report = false, .type = 9}));
    EXPECT_EQ(arm.device_type(), 7);
    // The arguments of connect hold here because the version text names neither joint count nor
    // arm type to replace them. Six joints with type 9 make is_slen6 true.
    arm.connect({.port = "127.0.0.1", .axis = 6, .arm_type = 9});
    EXPECT_EQ(arm.device_type(), 9);
    EXPECT_EQ(arm.axis(), 6);
    EXPECT_TRUE(arm.is_slen6());
    EXPECT_EQ(arm.version_number(), (std::array<int, 3>{2, 4, 0}));
}

TEST_F(SessionTest, OldProtocolDateText) {
    sim::Identity id;
    // A date in place of a version number selects the old protocol and is reported as version
    // 0.0.1.
    id.version_text = "ctl-2019-01-31";
    start_sim(id);
    testing::internal::CaptureStdout();
    // Without reports: the first large report would switch the session to the new protocol.
    auto arm = open({.enable_report = false});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(arm->is_old_protocol());
    EXPECT_EQ(arm->version_number(), (std::array<int, 3>{0, 0, 1}));
    EXPECT_NE(out.find("FIRMWARE_VERSION: v0.0.1, PROTOCOL: V0, DETAIL: ctl-2019-01-31"), std::string::npos) << out;
}

TEST_F(SessionTest, VersionTextOfFortyCharactersWithoutNul) {
    sim::Identity id;
    // 16 characters plus 24 make 40, with no terminator among them. The revision has to end at the
    // first x, giving 1.2.3.
    id.version_text = std::string("6,6,SN,CB,v1.2.3") + std::string(24, 'x');
    start_sim(id);
    auto arm = open();
    EXPECT_EQ(arm->version()->size(), 40u);
    EXPECT_EQ(arm->version_number(), (std::array<int, 3>{1, 2, 3}));
}

TEST_F(SessionTest, FailedVersionCheckDisconnects) {
    sim_->faults().close_after(0);  // the first request closes the connection unanswered
    Base arm(std::nullopt, false, true, session_options(*sim_));
    try {
        arm.connect({.port = "127.0.0.1"});
        ADD_FAILURE() << "connect succeeded";
    } catch (const ConnectError& e) {
        EXPECT_STREQ(e.what(), "failed to check version, close");
        EXPECT_EQ(e.address(), "127.0.0.1");
        EXPECT_EQ(e.port(), sim_->command_port());
        EXPECT_EQ(e.reason(), "no usable version reply");
    }
    // The TCP connection itself had succeeded; a failed version check must close it again before
    // the exception reaches the caller.
    EXPECT_FALSE(arm.connected());
}

TEST_F(SessionTest, TimeoutIsResetByReconnect) {
    auto arm = open();
    // One number sets both channels, a list sets them separately. The setting lasts as long as the
    // connection: after the reconnect below both are back at 2 s.
    EXPECT_EQ(arm->set_timeout(5), (ChannelTimeouts{5, 5}));
    EXPECT_EQ(arm->set_timeout(std::vector<double>{1, 3}), (ChannelTimeouts{1, 3}));
    EXPECT_EQ(arm->arm_cmd()->timeouts(), (ChannelTimeouts{1, 3}));
    arm->disconnect();
    arm->connect();
    EXPECT_EQ(arm->arm_cmd()->timeouts(), (ChannelTimeouts{2, 2}));
}

TEST_F(SessionTest, DisconnectReleasesAThreadWaitingInATransaction) {
    auto arm = open({.enable_report = false});
    sim_->faults().drop_register(R::GET_STATE);
    // Thirty seconds is long enough that a quick return of the waiter can only come from
    // disconnect, not from the timeout.
    arm->set_timeout(30);
    sim_->requests().clear();
    std::pair<int, int> result{};
    Clock::time_point returned;
    // result and returned are plain variables written by the waiter, so they may be read only
    // after join.
    std::thread waiter([&] {
        result = arm->get_state();
        returned = Clock::now();
    });
    // The request reached the simulator, which does not answer it: the waiter is in its transaction.
    const auto sent_by = Clock::now() + std::chrono::seconds(20);
    while (count_requests(R::GET_STATE) == 0 && Clock::now() < sent_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(count_requests(R::GET_STATE), 1u);
    const auto start = Clock::now();
    arm->disconnect();
    // Far below the transaction's 30 s; generous for a loaded machine.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    waiter.join();
    // The cut-off transaction reports 3, unlike a call begun on a closed session, which gives -1.
    EXPECT_EQ(result.first, 3);
    EXPECT_LT(returned - start, std::chrono::seconds(10));
    EXPECT_FALSE(arm->connected());
}

TEST_F(SessionTest, LostControllerEndsTheSession) {
    auto arm = open({.enable_report = false});
    sim_->close_connections();
    const auto start = Clock::now();
    // No request is made while waiting, so the session must notice the closed connection by
    // itself.
    while (arm->connected() && Clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(arm->connected());
    EXPECT_EQ(arm->get_state().first, -1);
}

TEST_F(SessionTest, TimedCommunicationQueriesAnIdleConnection) {
    auto arm = open({.enable_report = false, .timed_comm_interval = 0.2});
    sim_->requests().clear();
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (count_requests(R::GET_CMDNUM) == 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(count_requests(R::GET_CMDNUM), 1u) << "the idle connection is queried";
    // One second covers five intervals of 0.2 s, so a missing pause between queries would show as
    // a higher count.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(count_requests(R::GET_CMDNUM), 1u) << "one query, then 10 s until the next";
}

TEST_F(SessionTest, SubscriberReconnectsWhenTheLinkDrops) {
    // The usual "connect again when the link drops" subscriber, with each
    // executor: the connect runs inside the disconnect the report thread
    // makes, which must neither wait for it nor take down what it started.
    for (const int executor : {0, -1, 2}) {
        SCOPED_TRACE(executor);
        auto arm = open({.timed_comm_interval = 0.2, .max_callback_thread_count = executor});
        Base* raw = arm.get();
        std::atomic<int> losses{0};
        raw->register_connect_changed_callback(Callback([raw, &losses](const EventPayload& p) {
            // fetch_add returns the count before adding, so only the first loss reconnects. The
            // deliberate disconnect below has to leave the session closed, and a callback that
            // reconnected on any loss could open it again.
            if (!p.get_bool("connected") && losses.fetch_add(1) == 0) raw->connect();
        }));
        sim_->close_connections();
        // Waiting for reported as well shows that the report connection came back, not just the
        // command one.
        ASSERT_TRUE(eventually([&] { return losses.load() > 0 && raw->connected() && raw->reported(); }));
        // The new connection's timed thread runs: it queries the idle channel.
        sim_->requests().clear();
        EXPECT_TRUE(eventually([&] { return count_requests(R::GET_CMDNUM) > 0; }, 20.0));
        EXPECT_TRUE(raw->connected());
        arm->disconnect();
        EXPECT_FALSE(arm->connected());
        // losses was declared after arm and would be destroyed first; ending the session here
        // keeps callbacks from touching it afterwards.
        arm.reset();  // joins everything
    }
}

TEST_F(SessionTest, DestructionWithoutDisconnectJoinsEverything) {
    // The session goes out of scope still connected, with its threads running. Destroying a
    // joinable std::thread would terminate the process, so getting through three rounds is itself
    // part of the check.
    for (int i = 0; i < 3; ++i) {
        auto arm = open({.enable_heartbeat = true});
        EXPECT_TRUE(arm->connected());
    }
    EXPECT_TRUE(sim_->running());
}
