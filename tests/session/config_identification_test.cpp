// Identification: the serial-number check of friction identification, the
// estimated mass rule, the protocol switch around the long transaction, and
// a disconnect ending the wait at once.

#include "config_fixture.hpp"

#include "robot/long_transaction.hpp"
#include "vekta/config/vconf.hpp"

#include <future>

using namespace vekta;
using namespace vekta::test;
namespace R = VCONF::VobusReg;

// Each row gets its own simulator and session, because the check depends on the joint count, the
// arm type and the robot's own serial number as well as on the argument.
TEST_F(ConfigTest, FrictionSerialNumberCheck) {
    struct Case {
        const char* what;
        int axis;
        int arm_type;
        // Without a value the robot's own serial number is used, and it has to pass the same
        // check.
        std::optional<std::string> sn;
        BaseOptions options;
        std::optional<std::string> sent;  // the serial number on the wire; none: refused
    };
    const std::vector<Case> cases = {
        {"six joints", 6, 6, "VI1234567890AB", {}, "VI1234567890AB"},
        {"lower case is upper-cased", 6, 6, "vi1234567890ab", {}, "VI1234567890AB"},
        {"five joints", 5, 5, "VF1234567890AB", {}, "VF1234567890AB"},
        {"seven joints", 7, 7, "VS1234567890AB", {}, "VS1234567890AB"},
        {"Slen6 family", 6, 9, "SI1234567890AB", {}, "SI1234567890AB"},
        {"family letter set by option", 6, 6, "QI1234567890AB", {.sn_family = 'Q'}, "QI1234567890AB"},
        {"wrong axis letter", 6, 6, "VS1234567890AB", {}, std::nullopt},
        {"other family", 6, 6, "XI1234567890AB", {}, std::nullopt},
        {"arm letter on a Slen6", 6, 9, "VI1234567890AB", {}, std::nullopt},
        {"13 characters", 6, 6, "VI1234567890A", {}, std::nullopt},
        {"15 characters", 6, 6, "VI1234567890ABC", {}, std::nullopt},
        {"the robot's own, 14 characters", 6, 6, std::nullopt, {}, "VI0000000000AA"},
        {"the robot's own, 12 characters", 6, 6, std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Identity id;
        id.axis = c.axis;
        id.arm_type = c.arm_type;
        // The label selects the one row whose robot has a 14-character serial number; the other
        // rows get one of 12. The std::string makes this compare the text rather than two
        // pointers.
        id.robot_sn = c.what == std::string("the robot's own, 14 characters") ? "VI0000000000AA" : "VK6A24010001";
        sim_.reset();
        start({}, id);
        BaseOptions o = c.options;
        o.enable_report = false;
        auto arm = open(o);
        sim_->requests().clear();
        const auto [code, result] = arm->iden_joint_friction(c.sn);
        const auto sent = payloads(R::IDEN_FRIC);
        if (c.sent) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(result, 0);
            // Exactly one request, holding the 14 characters as they are, with no length or
            // terminating zero.
            EXPECT_EQ(sent, std::vector<Bytes>{Bytes(c.sent->begin(), c.sent->end())});
        } else {
            EXPECT_EQ(code, APIState::API_EXCEPTION);
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(sent.empty());
        }
    }
}

TEST_F(ConfigTest, FrictionResultAndLoadValuesComeBack) {
    start();
    sim_->model().config().set_identification({.delay = {}, .tcp_load = {1.25f, 2, -3, 40}, .friction_result = -1});
    auto arm = open({.enable_report = false});
    // The two numbers are independent: code 0 says the request succeeded, while -1 is the result
    // that the identification itself reported.
    EXPECT_EQ(arm->iden_joint_friction("VI1234567890AB"), (std::pair<int, int>{0, -1}));
    const auto [code, load] = arm->iden_tcp_load(2);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(load, (std::vector<double>{1.25, 2, -3, 40}));
}

