// The servo maintenance members: conversions and rounding on their own, and
// the register sequences they send, read back from the simulator's log.

#include "getparm/servo_upkeep.hpp"
#include "getparm/ts_updata.hpp"

#include "session_fixture.hpp"
#include "temp_dir.hpp"

#include "vekta/config/vconf.hpp"
#include "vekta_sim/simulator.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace vekta;
using namespace vekta::getparm;
namespace R = VCONF::VobusReg;

namespace {

TEST(ServoUpkeepMath, RoundingTakesHalvesToEven) {
    // Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4, and 3822.5 gives 3822 while
    // 7645.5 gives 7646. Values that are not ties, such as 2.4 and 2.6, round to the nearest whole
    // number.
    const std::pair<double, double> cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {0.5, 0},       {1.5, 2},
                                               {2.4, 2}, {2.6, 3}, {-0.5, -0}, {3822.5, 3822}, {7645.5, 7646}};
    for (auto [in, want] : cases) EXPECT_EQ(round_half_even(in), want) << in;
    // The result lies from 0 up to the divisor, unlike that of the built-in %, which would give -1
    // here. The encoder conversions can therefore step below zero and land at the top of the
    // range.
    EXPECT_EQ(floor_mod(-1LL, 65536LL), 65535);
    EXPECT_EQ(floor_mod(-0.5, 32768.0), 32767.5);
    // A whole floating-point number keeps its ".0", so it can be told from an integer in the
    // output.
    EXPECT_EQ(py_number(65536.0), "65536.0");
    EXPECT_EQ(py_number(0.25), "0.25");
}

TEST(ServoUpkeepTables, PresetsFollowTheJointsColumn) {
    const auto j1 = new_pid_preset(1), j2 = new_pid_preset(2), j5 = new_pid_preset(5), j6 = new_pid_preset(6);
    ASSERT_TRUE(j1 && j2 && j5 && j6);
    EXPECT_EQ(j1->size(), 30u);
    EXPECT_EQ(*j1, *j2);
    // Entries are pairs of register address and value. Joints 1 and 2 share one column, while
    // joint 3 has 300 instead of 200 at this same place.
    EXPECT_EQ(j1->at(3), (std::pair{0x1210, 200}));
    EXPECT_EQ(new_pid_preset(3)->at(3), (std::pair{0x1210, 300}));
    // The 60 W variant of joint 5 differs from joint 6's only in 0x110A.
    for (std::size_t i = 0; i < j5->size(); ++i)
        EXPECT_EQ(j5->at(i).second == j6->at(i).second, j5->at(i).first != 0x110A) << i;

    const auto o5 = old_pid_preset(5), o6 = old_pid_preset(6);
    ASSERT_TRUE(o5 && o6);
    EXPECT_EQ(o5->size(), 26u);
    // Register 0x1102 appears twice in the old preset, as the third entry and again as the last.
    // The entries must therefore stay an ordered list; a map would lose one of the two writes.
    EXPECT_EQ(o5->at(2).first, 0x1102);
    EXPECT_EQ(o5->back(), (std::pair{0x1102, 0}));
    EXPECT_EQ(o6->back(), (std::pair{0x1102, 1}));
    EXPECT_EQ(old_pid_preset(4)->at(22), (std::pair{0x1821, 1320}));
    // Joint numbers outside the table give an empty optional, so callers have to test the result
    // before using it.
    EXPECT_FALSE(new_pid_preset(7));
    EXPECT_FALSE(old_pid_preset(0));
}

TEST(ServoUpkeepTables, SavedRegisterRows) {
    // The address is written with four hex digits and the value in signed decimal. The parser
    // keeps the address as that text, so "0x0024" is also the key to look it up by.
    EXPECT_EQ(conf_row(3, 0x24, -5), "ID3,0x0024,-5\r\n");
    const auto regs = parse_conf_rows(
        "ID1,0x0024,10\r\n"
        "ID7,0x0024,70\r\n"  // no joint 7 map
        "ID2,0x0810\r\n"     // too short
        "ID2,,5\r\n"         // empty field
        "XY2,0x0810,5\r\n"   // not a joint row
        "ID1,0x0024,11\r\n"  // later rows win
        "\"ID6\",0x0819, 42 \r\n");
    // Joints count from 1 in the rows and from 0 in the result, so ID1 is found at index 0. The
    // second row for the same address has replaced 10 with 11.
    EXPECT_EQ(regs[0], (std::map<std::string, long long>{{"0x0024", 11}}));
    // Both ID2 rows are incomplete and are skipped without an error.
    EXPECT_TRUE(regs[1].empty());
    EXPECT_EQ(regs[5].at("0x0819"), 42);
    // Rows of the wrong shape are skipped, but a well-formed row whose value is not a whole number
    // throws.
    EXPECT_THROW(parse_conf_rows("ID1,0x0024,1.5\r\n"), std::invalid_argument);
}

