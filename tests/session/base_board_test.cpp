// The base board and the tool-end board's information registers against
// the simulator: version, inertial data and tilt, serial number and
// identification data written and read back.

#include "session_fixture.hpp"

#include "vekta/robot/vekta.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

using namespace vekta;
using namespace vekta::test;
namespace R = VCONF::VobusReg;

namespace {

constexpr int BASE = 10;
constexpr int TOOL = 9;

class BaseBoardTest : public SessionTest {
protected:
    std::unique_ptr<Vekta> open_arm() {
        return std::make_unique<Vekta>("127.0.0.1", false, false, session_options(*sim_));
    }
    sim::BoardInfo& boards() { return sim_->buses().board_info(); }
    // Payloads of the 16-bit register writes in the order of the request log. The log keeps
    // growing, so tests clear it just before the calls they examine.
    std::vector<Bytes> writes16() const {
        std::vector<Bytes> out;
        for (const auto& e : sim_->requests().entries_for(R::TGPIO_W16B)) out.push_back(e.payload);
        return out;
    }
};

// Board id, register (big-endian), value as a little-endian single.
Bytes w16(int board, int reg, float value) {
    // Shifting the bits out fixes the byte order whatever the host uses: w16(9, 0x0606, 1) gives
    // 09 06 06 00 00 80 3F, since 1.0f is 0x3F800000. The 32-bit writes of the identification data
    // have the same layout and are checked with this helper as well.
    Bytes out = {std::uint8_t(board), std::uint8_t(reg >> 8), std::uint8_t(reg & 0xFF)};
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(bits >> (8 * i)));
    return out;
}

}  // namespace

TEST_F(BaseBoardTest, VersionMarksFailedPartsAndKeepsTheirCode) {
    auto arm = open_arm();
    EXPECT_EQ(arm->get_base_board_version(), (std::pair<int, std::string>{0, "2.1.7"}));
    boards().set_version(BASE, {1, 2, 3});
    // The three version parts sit in registers 0x0801 to 0x0803. One failed read stars its own
    // part and sets the code, while the others are still reported.
    boards().set_unreadable(BASE, 0x0802);
    const auto [code, text] = arm->get_base_board_version(BASE);
    EXPECT_EQ(text, "1.*.3");
    EXPECT_NE(code, 0);
    boards().set_unreadable(BASE, 0x0801);
    boards().set_unreadable(BASE, 0x0803);
    EXPECT_EQ(arm->get_base_board_version().second, "*.*.*");
}

TEST_F(BaseBoardTest, InertialDataSwitchesTheToolBoardSensorOnlyAroundItsReading) {
    auto arm = open_arm();
    boards().set_acceleration(BASE, {1.5f, -2.0f, 9.75f});
    sim_->requests().clear();
    const auto [code, acc] = arm->get_imu_data();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(acc, (std::array<double, 3>{1.5, -2.0, 9.75}));
    EXPECT_TRUE(writes16().empty()) << "the base board's sensor needs no switching";

    boards().set_acceleration(TOOL, {0.5f, 0.25f, -9.5f});
    sim_->requests().clear();
    const auto [tool_code, tool_acc] = arm->get_imu_data(TOOL);
    EXPECT_EQ(tool_code, 0);
    EXPECT_EQ(tool_acc, (std::array<double, 3>{0.5, 0.25, -9.5}));
    // On the tool-end board the sensor is on only for the three component reads: 1 goes to 0x0606
    // before them and 0 after.
    EXPECT_EQ(writes16(), (std::vector<Bytes>{w16(TOOL, 0x0606, 1), w16(TOOL, 0x0606, 0)}));
    EXPECT_EQ(sim_->requests().entries_for(R::TGPIO_R32B).size(), 3u);

    // One unreadable component spoils the whole reading, and {1, 1, 1} takes its place rather than
    // a mix of fresh and failed values.
    boards().set_unreadable(BASE, 0x0C02);
    EXPECT_EQ(arm->get_imu_data().second, (std::array<double, 3>{1, 1, 1}));
}

TEST_F(BaseBoardTest, TiltAngle) {
    struct Case {
        const char* name;
        std::array<float, 3> acc;
        double angle;
    };
    // The angle is 90 - atan(z / sqrt(x*x + y*y)) in degrees: {3, 4, 5} gives 90 - atan(5 / 5) =
    // 45, and z = -5 gives 90 + 45 = 135. A zero component is an exception: {0, 4, 5} would come
    // to about 38.7 but is reported as 0 with code 0.
    const Case cases[] = {
        {"45 degrees", {3, 4, 5}, 45.0},
        {"nearly level", {0.1f, 0.1f, 1000}, 90.0 - std::atan(1000 / std::sqrt(0.02)) * 180 / M_PI},
        {"upside down", {3, 4, -5}, 135.0},
        {"a zero component", {0, 4, 5}, 0.0},
    };
    auto arm = open_arm();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boards().set_acceleration(BASE, c.acc);
        sim_->requests().clear();
        const auto [code, angle] = arm->get_current_angle();
        EXPECT_EQ(code, 0);
        EXPECT_NEAR(angle, c.angle, 1e-4);
        EXPECT_EQ(writes16(), (std::vector<Bytes>{w16(BASE, 0x0606, 1)})) << "the sensor is switched on after";
    }
    boards().set_unreadable(BASE, 0x0C04);
    EXPECT_NE(arm->get_current_angle().first, 0);
    EXPECT_EQ(arm->get_current_angle().second, 0.0);
}

