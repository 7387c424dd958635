// The identity answers: the version text must parse, with the client's own
// greedy pattern, into exactly the configured identity.

#include "sim_fixture.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace vekta::sim::test {
namespace {

// The pattern the client matches from the start of the version text.
const std::regex kFullPattern(R"(.*(\d+),(\d+),(\S+),(\S+),.*[vV]*(\d+)\.(\d+)\.(\d+))");

// A payload with no zero byte gives its full length as text, because find then returns end().
std::string text_before_nul(const Bytes& payload) {
    const auto nul = std::find(payload.begin(), payload.end(), 0);
    return std::string(payload.begin(), nul);
}

TEST(SimIdentity, VersionTextParsesIntoTheConfiguredIdentity) {
    // The awkward serials are deliberate. Digits alone could pass for the joint count, and
    // "v1.2.3" for the firmware, but the text holds just the four commas the pattern needs, so no
    // field can shift into another.
    const std::vector<Identity> cases = {
        Identity{},
        {.axis = 5, .arm_type = 3, .robot_sn = "A1", .control_box_sn = "B2", .firmware = {1, 8, 6}},
        {.axis = 7, .arm_type = 11, .robot_sn = "VK7123456789", .control_box_sn = "CB0999", .firmware = {9, 10, 110}},
        {.axis = 6, .arm_type = 9, .robot_sn = "1234", .control_box_sn = "5678", .firmware = {0, 0, 1}},
        {.axis = 6, .arm_type = 6, .robot_sn = "v1.2.3", .control_box_sn = "x,", .firmware = {2, 0, 0}},
    };
    for (const auto& id : cases) {
        const auto problems = identity_problems(id);
        if (id.control_box_sn == "x,") {
            EXPECT_FALSE(problems.empty()) << "a comma in a serial must be rejected";
            continue;
        }
        // The streamed front() is evaluated when the assertion fails, so it isn't called on an
        // empty list.
        ASSERT_TRUE(problems.empty()) << problems.front();
        const std::string text = text_before_nul(version_payload(id));
        SCOPED_TRACE(text);
        std::smatch m;
        // match_continuous ties the match to the start but leaves the end free. The greedy .*
        // before the version leaves a single digit for the major number: "v10.0.0" would be read
        // as 0.0.0, which is why a two-digit major is refused below. The text needs its own
        // variable because m keeps iterators into it.
        ASSERT_TRUE(std::regex_search(text, m, kFullPattern, std::regex_constants::match_continuous));
        EXPECT_EQ(std::stoi(m[1]), id.axis);
        EXPECT_EQ(std::stoi(m[2]), id.arm_type);
        EXPECT_EQ(m[3].str(), id.robot_sn);
        EXPECT_EQ(m[4].str(), id.control_box_sn);
        EXPECT_EQ(std::stoi(m[5]), id.firmware.major);
        EXPECT_EQ(std::stoi(m[6]), id.firmware.minor);
        EXPECT_EQ(std::stoi(m[7]), id.firmware.revision);
    }
}

TEST(SimIdentity, ProblemsAreReported) {
    struct Case {
        std::string_view what;
        Identity id;
    };
    // Serials of 20 and 19 characters make 39, and the four commas of the version text bring that
    // to 43, past the 40-byte field.
    const std::vector<Case> cases = {
        {"joint count 4", {.axis = 4}},
        {"joint count 8", {.axis = 8}},
        {"two-digit major", {.firmware = {10, 0, 0}}},
        {"blank in robot serial", {.robot_sn = "VK 1"}},
        {"empty control-box serial", {.control_box_sn = ""}},
        {"serials too long together", {.robot_sn = std::string(20, 'R'), .control_box_sn = std::string(19, 'C')}},
        {"override over 40 bytes", {.version_text = std::string(41, 'x')}},
    };
    // 41 bytes of override are refused and 40 accepted, which pins the limit exactly. The
    // constructor applies the same rules by throwing, so a bad identity doesn't get as far as
    // start().
    for (const auto& c : cases) EXPECT_FALSE(identity_problems(c.id).empty()) << c.what;
    EXPECT_TRUE(identity_problems({.version_text = std::string(40, 'x')}).empty());
    EXPECT_THROW(Simulator(SimulatorOptions{.identity = {.axis = 4}}), std::invalid_argument);
}

TEST(SimIdentity, GetVersionAndSerialReplies) {
    RunningSim rs(
        {.identity = {
             .axis = 7, .arm_type = 5, .robot_sn = "RSN01", .control_box_sn = "CB1300X", .firmware = {1, 11, 0}}});
    auto client = rs.connect();

    // Requests carry transaction, protocol and length, two bytes apiece, then the register. The
    // reply's length 00 2A is 42: register, status and 40 bytes of zero-padded text.
    const auto version = client.exchange_hex("00 01 00 02 00 01 01");
    ASSERT_TRUE(version);
    ASSERT_EQ(version->size(), 8u + 40u);
    EXPECT_EQ(hex_of(ByteView(*version).first(8)), "00 01 00 02 00 2A 01 00");
    const std::string text = "7,5,RSN01,CB1300X,v1.11.0";
    Bytes expected(text.begin(), text.end());
    expected.resize(40, 0);
    EXPECT_EQ(hex_of(ByteView(*version).subspan(8)), hex_of(expected));

    const auto serial = client.exchange_hex("00 02 00 02 00 01 02");
    ASSERT_TRUE(serial);
    ASSERT_EQ(serial->size(), 8u + 40u);
    // The explicit length 13 (5 + 1 + 7) keeps the zero between the serials; without it the string
    // would end at RSN01. A second serial starting with an octal digit would be swallowed by the
    // \0 escape.
    const std::string sns("RSN01\0CB1300X", 13);
    expected.assign(sns.begin(), sns.end());
    expected.resize(40, 0);
    EXPECT_EQ(hex_of(ByteView(*serial).subspan(8)), hex_of(expected));
}

TEST(SimIdentity, VersionTextOverrideFillingAll40BytesHasNoNul) {
    const std::string text = "controller-build-2019-01-31-0123456789ab";
    ASSERT_EQ(text.size(), 40u);
    RunningSim rs({.identity = {.version_text = text}});
    auto client = rs.connect();
    const auto reply = client.exchange_hex("00 01 00 02 00 01 01");
    ASSERT_TRUE(reply);
    // Comparing through to the end of the reply also proves that nothing follows the 40 bytes.
    EXPECT_EQ(std::string(reply->begin() + 8, reply->end()), text);
}

}  // namespace
}  // namespace vekta::sim::test