class UpkeepOffline : public ::testing::Test {
protected:
    sim::test::TempDir dir_;
    std::istringstream in_;
    std::ostringstream out_, err_;
    DumpEnv env_{.in = in_, .out = out_, .err = err_, .sleep = [](double) {}, .workdir = dir_.path()};
    // Members are set up in the order they are declared, so the folder and the streams have to
    // come before env_, and env_ before up_. No address is given, so these tests work without a
    // connection.
    Ts_UpData up_{env_};
};

TEST_F(UpkeepOffline, EncoderConversionsAtTheEdges) {
    auto r = up_.old_to_new_encoder(0, 0);
    // The new scale has 32768 counts a turn and runs the other way: single = (1 - old / 65536) *
    // 32768. An old value of 0 therefore gives the full 32768, which is not wrapped to 0.
    EXPECT_EQ(r, (std::pair<double, double>{65535, 32768}));
    EXPECT_EQ(up_.out_single, 32768);
    EXPECT_NE(
        out_.str().find("old_single to  new_single\nold_mult:0 ---> new_mult:65535\nold_sing:0 ---> new_sing:32768\n"),
        std::string::npos)
        << out_.str();

    r = up_.new_to_old_encoder(0, 0);
    EXPECT_EQ(r, (std::pair<double, double>{65535, 65536}));
    // Inputs beyond one turn are reduced first.
    const auto small = up_.new_to_old_encoder(5, 100);
    // The turns are reduced by 65536 and the single value by 32768, so 65541 and 32868 become 5
    // and 100 and must give the same pair as the call above.
    EXPECT_EQ(up_.new_to_old_encoder(65536 + 5, 32768 + 100), small);
    EXPECT_EQ(up_.in_mult, 65541) << "the inputs are kept as given";
    // A fraction stays in the pair and out_single, and is printed rounded.
    r = up_.new_to_old_encoder(1, 3);  // (1 - 3/32768) * 65536 = 65530
    EXPECT_EQ(r.second, 65530);
    r = up_.old_to_new_encoder(0, 3);  // (1 - 3/65536) * 32768 = 32766.5 -> prints 32766
    EXPECT_EQ(r.second, 32766.5);
    // The pair carries 32766.5, while out_single equals 32766: the tie has gone to the even
    // neighbour.
    EXPECT_EQ(up_.out_single, 32766);
    EXPECT_EQ(up_.set_old_to_new_joint_zero(0, 5), (std::pair<double, double>{65535, 32766}));  // 32765.5 -> even
}

TEST_F(UpkeepOffline, JointZeroArithmetic) {
    struct Case {
        std::int64_t joint, mechanical;
        int f102;
        long long count;
    };
    // Mechanical single-turn 1 (high half) puts the joint two counts ahead.
    const Case cases[] = {
        {0, 0, 0, -3277},
        {0, 0, 1, -3277},
        {0, 65536, 0, -3279},
        {0, 65536, 1, -3275},
    };
    for (const auto& c : cases) {
        // The expected counts show what this setting does: with one mechanical count in the high
        // half, 0 lowers the result from -3277 to -3279 and 1 raises it to -3275. With a
        // mechanical value of 0 it makes no difference.
        up_.old_F102 = c.f102;
        // Empties the text of the case before, so that the search below cannot match old output.
        out_.str("");
        EXPECT_EQ(up_.set_new_to_old_joint_zero(c.joint, c.mechanical), c.count);
        // The signed count is split as a 32-bit pattern. For -3277 that is 0xFFFFF333, so the low
        // half prints as 62259 and the high half as 65535.
        const auto pattern = static_cast<std::uint32_t>(c.count);
        EXPECT_NE(
            out_.str().find(fmt::format("set: {}\nF819_L: {}\nF818_H: {}\n", c.count, pattern & 0xFFFF, pattern >> 16)),
            std::string::npos)
            << out_.str();
    }
}

TEST_F(UpkeepOffline, RecreateAndReadTheSavedFile) {
    // The text is written as given, with the ID7 row in it. That row only drops out when
    // get_csv_file() reads the file back, so no slot holds it afterwards.
    EXPECT_TRUE(up_.recreate_file("ID1,0x0024,7\r\nID7,0x0024,9\r\n"));
    EXPECT_EQ(up_.save_config_file(), std::filesystem::path(dir_.path()) / "conf" / "old_reg_conf.csv");
    up_.get_csv_file();
    EXPECT_EQ(up_.id_reg()[0].at("0x0024"), 7);
    for (std::size_t j = 1; j < 6; ++j) EXPECT_TRUE(up_.id_reg()[j].empty());
}