// From firmware 1.9.100 the payload is one byte followed by the mass as a float; 1.9.99 gets the
// byte alone. A mass of 0 or below is replaced by 0.5, so both 0 and -1 send 0.5, while 1.5 goes
// out as given.
TEST_F(ConfigTest, EstimatedMassRuleFollowsTheFirmware) {
    struct Case {
        const char* what;
        sim::FirmwareVersion firmware;
        double mass;
        Bytes payload;
    };
    const Case cases[] = {
        {"new firmware, no estimate", {1, 9, 100}, 0, joined({Bytes{1}, le_f32s({0.5})})},
        {"new firmware, negative", {2, 4, 0}, -1, joined({Bytes{1}, le_f32s({0.5})})},
        {"new firmware, an estimate", {2, 4, 0}, 1.5, joined({Bytes{1}, le_f32s({1.5})})},
        {"old firmware, no estimate", {1, 9, 99}, 0, Bytes{1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Identity id;
        id.firmware = c.firmware;
        sim_.reset();
        start({}, id);
        auto arm = open({.enable_report = false});
        sim_->requests().clear();
        EXPECT_EQ(arm->iden_tcp_load(c.mass).first, 0);
        EXPECT_EQ(payloads(R::IDEN_LOAD), std::vector<Bytes>{c.payload});
    }
}

// The identification request travels with protocol flag 2 even when the
// session has switched to 3; the flag is restored afterwards.
TEST_F(ConfigTest, IdentificationUsesTheCommandProtocolAndRestoresIt) {
    auto arm = open({.enable_report = false});
    auto cmd = arm->core();
    cmd->set_prot_flag(3);
    sim_->requests().clear();
    EXPECT_EQ(arm->iden_tcp_load(1).first, 0);
    const auto entries = sim_->requests().entries_for(R::IDEN_LOAD);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].protocol, 2);
    EXPECT_EQ(cmd->get_prot_flag(), 3);
}

TEST_F(ConfigTest, DisconnectEndsAnIdentificationPromptly) {
    start();
    // With a reply ten minutes away, a wait that ends within the 20 seconds allowed below cannot
    // have ended by being answered.
    sim_->model().config().set_identification({.delay = std::chrono::minutes(10)});
    auto arm = open();
    auto load = std::async(std::launch::async, [&] { return arm->iden_tcp_load(); });
    auto friction_arm = open();
    auto friction = std::async(std::launch::async, [&] { return friction_arm->iden_joint_friction("VI1234567890AB"); });
    // Both requests must have reached the simulator before the disconnects. Otherwise a call could
    // be refused at the start and the test would not exercise a wait in progress.
    ASSERT_TRUE(eventually([&] { return count_requests(R::IDEN_LOAD) == 1 && count_requests(R::IDEN_FRIC) == 1; }));
    arm->disconnect();
    friction_arm->disconnect();
    // The futures are checked with a time limit first, because get() would block for as long as
    // the call does.
    ASSERT_EQ(load.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_EQ(friction.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_NE(load.get().first, 0);
    EXPECT_NE(friction.get().first, 0);
}

// A session without a command channel (never connected, or closed between
// the connection check and the call) refuses the long transaction instead of
// reaching for a channel that is not there.
TEST(LongTransaction, WithoutAChannelIsRefused) {
    // Derives from Base only to make long_transaction callable from the test. It is built without
    // an address, so it has no command channel.
    struct Probe : Base {
        Probe() : Base(std::nullopt, false, true) {}
        using Base::long_transaction;
    } probe;
    bool ran = false;
    // The callback would report success, so NOT_CONNECTED together with an unset flag shows that
    // the refusal came before the callback was run.
    const RawReply reply = probe.long_transaction([&](VobusCmd&) -> RawReply {
        ran = true;
        return {0, {}};
    });
    EXPECT_EQ(reply.code, APIState::NOT_CONNECTED);
    EXPECT_FALSE(ran);
}