TEST_F(BaseBoardTest, SerialNumberWritesReadBack) {
    auto arm = open_arm();
    EXPECT_EQ(arm->get_sn(), (std::pair<int, std::string>{0, "VB1300A0000001"}));

    sim_->requests().clear();
    EXPECT_EQ(arm->write_sn("AB34567890123Z", TOOL), 0);
    const auto writes = writes16();
    ASSERT_EQ(writes.size(), 7u);
    // Fourteen characters go two to a register, the first in the low byte: 'A' + 256 * 'B' is 65 +
    // 16896 = 16961. Whole numbers of this size are exact in a float.
    EXPECT_EQ(writes[0], w16(TOOL, 0x1900, 'A' + 256 * 'B'));
    EXPECT_EQ(writes[6], w16(TOOL, 0x1906, '3' + 256 * 'Z'));
    EXPECT_EQ(arm->get_sn(TOOL), (std::pair<int, std::string>{0, "AB34567890123Z"}));
    EXPECT_EQ(arm->get_sn(BASE).second, "VB1300A0000001") << "the other board is untouched";

    sim_->requests().clear();
    EXPECT_EQ(arm->write_sn("1234567890123"), 0) << "13 characters are not a serial number";
    EXPECT_TRUE(writes16().empty());

    boards().set_unreadable(BASE, 0x0903);
    const auto [code, sn] = arm->get_sn();
    EXPECT_NE(code, 0);
    EXPECT_EQ(sn, "");
}

TEST_F(BaseBoardTest, IdentificationDataWritesReadBack) {
    auto arm = open_arm();
    // Joints may have fewer than six values, and only the given ones are written: 6 + 1 + 0 + 3 =
    // 10 requests.
    const IdenData idens = {{1.5, -2.25, 3.0, 0.125, 100.0, -0.5}, {7.0}, {}, {0, 0, 42.0}};
    EXPECT_EQ(arm->write_iden_to_base(idens), 0);
    const auto w32 = sim_->requests().entries_for(R::TGPIO_W32B);
    ASSERT_EQ(w32.size(), 10u);
    EXPECT_EQ(w32[0].payload, w16(BASE, 0x1D00, 1.5f));
    // A value's register is 0x1D00 + 12 * joint + 2 * index, so joint 3, value 2 is 0x1D00 + 40 =
    // 0x1D28.
    EXPECT_EQ(w32[6].payload, w16(BASE, 0x1D0C, 7.0f)) << "joint 1 starts 12 registers on";
    EXPECT_EQ(w32[9].payload, w16(BASE, 0x1D28, 42.0f)) << "joint 3, value 2";

    const auto [code, read] = arm->read_iden_from_base();
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 7u);
    for (const auto& joint : *read) EXPECT_EQ(joint.size(), 6u);
    EXPECT_EQ((*read)[0], (std::vector<double>{1.5, -2.25, 3.0, 0.125, 100.0, -0.5}));
    EXPECT_EQ((*read)[1][0], 7.0);
    EXPECT_EQ((*read)[3][2], 42.0);
    EXPECT_EQ((*read)[6][5], 0.0);

    // 0x0D0C is the first value of joint 1 on the read side; its failure discards the whole set,
    // so no partly filled data reaches the caller.
    boards().set_unreadable(BASE, 0x0D0C);
    const auto [failed, none] = arm->read_iden_from_base();
    EXPECT_NE(failed, 0);
    EXPECT_FALSE(none.has_value());
}

TEST_F(BaseBoardTest, ArgumentsAndGuards) {
    auto arm = open_arm();
    sim_->requests().clear();
    EXPECT_EQ(arm->write_iden_to_base(std::nullopt), 1);
    EXPECT_EQ(arm->write_iden_to_base(IdenData{}), 1);
    // Seven joints and six values are the limits, NaN is refused, and a board id must fit one
    // byte. The checks come before any sending, as the empty request log confirms.
    EXPECT_THROW(arm->write_iden_to_base(IdenData(8, {1.0})), std::invalid_argument);
    EXPECT_THROW(arm->write_iden_to_base(IdenData{{1, 2, 3, 4, 5, 6, 7}}), std::invalid_argument);
    EXPECT_THROW(arm->write_iden_to_base(IdenData{{1, NAN}}), std::invalid_argument);
    EXPECT_THROW(arm->get_base_board_version(256), std::invalid_argument);
    EXPECT_THROW(arm->get_sn(-1), std::invalid_argument);
    EXPECT_TRUE(sim_->requests().entries_for(R::TGPIO_W32B).empty());
    EXPECT_TRUE(sim_->requests().entries_for(R::TGPIO_R16B).empty());

    arm->disconnect();
    EXPECT_EQ(arm->get_base_board_version().first, APIState::NOT_CONNECTED);
    // Without a connection the data part is the same {1, 1, 1} as after a failed read, so callers
    // have to look at the code.
    EXPECT_EQ(arm->get_imu_data(), (std::pair<int, std::array<double, 3>>{APIState::NOT_CONNECTED, {1, 1, 1}}));
    EXPECT_EQ(arm->write_sn("AB34567890123Z"), APIState::NOT_CONNECTED);
    EXPECT_EQ(arm->read_iden_from_base().first, APIState::NOT_CONNECTED);
}