// --- against the simulator ----------------------------------------------------------------------

struct Written {
    int servo, addr;
    // Compared exactly by operator==, which works because the values these tests expect are small
    // whole numbers that a float holds without rounding.
    float value;
    bool operator==(const Written&) const = default;
};

class UpkeepSession : public ::testing::Test {
protected:
    void start(sim::ServoScenarios scenarios = {}) {
        auto o = test::sim_options();
        o.servo_scenarios = std::move(scenarios);
        sim_ = std::make_unique<sim::Simulator>(o);
        sim_->start();
        // The session options depend on the started simulator, and the object under test is built
        // from env_ only afterwards, so this order has to be kept.
        env_.options = test::session_options(*sim_);
        up_ = std::make_unique<Ts_UpData>(env_);
        up_->input_ip("127.0.0.1");
        up_->input_id(2);
        // Cleared last, so the log holds what the tested member sends and nothing from connecting
        // or from choosing servo 2.
        sim_->requests().clear();
    }
    // Decodes each write as servo, address high byte, address low byte and a four-byte float. The
    // payload 02 0A 14 00 00 88 41 is servo 2, register 0x0A14, value 17.
    std::vector<Written> writes(std::uint8_t reg) const {
        std::vector<Written> out;
        for (const auto& e : sim_->requests().entries_for(reg)) {
            float v = 0;
            std::memcpy(&v, e.payload.data() + 3, 4);  // little-endian single on this host
            out.push_back({e.payload.at(0), (e.payload.at(1) << 8) | e.payload.at(2), v});
        }
        return out;
    }
    // Returns the addresses only, in the order they were asked for; the servo number is left out.
    std::vector<int> reads(std::uint8_t reg) const {
        std::vector<int> out;
        for (const auto& e : sim_->requests().entries_for(reg)) out.push_back((e.payload.at(1) << 8) | e.payload.at(2));
        return out;
    }

    sim::test::TempDir dir_;
    std::istringstream in_;
    std::ostringstream out_, err_;
    std::vector<double> sleeps_;
    DumpEnv env_{.in = in_,
                 .out = out_,
                 .err = err_,
                 .sleep = [this](double s) { sleeps_.push_back(s); },
                 .workdir = dir_.path()};
    std::unique_ptr<sim::Simulator> sim_;
    std::unique_ptr<Ts_UpData> up_;
};

TEST_F(UpkeepSession, IndirectRegisterSequences) {
    start();
    sim_->model().write_servo_register(2, 0x0A15, 1234);
    EXPECT_EQ(up_->get_servo_mu_value(0x11), (std::pair<int, std::int64_t>{0, 1234}));
    // The index goes in first, then a 1 to the neighbouring register, and only then is the result
    // read. The order matters, so the log is compared as a list. The value 0x11 shows up as 17.
    EXPECT_EQ(writes(R::SERVO_W16B), (std::vector<Written>{{2, 0x0A14, 17}, {2, 0x0A13, 1}}));
    EXPECT_EQ(reads(R::SERVO_R16B), (std::vector<int>{0x0A15}));

    sim_->requests().clear();
    up_->get_servo_pvl_value(0x22);
    EXPECT_EQ(writes(R::SERVO_W16B), (std::vector<Written>{{2, 0x0A18, 34}, {2, 0x0A17, 1}}));
    EXPECT_EQ(reads(R::SERVO_R16B), (std::vector<int>{0x0A19}));

    sim_->requests().clear();
    EXPECT_EQ(up_->set_servo_mu_value(21, 59), 0);
    // Setting takes three writes: index, value, and then the 1, which comes last so that both are
    // in place before it.
    EXPECT_EQ(writes(R::SERVO_W16B), (std::vector<Written>{{2, 0x0A11, 21}, {2, 0x0A12, 59}, {2, 0x0A10, 1}}));

    sim_->requests().clear();
    EXPECT_EQ(up_->new_encoder_config(), 0);
    std::vector<Written> want{{2, 0x110B, 0}};
    // The configuration clears 0x110B and then repeats the three-write sequence for five pairs,
    // the first being 17 with 53. That makes 1 + 5 * 3 = 16 writes in a fixed order.
    const int regs[] = {17, 18, 21, 22, 30}, values[] = {53, 4, 59, 20, 0};
    for (int i = 0; i < 5; ++i)
        for (Written w :
             {Written{2, 0x0A11, float(regs[i])}, Written{2, 0x0A12, float(values[i])}, Written{2, 0x0A10, 1}})
            want.push_back(w);
    EXPECT_EQ(writes(R::SERVO_W16B), want);
}

TEST_F(UpkeepSession, SerialNumberTakesTheLowBytes) {
    start();
    const char* text = "ABC";
    // Each register carries one character in its low byte. The first one holds 0x4141, whose high
    // byte must be dropped, or the result would not be "ABC". The zero registers after the third
    // add nothing to the text.
    for (int i = 0; i < 16; ++i)
        sim_->model().write_servo_register(2, std::uint16_t(START_SN_ADDR + i), i < 3 ? (0x4100 | text[i]) : 0);
    EXPECT_EQ(up_->get_servo_sn(), (std::pair<int, std::string>{0, "ABC"}));
    EXPECT_EQ(up_->servo_sn(), "ABC");
    EXPECT_EQ(reads(R::SERVO_R16B).size(), 16u);
}

TEST_F(UpkeepSession, EncoderValueAndSavedParameters) {
    start();
    sim_->model().write_servo_register(2, 0x0306, 0);
    // One register holds both parts: turns in the high half and the single-turn count in the low
    // half. Here that is 7 * 65536 + 300 = 459052.
    sim_->model().write_servo_register(2, 0x0024, (7 << 16) | 300);
    const auto enc = up_->get_current_encoder_value();
    EXPECT_EQ(enc.code, 0);
    EXPECT_EQ(enc.multi, 7);
    EXPECT_EQ(enc.single, 300);
    // With 0 in 0x0306, the member writes a 1 there, and through the 32-bit write command, so the
    // 16-bit log would not show it.
    EXPECT_EQ(writes(R::SERVO_W32B), (std::vector<Written>{{2, 0x0306, 1}}));

    EXPECT_EQ(up_->get_old_param(), 0);
    std::ifstream f(up_->save_config_file(), std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    const auto regs = parse_conf_rows(text.str());
    std::vector<std::string> keys;
    for (const auto& [k, v] : regs[1]) keys.push_back(k);
    // The map sorts its keys as text, so this checks which seven registers were saved, not the
    // order of the rows in the file.
    EXPECT_EQ(keys, (std::vector<std::string>{"0x0024", "0x0025", "0x0102", "0x0810", "0x0811", "0x0818", "0x0819"}));
    EXPECT_EQ(regs[1].at("0x0810"), up_->arm()->get_servo_addr_16(2, 0x0810).second);
}

// A failed read ends the member with its code, and nothing is written after it.
TEST_F(UpkeepSession, FailedReadsWriteNothing) {
    // Both silent registers belong to servo 2, the one start() selects. Between them they break
    // each of the three members called below.
    start({.silent = {{2, 0x0306}, {2, 0x0C12}}});
    // Shortened because the test waits out several reads that get no answer.
    up_->arm()->set_timeout(0.2);
    const auto enc = up_->get_current_encoder_value();
    EXPECT_EQ(enc.code, VCONF::VobusState::ERR_TOUT);
    EXPECT_TRUE(writes(R::SERVO_W32B).empty());
    EXPECT_TRUE(writes(R::SERVO_W16B).empty());

    EXPECT_EQ(up_->get_old_param(), VCONF::VobusState::ERR_TOUT);
    // Either no file or an empty one is accepted. The size is asked for only if the file exists,
    // since file_size throws for a missing one.
    EXPECT_FALSE(std::filesystem::exists(up_->save_config_file()) &&
                 std::filesystem::file_size(up_->save_config_file()) > 0);

    const auto before = up_->servo_sn();
    EXPECT_EQ(up_->get_servo_sn().first, VCONF::VobusState::ERR_TOUT);
    // The serial number is replaced only after a complete read, so a failure leaves the earlier
    // one in place.
    EXPECT_EQ(up_->servo_sn(), before);
}

TEST_F(UpkeepSession, PidPresetsWriteTheJointsColumnAndRefuseJointSeven) {
    start();
    EXPECT_EQ(up_->set_old_pid(), 0);
    const auto w = writes(R::SERVO_W16B);
    const auto preset = *old_pid_preset(2);
    // An assertion, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(w.size(), preset.size());
    // Compares entry by entry in order, so the repeated 0x1102 must be written twice and at the
    // right moments.
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_EQ(w[i], (Written{2, preset[i].first, float(preset[i].second)}));

    sim_->requests().clear();
    up_->input_id(7);
    // Cleared again after the joint was chosen, so that the zero below counts only what
    // set_new_pid() sends before it throws.
    sim_->requests().clear();
    EXPECT_THROW(up_->set_new_pid(), std::invalid_argument);
    EXPECT_EQ(sim_->requests().total(), 0u);
}

}  // namespace
