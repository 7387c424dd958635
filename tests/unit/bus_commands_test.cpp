/*
 * Checks the byte-level contract of the bus commands against a loopback controller. Each test
 * starts a FakeController, usually with a script that maps a request to an answer, opens a
 * FakeChannel on its port, calls a VobusCmd method through ch.cmd, and then compares the recorded
 * requests or the decoded result. Table-driven suites cover outgoing payloads, refused arguments
 * and Modbus values, while single tests cover replies with richer layouts, baud changes and failed
 * writes. Expected bytes are built by local encoders, so an encoding error in the library cannot
 * cancel itself out. Data captured by reference in a script is declared before the controller that
 * uses it.
 */
#include "fake_controller.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <functional>
#include <string>

using namespace vekta;
using vekta::test::Answer;
using vekta::test::FakeChannel;
using vekta::test::FakeController;
using vekta::test::Request;
namespace R = VCONF::VobusReg;

namespace {

// Independent encoders for the expected frames.
Bytes f32(std::initializer_list<double> values) {
    // Narrows each value to a single and emits its bit pattern low byte first. For example, 1.0 is
    // 0x3F800000 and becomes 00 00 80 3F. Board addresses and 16-bit fields in the same payloads
    // are big-endian, so the two orders must not be mixed up.
    Bytes out;
    for (double v : values) {
        const auto u = std::bit_cast<std::uint32_t>(static_cast<float>(v));
        for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(u >> shift));
    }
    return out;
}
// Joins the parts in the order given, which lets a case write its header bytes as a plain list and
// follow them with f32 blocks.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The conversion to unsigned comes first, so a negative value shifts out as two's complement: -2
// gives FF FF FF FE.
Bytes be32(std::int32_t v) {
    const auto u = std::uint32_t(v);
    return {std::uint8_t(u >> 24), std::uint8_t(u >> 16), std::uint8_t(u >> 8), std::uint8_t(u)};
}

// All three values are exact in single precision, so byte comparison is not affected by rounding.
// The list also serves as a too-short argument where six values are required.
const std::vector<double> XYZ = {100, -200.5, 300};
const std::vector<double> SIX = {1, 2, 3, 4, 5, 6};
// The pattern reads differently backwards, so flags sent in reverse order would fail the
// comparison.
const std::vector<int> AXES = {1, 0, 1, 0, 0, 1};

using Call = std::function<void(VobusCmd&)>;

// Builds an answer with state byte 0. The optional matters to the scripts: an empty one makes the
// controller stay silent, as the timeout test uses.
std::optional<Answer> ok(Bytes payload = {}) { return Answer{0, std::move(payload)}; }

// Reads the reply through its own size and index operator, so the status code is part of the list.
// Converting to double lets replies of different element types be compared with one kind of
// vector.
template <class T>
std::vector<double> as_list(const ReplyList<T>& r) {
    std::vector<double> out;
    for (std::size_t i = 0; i < r.size(); ++i) out.push_back(r[i]);
    return out;
}

}  // namespace

// --- request payloads ----------------------------------------------------------------------

struct BusPayloadCase {
    // Also becomes the test name suffix, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // Runs exactly one command; the test fails if the call produces more or fewer requests.
    Call call;
    int reg;
    // Holds the bytes after the register number, without any frame header.
    Bytes payload;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name on failure; without
// it the parameter would be dumped as raw bytes.
void PrintTo(const BusPayloadCase& c, std::ostream* os) { *os << c.name; }

class BusRequestPayload : public ::testing::TestWithParam<BusPayloadCase> {};

// Compares the whole payload, so a missing, extra or reordered byte fails as well as a wrong one.
// The command's return value is ignored here, since decoding is tested further down.
TEST_P(BusRequestPayload, SendsTheRegisterAndExactPayload) {
    const auto& c = GetParam();
    FakeController ctl;
    FakeChannel ch(ctl.port());
    c.call(ch.cmd);
    const auto reqs = ctl.requests();
    // Must be an ASSERT, because the next lines index the first request and would read an empty
    // vector if nothing had been sent.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].reg, c.reg);
    EXPECT_EQ(reqs[0].payload, c.payload) << "payload size " << reqs[0].payload.size();
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, BusRequestPayload,
    ::testing::Values(
        // Tool-end board registers: bid, address big-endian, value as a single.
        BusPayloadCase{"tgpio_addr_w16", [](VobusCmd& c) { c.tgpio_addr_w16(0x0A15, 0x0101); }, 127,
                    cat({{9, 0x0A, 0x15}, f32({257})})},
        BusPayloadCase{"tgpio_addr_r16_other_board", [](VobusCmd& c) { c.tgpio_addr_r16(0x0801, 10); }, 128,
                    {10, 0x08, 0x01}},
        BusPayloadCase{"tgpio_addr_w32", [](VobusCmd& c) { c.tgpio_addr_w32(0x0700, -5); }, 129,
                    cat({{9, 0x07, 0x00}, f32({-5})})},
        BusPayloadCase{"tgpio_addr_r32", [](VobusCmd& c) { c.tgpio_addr_r32(0x0702); }, 130, {9, 0x07, 0x02}},
        BusPayloadCase{"gripper_set_en", [](VobusCmd& c) { c.gripper_set_en(1); }, 127,
                    cat({{8, 0x01, 0x00}, f32({1})})},
        BusPayloadCase{"gripper_set_mode", [](VobusCmd& c) { c.gripper_set_mode(0); }, 127,
                    cat({{8, 0x01, 0x01}, f32({0})})},
        BusPayloadCase{"gripper_set_zero", [](VobusCmd& c) { c.gripper_set_zero(); }, 127,
                    cat({{8, 0x08, 0x17}, f32({1})})},
        BusPayloadCase{"gripper_get_pos", [](VobusCmd& c) { c.gripper_get_pos(); }, 130, {8, 0x07, 0x02}},
        BusPayloadCase{"gripper_set_pos", [](VobusCmd& c) { c.gripper_set_pos(850); }, 129,
                    cat({{8, 0x07, 0x00}, f32({850})})},
        BusPayloadCase{"gripper_set_posspd", [](VobusCmd& c) { c.gripper_set_posspd(1500); }, 127,
                    cat({{8, 0x03, 0x03}, f32({1500})})},
        BusPayloadCase{"gripper_clean_err", [](VobusCmd& c) { c.gripper_clean_err(); }, 127,
                    cat({{8, 0x01, 0x09}, f32({1})})},
        BusPayloadCase{"gripper_get_errcode", [](VobusCmd& c) { c.gripper_get_errcode(); }, 125, {}},
        // Tool IO.
        BusPayloadCase{"tgpio_get_digital", [](VobusCmd& c) { c.tgpio_get_digital(); }, 128, {9, 0x0A, 0x14}},
        BusPayloadCase{"tgpio_set_digital_1_on", [](VobusCmd& c) { c.tgpio_set_digital(1, true); }, 127,
                    cat({{9, 0x0A, 0x15}, f32({0x0101})})},
        BusPayloadCase{"tgpio_set_digital_2_on", [](VobusCmd& c) { c.tgpio_set_digital(2, true); }, 127,
                    cat({{9, 0x0A, 0x15}, f32({0x0202})})},
        BusPayloadCase{"tgpio_set_digital_2_off", [](VobusCmd& c) { c.tgpio_set_digital(2, false); }, 127,
                    cat({{9, 0x0A, 0x15}, f32({0x0200})})},
        BusPayloadCase{"tgpio_get_analog2", [](VobusCmd& c) { c.tgpio_get_analog2(); }, 128, {9, 0x0A, 0x17}},
        BusPayloadCase{"set_modbus_timeout", [](VobusCmd& c) { c.set_modbus_timeout(500); }, 123, {0x01, 0xF4}},
        BusPayloadCase{"set_modbus_timeout_transparent", [](VobusCmd& c) { c.set_modbus_timeout(20, true); }, 240,
                    {0x00, 0x14}},
        // Modbus pass-through: host id, then the request without CRC.
        BusPayloadCase{"tgpio_set_modbus_plain",
                    [](VobusCmd& c) { c.tgpio_set_modbus(std::vector<int>{9, 3, 0x07, 0xD0, 0, 1}, 6); }, 124,
                    {9, 9, 3, 0x07, 0xD0, 0, 1}},
        BusPayloadCase{"tgpio_set_modbus_len_cuts",
                    [](VobusCmd& c) { c.tgpio_set_modbus(std::vector<int>{1, 3, 0, 0, 0, 2, 99}, 6, 11); }, 124,
                    {11, 1, 3, 0, 0, 0, 2}},
        BusPayloadCase{"tgpio_set_modbus_transparent",
                    [](VobusCmd& c) { c.tgpio_set_modbus(std::vector<int>{9, 6, 0, 1, 0, 5}, 6, 9, 0, true); }, 241,
                    {9, 9, 6, 0, 1, 0, 5}},
        BusPayloadCase{"gripper_modbus_r16s", [](VobusCmd& c) { c.gripper_modbus_r16s(0x0702, 2); }, 124,
                    {9, 8, 3, 0x07, 0x02, 0, 2}},
        BusPayloadCase{"gripper_modbus_w16s",
                    [](VobusCmd& c) { c.gripper_modbus_w16s(0x0100, std::vector<int>{0, 1, 2, 3}, 2); }, 124,
                    {9, 8, 16, 0x01, 0x00, 0, 2, 4, 0, 1, 2, 3}},
        BusPayloadCase{"gripper_modbus_set_en", [](VobusCmd& c) { c.gripper_modbus_set_en(1); }, 124,
                    {9, 8, 16, 0x01, 0x00, 0, 1, 2, 0, 1}},
        BusPayloadCase{"gripper_modbus_set_posspd", [](VobusCmd& c) { c.gripper_modbus_set_posspd(1500); }, 124,
                    {9, 8, 16, 0x03, 0x03, 0, 1, 2, 0x05, 0xDC}},
        BusPayloadCase{"gripper_modbus_set_zero", [](VobusCmd& c) { c.gripper_modbus_set_zero(); }, 124,
                    {9, 8, 16, 0x08, 0x17, 0, 1, 2, 0, 1}},
        BusPayloadCase{"gripper_modbus_set_pos_negative", [](VobusCmd& c) { c.gripper_modbus_set_pos(-2); }, 124,
                    {9, 8, 16, 0x07, 0x00, 0, 2, 4, 0xFF, 0xFF, 0xFF, 0xFE}},
        BusPayloadCase{"gripper_modbus_get_errcode", [](VobusCmd& c) { c.gripper_modbus_get_errcode(); }, 124,
                    {9, 8, 3, 0x00, 0x0F, 0, 1}},
        BusPayloadCase{"track_modbus_r16s", [](VobusCmd& c) { c.track_modbus_r16s(0x0A20, 3); }, 124,
                    {11, 1, 3, 0x0A, 0x20, 0, 3}},
        BusPayloadCase{"track_modbus_r16s_input_registers", [](VobusCmd& c) { c.track_modbus_r16s(0x0A20, 3, 4); },
                    124, {11, 1, 4, 0x0A, 0x20, 0, 3}},
        BusPayloadCase{"track_modbus_w16s",
                    [](VobusCmd& c) { c.track_modbus_w16s(0x0100, std::vector<int>{0, 1}, 1); }, 124,
                    {11, 1, 16, 0x01, 0x00, 0, 1, 2, 0, 1}},
        // Controller IO module.
        BusPayloadCase{"cgpio_get_auxdigit", [](VobusCmd& c) { c.cgpio_get_auxdigit(); }, 131, {}},
        BusPayloadCase{"cgpio_get_analog2", [](VobusCmd& c) { c.cgpio_get_analog2(); }, 133, {}},
        BusPayloadCase{"cgpio_set_auxdigit_3_on", [](VobusCmd& c) { c.cgpio_set_auxdigit(3, true); }, 134,
                    {0x08, 0x08}},
        BusPayloadCase{"cgpio_set_auxdigit_0_off", [](VobusCmd& c) { c.cgpio_set_auxdigit(0, false); }, 134,
                    {0x01, 0x00}},
        BusPayloadCase{"cgpio_set_auxdigit_9_on_two_words", [](VobusCmd& c) { c.cgpio_set_auxdigit(9, true); }, 134,
                    {0x00, 0x00, 0x02, 0x02}},
        BusPayloadCase{"cgpio_set_auxdigit_15_off", [](VobusCmd& c) { c.cgpio_set_auxdigit(15, false); }, 134,
                    {0x00, 0x00, 0x80, 0x00}},
        // 5 V of 10 V full scale: int(2047.5) = 2047.
        BusPayloadCase{"cgpio_set_analog1", [](VobusCmd& c) { c.cgpio_set_analog1(5.0); }, 135, {0x07, 0xFF}},
        BusPayloadCase{"cgpio_set_analog2_full", [](VobusCmd& c) { c.cgpio_set_analog2(10.0); }, 136, {0x0F, 0xFF}},
        BusPayloadCase{"cgpio_set_infun", [](VobusCmd& c) { c.cgpio_set_infun(3, 11); }, 137, {3, 11}},
        BusPayloadCase{"cgpio_set_outfun", [](VobusCmd& c) { c.cgpio_set_outfun(12, 255); }, 138, {12, 255}},
        BusPayloadCase{"cgpio_get_state", [](VobusCmd& c) { c.cgpio_get_state(); }, 139, {}},
        BusPayloadCase{"cgpio_delay_set_digital", [](VobusCmd& c) { c.cgpio_delay_set_digital(4, true, 1.5); }, 142,
                    cat({{4, 1}, f32({1.5})})},
        BusPayloadCase{"tgpio_delay_set_digital", [](VobusCmd& c) { c.tgpio_delay_set_digital(1, false, 0.25); },
                    143, cat({{1, 0}, f32({0.25})})},
        BusPayloadCase{"cgpio_position_set_digital",
                    [](VobusCmd& c) { c.cgpio_position_set_digital(2, true, XYZ, 5); }, 144,
                    cat({{2, 1}, f32({100, -200.5, 300, 5})})},
        BusPayloadCase{"tgpio_position_set_digital",
                    [](VobusCmd& c) { c.tgpio_position_set_digital(0, false, XYZ, 0.5); }, 145,
                    cat({{0, 0}, f32({100, -200.5, 300, 0.5})})},
        BusPayloadCase{"config_io_stop_reset", [](VobusCmd& c) { c.config_io_stop_reset(1, true); }, 146, {1, 1}},
        BusPayloadCase{"cgpio_position_set_analog",
                    [](VobusCmd& c) { c.cgpio_position_set_analog(1, 2.5, XYZ, 3); }, 147,
                    cat({{1, 0x03, 0xFF}, f32({100, -200.5, 300, 3})})},
        // Force-torque sensor and force/impedance control.
        BusPayloadCase{"ft_sensor_get_data", [](VobusCmd& c) { c.ft_sensor_get_data(); }, 200, {}},
        BusPayloadCase{"ft_sensor_get_data_old", [](VobusCmd& c) { c.ft_sensor_get_data(false); }, 150, {}},
        BusPayloadCase{"ft_sensor_enable", [](VobusCmd& c) { c.ft_sensor_enable(1); }, 201, {1}},
        BusPayloadCase{"ft_sensor_app_set", [](VobusCmd& c) { c.ft_sensor_app_set(2); }, 202, {2}},
        BusPayloadCase{"ft_sensor_app_get", [](VobusCmd& c) { c.ft_sensor_app_get(); }, 203, {}},
        BusPayloadCase{"ft_sensor_iden_load", [](VobusCmd& c) { c.ft_sensor_iden_load(); }, 204, {0}},
        BusPayloadCase{"ft_sensor_cali_load",
                    [](VobusCmd& c) { c.ft_sensor_cali_load(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}); },
                    205, f32({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
        BusPayloadCase{"ft_sensor_set_zero", [](VobusCmd& c) { c.ft_sensor_set_zero(); }, 206, {}},
        BusPayloadCase{"set_impedance", [](VobusCmd& c) { c.set_impedance(1, AXES, SIX, SIX, SIX); }, 207,
                    cat({{1, 1, 0, 1, 0, 0, 1}, f32({1, 2, 3, 4, 5, 6}), f32({1, 2, 3, 4, 5, 6}),
                         f32({1, 2, 3, 4, 5, 6})})},
        BusPayloadCase{"set_force_control_pid",
                    [](VobusCmd& c) {
                        // Four groups of six are sent in argument order. Each group has different
                        // values, so swapping two of them would change the payload.
                        c.set_force_control_pid(SIX, std::vector<double>(6, 0.5), std::vector<double>(6, 0),
                                                std::vector<double>(6, 100));
                    },
                    208,
                    cat({f32({1, 2, 3, 4, 5, 6}), f32({0.5, 0.5, 0.5, 0.5, 0.5, 0.5}), f32({0, 0, 0, 0, 0, 0}),
                         f32({100, 100, 100, 100, 100, 100})})},
        BusPayloadCase{"config_force_control",
                    [](VobusCmd& c) { c.config_force_control(0, AXES, SIX, std::vector<double>(6, 9)); }, 209,
                    cat({{0, 1, 0, 1, 0, 0, 1}, f32({1, 2, 3, 4, 5, 6}), f32({9, 9, 9, 9, 9, 9})})},
        BusPayloadCase{"set_impedance_mbk", [](VobusCmd& c) { c.set_impedance_mbk(SIX, SIX, SIX); }, 210,
                    cat({f32({1, 2, 3, 4, 5, 6}), f32({1, 2, 3, 4, 5, 6}), f32({1, 2, 3, 4, 5, 6})})},
        BusPayloadCase{"set_impedance_config", [](VobusCmd& c) { c.set_impedance_config(1, AXES); }, 211,
                    {1, 1, 0, 1, 0, 0, 1}},
        BusPayloadCase{"ft_sensor_get_config", [](VobusCmd& c) { c.ft_sensor_get_config(); }, 212, {}},
        BusPayloadCase{"ft_sensor_get_error_reads_servo_register", [](VobusCmd& c) { c.ft_sensor_get_error(); }, 102,
                    {8, 0x00, 0x10}}),
    [](const ::testing::TestParamInfo<BusPayloadCase>& p) { return std::string(p.param.name); });

// --- argument errors: nothing is sent ---------------------------------------------------------

struct BusRefusalCase {
    const char* name;
    Call call;
};
void PrintTo(const BusRefusalCase& c, std::ostream* os) { *os << c.name; }

// Each case passes one bad argument, and the command has to reject it before anything reaches the
// wire.
class BusArgumentError : public ::testing::TestWithParam<BusRefusalCase> {};

// Checking the exception alone would not be enough: a command could send its frame and throw
// afterwards, so the controller must also have recorded no request.
TEST_P(BusArgumentError, ThrowsBeforeSending) {
    FakeController ctl;
    FakeChannel ch(ctl.port());
    EXPECT_THROW(GetParam().call(ch.cmd), std::invalid_argument);
    EXPECT_TRUE(ctl.requests().empty());
}

// Non-finite doubles still convert to well-formed singles, so nothing but an explicit check in the
// command keeps them out of a frame.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Many cases sit just past a limit: 256 for a byte, 0x10000 for an address, 16 for a controller
// line whose range is 0 to 15. Others give a list that is too short, or put a non-finite number
// where a finite one is needed.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, BusArgumentError,
    ::testing::Values(
        BusRefusalCase{"board_id_not_a_byte", [](VobusCmd& c) { c.tgpio_addr_r16(0x0A14, 256); }},
        BusRefusalCase{"address_above_16_bits", [](VobusCmd& c) { c.tgpio_addr_w16(0x10000, 1); }},
        BusRefusalCase{"register_value_nan", [](VobusCmd& c) { c.tgpio_addr_w32(0x0700, NaN); }},
        BusRefusalCase{"modbus_byte_out_of_range",
                       [](VobusCmd& c) {
                           // The bad value is in the middle of the request, so checking only the
                           // first byte would miss it.
                           c.tgpio_set_modbus(std::vector<int>{9, 3, 0, 300, 0, 1}, 6);
                       }},
        BusRefusalCase{"modbus_negative_byte",
                       [](VobusCmd& c) {
                           // A plain cast to a byte would turn -1 into 0xFF and send it, hence the
                           // need for a lower bound too.
                           c.tgpio_set_modbus(std::vector<int>{9, -1, 0, 0, 0, 1}, 6);
                       }},
        BusRefusalCase{"modbus_shorter_than_len_t",
                       [](VobusCmd& c) {
                           // The length says six bytes but the list holds four. A longer list is
                           // accepted and cut to the length, as the payload table shows.
                           c.tgpio_set_modbus(std::vector<int>{9, 3, 0, 0}, 6);
                       }},
        BusRefusalCase{"modbus_host_not_a_byte",
                       [](VobusCmd& c) {
                           // The host id is sent as the single byte in front of the request, so
                           // 300 cannot be represented.
                           c.tgpio_set_modbus(std::vector<int>{9, 3, 0, 0, 0, 1}, 6, 300);
                       }},
        BusRefusalCase{"modbus_limit_not_finite",
                       [](VobusCmd& c) {
                           // The fifth argument must be finite even though the transparent request
                           // in the payload table carries no bytes for it.
                           c.tgpio_set_modbus(std::vector<int>{9, 3, 0, 0, 0, 1}, 6, 9, Inf);
                       }},
        BusRefusalCase{"gripper_w16s_short_values",
                       [](VobusCmd& c) {
                           // Two registers take four data bytes, high and low for each, and only
                           // three are supplied.
                           c.gripper_modbus_w16s(0x0100, std::vector<int>{0, 1, 2}, 2);
                       }},
        BusRefusalCase{"gripper_r16s_no_registers", [](VobusCmd& c) { c.gripper_modbus_r16s(0x0100, 0); }},
        BusRefusalCase{"track_fcode_not_a_byte", [](VobusCmd& c) { c.track_modbus_r16s(0x0100, 1, 256); }},
        BusRefusalCase{"cgpio_line_16", [](VobusCmd& c) { c.cgpio_set_auxdigit(16, true); }},
        BusRefusalCase{"cgpio_line_negative", [](VobusCmd& c) { c.cgpio_set_auxdigit(-1, true); }},
        BusRefusalCase{"cgpio_analog_nan", [](VobusCmd& c) { c.cgpio_set_analog1(NaN); }},
        BusRefusalCase{"io_function_not_a_byte", [](VobusCmd& c) { c.cgpio_set_infun(1, 256); }},
        BusRefusalCase{"delay_not_finite", [](VobusCmd& c) { c.cgpio_delay_set_digital(1, true, Inf); }},
        BusRefusalCase{"position_short_xyz",
                       [](VobusCmd& c) {
                           // A position needs three coordinates; with two, the single-precision
                           // block would come out four bytes short.
                           c.tgpio_position_set_digital(0, true, std::vector<double>{1, 2}, 1);
                       }},
        BusRefusalCase{"position_ionum_not_a_byte",
                       [](VobusCmd& c) { c.cgpio_position_set_digital(256, true, XYZ, 1); }},
        BusRefusalCase{"analog_position_volts_nan", [](VobusCmd& c) { c.cgpio_position_set_analog(1, NaN, XYZ, 1); }},
        BusRefusalCase{"impedance_short_axes",
                       [](VobusCmd& c) {
                           // Six axis flags are required, and the three valid lists after them do
                           // not make up for the missing ones.
                           c.set_impedance(0, std::vector<int>{1, 1}, SIX, SIX, SIX);
                       }},
        BusRefusalCase{"impedance_axis_flag_not_a_byte",
                       [](VobusCmd& c) {
                           // The list has the right length, so this reaches the range check, and
                           // it fails only on the last flag.
                           c.set_impedance_config(0, std::vector<int>{1, 1, 1, 1, 1, 999});
                       }},
        BusRefusalCase{"mbk_short_k", [](VobusCmd& c) { c.set_impedance_mbk(SIX, XYZ, SIX); }},
        BusRefusalCase{"pid_inf",
                       [](VobusCmd& c) {
                           // Only the last of the 24 numbers is bad, so every list has to be
                           // checked through to its end.
                           c.set_force_control_pid(SIX, SIX, SIX, std::vector<double>{1, 2, 3, 4, 5, Inf});
                       }},
        BusRefusalCase{"cali_load_nine_values",
                       [](VobusCmd& c) {
                           // One value short of the ten that the command sends.
                           c.ft_sensor_cali_load(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9});
                       }}),
    [](const ::testing::TestParamInfo<BusRefusalCase>& p) { return std::string(p.param.name); });

// The valid outputs are 1 and 2, so 0 and 3 test both sides of the range. Unlike a bad controller
// line, which throws, this is reported through the result: -1 as the code and -1 as the value.
TEST(ToolIo, UnknownOutputNumberSendsNothing) {
    FakeController ctl;
    FakeChannel ch(ctl.port());
    EXPECT_EQ(as_list(ch.cmd.tgpio_set_digital(3, true)), (std::vector<double>{-1, -1}));
    EXPECT_EQ(as_list(ch.cmd.tgpio_set_digital(0, true)), (std::vector<double>{-1, -1}));
    EXPECT_TRUE(ctl.requests().empty());
}

// --- reply decoding ---------------------------------------------------------------------------

TEST(ToolIo, DecodesInputBitsAndAnalogVolts) {
    // The script tells the three reads apart by address, since all of them use the same register.
    // Counts map to volts as count / 4095 * 3.3, so 4095 is 3.3 V and 1365, a third of full scale,
    // is 1.1 V.
    FakeController ctl([](const Request& r) {
        // Byte 0 of the payload is the board id, so the big-endian address starts at offset 1.
        const int addr = bytes_to_u16(r.payload.data() + 1);
        if (addr == 0x0A14) return ok(be32(0x06));  // input 1 low, input 2 high, bit 2 ignored
        if (addr == 0x0A16) return ok(be32(4095));
        return ok(be32(1365));
    });
    FakeChannel ch(ctl.port());
    // 0x06 is binary 110: bit 0 is input 1 and reads 0, bit 1 is input 2 and reads 1.
    EXPECT_EQ(ch.cmd.tgpio_get_digital(), (ReplyList<int>{0, {0, 1}}));
    const auto a1 = ch.cmd.tgpio_get_analog1();
    EXPECT_EQ(a1.code, 0);
    EXPECT_DOUBLE_EQ(a1.values.at(0), 3.3);
    EXPECT_NEAR(ch.cmd.tgpio_get_analog2().values.at(0), 1.1, 1e-9);
}

// The same four bytes are read in several ways. The default layouts give -2, while BigUnsigned
// gives 4294967294, so the value type of the reply must hold more than a signed 32-bit range.
TEST(BoardRegisters, ReadDecodesByLayout) {
    FakeController ctl([](const Request&) { return ok({0xFF, 0xFF, 0xFF, 0xFE}); });
    FakeChannel ch(ctl.port());
    EXPECT_EQ(ch.cmd.tgpio_addr_r16(0x0A0B), (RegisterReply{0, {-2}}));
    EXPECT_EQ(ch.cmd.tgpio_addr_r32(0x0A0B, 9, Num32Layout::BigUnsigned), (RegisterReply{0, {0xFFFFFFFE}}));
    EXPECT_EQ(ch.cmd.gripper_addr_r32(0x0702), (RegisterReply{0, {-2}}));
}

struct ModbusValueCase {
    const char* name;
    int state;  // the reply's state byte
    // A normal reply holds the host id, the device id, the function code, a byte count and then
    // the data, high byte first.
    Bytes payload;
    std::function<RegisterReply(VobusCmd&)> call;
    // The translated code comes first, then the value; the value is 0 when the reply could not be
    // used.
    RegisterReply expected;
};
void PrintTo(const ModbusValueCase& c, std::ostream* os) { *os << c.name; }

// Runs one Modbus read per case against a controller that gives the same scripted answer to any
// request.
class GripperModbusValue : public ::testing::TestWithParam<ModbusValueCase> {};

// The script holds the case by reference, which works because GoogleTest keeps the parameter alive
// for the whole test.
TEST_P(GripperModbusValue, TakesTheValueOnlyFromAReplyOfTheRightLength) {
    const auto& c = GetParam();
    FakeController ctl([&](const Request&) { return std::optional<Answer>(Answer{c.state, c.payload}); });
    FakeChannel ch(ctl.port());
    EXPECT_EQ(c.call(ch.cmd), c.expected);
}

// A position read expects four data bytes, eight in all; the error code read below expects two
// data bytes, six in all. The length check in the cases depends on this difference.
const auto GET_POS = [](VobusCmd& c) { return c.gripper_modbus_get_pos(); };
const auto GET_ERR = [](VobusCmd& c) { return c.gripper_modbus_get_errcode(); };

// FF FF FF 9C decodes to -100. State 0x20 gives code 2 but the value is kept, so a warning does
// not lose data. Seven or nine bytes instead of eight give code 4 and value 0. If the state
// already reports an error, that code wins over the length: 0x40 with two bytes gives 1, not 4. An
// exception reply has four bytes where six are expected, so it also ends as code 4.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, GripperModbusValue,
    ::testing::Values(
        ModbusValueCase{"position_256", 0, {9, 8, 3, 4, 0, 0, 1, 0}, GET_POS, {0, {256}}},
        ModbusValueCase{"position_negative", 0, {9, 8, 3, 4, 0xFF, 0xFF, 0xFF, 0x9C}, GET_POS, {0, {-100}}},
        ModbusValueCase{"position_with_warning", 0x20, {9, 8, 3, 4, 0, 0, 0, 7}, GET_POS, {2, {7}}},
        ModbusValueCase{"position_short_reply_is_length_error", 0, {9, 8, 3, 4, 0, 0, 1}, GET_POS, {4, {0}}},
        ModbusValueCase{"position_long_reply_is_length_error", 0, {9, 8, 3, 4, 0, 0, 1, 0, 0}, GET_POS, {4, {0}}},
        ModbusValueCase{"position_short_with_error_keeps_code", 0x40, {9, 8}, GET_POS, {1, {0}}},
        ModbusValueCase{"errcode", 0, {9, 8, 3, 2, 0x01, 0x02}, GET_ERR, {0, {0x0102}}},
        ModbusValueCase{"errcode_exception_reply", 0, {9, 8, 0x83, 2}, GET_ERR, {4, {0}}},
        ModbusValueCase{"refused_command", 0x08, {}, GET_ERR, {10, {0}}}),
    [](const ::testing::TestParamInfo<ModbusValueCase>& p) { return std::string(p.param.name); });

// The reply is handed back undecoded, including the host id in front, so a caller looking for the
// Modbus data has to skip that byte.
TEST(ModbusPassThrough, ReturnsEveryReplyByteAfterTheCode) {
    FakeController ctl([](const Request&) { return ok({9, 9, 3, 2, 0x12, 0x34}); });
    FakeChannel ch(ctl.port());
    EXPECT_EQ(ch.cmd.tgpio_set_modbus(std::vector<int>{9, 3, 0, 0, 0, 1}, 6), (RawReply{0, {9, 9, 3, 2, 0x12, 0x34}}));
}

// The transparent request goes out on 241 and its reply is awaited under 124.
TEST(ModbusPassThrough, TransparentReplyIsAwaitedUnder124) {
    // Echoes the request's number and protocol, leaving the register as the only thing that varies
    // between the two runs. The inner lambda copies reg because it outlives this call. The
    // controller is returned as a temporary, so it is built directly in the caller's variable and
    // is not moved.
    const auto answer_under = [](int reg) {
        return FakeController(FakeController::RawScript([reg](vekta::test::LoopbackPeer& p, const Request& r) {
            p.send(vekta::test::reply_frame(r.number, r.prot, reg, 0, Bytes{9, 9, 6, 0, 1, 0, 5}));
        }));
    };
    FakeController echo124 = answer_under(124);
    FakeChannel ch(echo124.port());
    EXPECT_EQ(ch.cmd.tgpio_set_modbus(std::vector<int>{9, 6, 0, 1, 0, 5}, 6, 9, 0, true).code, 0);
    // Confirms that the request itself used 241, so the success above shows that sending and
    // receiving use different registers.
    EXPECT_EQ(echo124.requests().at(0).reg, 241);

    FakeController echo241 = answer_under(241);
    FakeChannel ch2(echo241.port());
    // Limits how long the command can wait for a reply it will accept, since the controller
    // answers only under 241.
    ch2.cmd.set_timeout(0.5);
    EXPECT_EQ(ch2.cmd.tgpio_set_modbus(std::vector<int>{9, 6, 0, 1, 0, 5}, 6, 9, 0, true).code,
              VCONF::VobusState::ERR_FUN);
}

namespace {
// Builds a state reply of 34 bytes, or 50 when wide: two status bytes, eight big-endian words,
// then function bytes. Each function group starts at a different ten, so a decoder reading from
// the wrong group gives a visibly wrong number.
Bytes cgpio_payload(bool wide) {
    Bytes p = {1, 7};
    // The first four words are digital masks and the last four are analog counts, where 4095
    // stands for 10 V.
    for (int v : {0x00FF, 0x0F0F, 0x0003, 0x8001, 4095, 0, 2048, 1024}) {
        p.push_back(std::uint8_t(v >> 8));
        p.push_back(std::uint8_t(v));
    }
    for (int i = 0; i < 8; ++i) p.push_back(std::uint8_t(i));       // input functions 0-7
    for (int i = 0; i < 8; ++i) p.push_back(std::uint8_t(10 + i));  // output functions 0-7
    if (wide) {
        // The second eight inputs and outputs are appended after both first groups, so the decoder
        // must join two separate pieces for each list: input 8 is 20, right after input 7, which
        // is 7.
        for (int i = 0; i < 8; ++i) p.push_back(std::uint8_t(20 + i));
        for (int i = 0; i < 8; ++i) p.push_back(std::uint8_t(30 + i));
    }
    return p;
}
}  // namespace

// Runs both sizes, because the decoder has to choose between 8 and 16 lines from the payload
// length alone.
TEST(CgpioState, DecodesEightOrSixteenLineFunctions) {
    for (bool wide : {false, true}) {
        const Bytes payload = cgpio_payload(wide);
        FakeController ctl([&](const Request&) { return ok(payload); });
        FakeChannel ch(ctl.port());
        const auto [code, s] = ch.cmd.cgpio_get_state();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(s.state, 1);
        EXPECT_EQ(s.error_code, 7);
        EXPECT_EQ(s.digital, (std::array<int, 4>{0x00FF, 0x0F0F, 0x0003, 0x8001}));
        EXPECT_DOUBLE_EQ(s.analog[0], 10.0);
        EXPECT_DOUBLE_EQ(s.analog[1], 0.0);
        // Written as the same division and scaling on purpose, giving about 5.0012 V, because 2048
        // is not exactly half of 4095.
        EXPECT_DOUBLE_EQ(s.analog[2], 2048 / 4095.0 * 10.0);
        // The size checks are ASSERTs because the lines below index into both lists.
        ASSERT_EQ(s.input_functions.size(), wide ? 16u : 8u);
        ASSERT_EQ(s.output_functions.size(), wide ? 16u : 8u);
        EXPECT_EQ(s.input_functions[7], 7);
        EXPECT_EQ(s.output_functions[0], 10);
        if (wide) {
            EXPECT_EQ(s.input_functions[8], 20);
            // Output 15 is the last byte of the wide payload, 30 + 7.
            EXPECT_EQ(s.output_functions[15], 37);
        }
    }
}

TEST(CgpioState, ShortRepliesNeverReadPastTheirEnd) {
    // 49 payload bytes: too few for the second eight lines, which stay off.
    Bytes payload = cgpio_payload(true);
    // One byte less than the full 50, the closest a reply can come to the wide form without being
    // one.
    payload.resize(49);
    // Selects the answer: the first call gets the 49 bytes, the next gets twenty bytes of value 1.
    int n = 0;
    FakeController ctl([&](const Request&) { return ok(n++ == 0 ? payload : Bytes(20, 1)); });
    FakeChannel ch(ctl.port());
    const auto [code, s] = ch.cmd.cgpio_get_state();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(s.input_functions.size(), 8u);
    // Twenty bytes do not even cover the 34 of the narrow form, so the whole reply is refused and
    // the state keeps its empty lists.
    const auto [short_code, empty] = ch.cmd.cgpio_get_state();
    EXPECT_EQ(short_code, VCONF::VobusState::ERR_LENG);
    EXPECT_TRUE(empty.input_functions.empty());
}

// Builds the reply section by section in wire order, choosing values that identify their position,
// so a field read at a wrong offset is likely to show.
TEST(FtSensor, ConfigDecodesEveryField) {
    // The frequency is big-endian, 0x03E8 = 1000, unlike the singles that follow it.
    Bytes p = {3, 1, 2, 5, 0x03, 0xE8};
    // Eleven singles: mass, direction bias, three for the centre of mass and six zero offsets.
    // Seven bytes follow, the impedance coordinate and its six axis flags.
    p = cat({p, f32({1.25, 0.5, 1, 2, 3, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6}), {1, 1, 0, 1, 0, 1, 0}});
    // The first element of each group is its index, which fixes the order on the wire as m, k, b.
    for (int g = 0; g < 3; ++g) p = cat({p, f32({double(g), 1, 2, 3, 4, 5})});
    // The force coordinate and its axis flags, with a pattern different from the impedance flags
    // so that the two cannot be confused.
    p = cat({p, {2, 0, 0, 1, 1, 0, 0}});
    // Groups start at 10 to 15, in the order f_ref, limits, kp, ki, kd, xe_limits. The closing -1
    // marks the very last single.
    for (int g = 0; g < 6; ++g) p = cat({p, f32({10.0 + g, 0, 0, 0, 0, -1})});
    // Guards the hand-built reply itself: 6 + 44 + 7 + 72 + 7 + 144 = 280. A slip above stops the
    // test here instead of appearing as a decoding error.
    ASSERT_EQ(p.size(), 280u);
    FakeController ctl([&](const Request&) { return ok(p); });
    FakeChannel ch(ctl.port());
    const auto r = ch.cmd.ft_sensor_get_config();
    EXPECT_EQ(r.code, 0);
    // Stops before the dereference below if no configuration was decoded.
    ASSERT_TRUE(r.config);
    const auto& c = *r.config;
    EXPECT_EQ(c.app_status, 3);
    EXPECT_EQ(c.started, 1);
    EXPECT_EQ(c.type, 2);
    EXPECT_EQ(c.id, 5);
    EXPECT_EQ(c.frequency, 1000);
    EXPECT_FLOAT_EQ(c.mass, 1.25f);
    EXPECT_FLOAT_EQ(c.direction_bias, 0.5f);
    EXPECT_EQ(c.centre_of_mass, (std::array<float, 3>{1, 2, 3}));
    EXPECT_FLOAT_EQ(c.zero_offsets[5], 0.6f);
    EXPECT_EQ(c.impedance_coord, 1);
    EXPECT_EQ(c.impedance_axes, (std::array<int, 6>{1, 0, 1, 0, 1, 0}));
    EXPECT_FLOAT_EQ(c.m[0], 0);
    EXPECT_FLOAT_EQ(c.k[0], 1);
    EXPECT_FLOAT_EQ(c.b[5], 5);
    EXPECT_EQ(c.force_coord, 2);
    EXPECT_EQ(c.force_axes, (std::array<int, 6>{0, 0, 1, 1, 0, 0}));
    EXPECT_FLOAT_EQ(c.f_ref[0], 10);
    EXPECT_FLOAT_EQ(c.limits[0], 11);
    EXPECT_FLOAT_EQ(c.kp[0], 12);
    EXPECT_FLOAT_EQ(c.ki[0], 13);
    EXPECT_FLOAT_EQ(c.kd[0], 14);
    EXPECT_FLOAT_EQ(c.xe_limits[0], 15);
    EXPECT_FLOAT_EQ(c.xe_limits[5], -1);
}

// State 0x08 is reported as code 10 and the configuration stays empty, so callers must test it
// before dereferencing.
TEST(FtSensor, ConfigWithAFailedTransactionIsNotDecoded) {
    FakeController ctl([](const Request&) { return std::optional<Answer>(Answer{0x08, {}}); });
    FakeChannel ch(ctl.port());
    const auto r = ch.cmd.ft_sensor_get_config();
    EXPECT_EQ(r.code, 10);
    EXPECT_FALSE(r.config);
}

TEST(FtSensor, ErrorIsZeroWhileTheStatusReads27) {
    // Captured by reference, so changing it between calls changes the controller's next answer
    // without a new channel.
    int reply = 27;
    FakeController ctl([&](const Request&) { return ok(be32(reply)); });
    FakeChannel ch(ctl.port());
    EXPECT_EQ(ch.cmd.ft_sensor_get_error(), (RegisterReply{0, {0}}));
    reply = 0x00001234;  // the third byte carries the error
    EXPECT_EQ(ch.cmd.ft_sensor_get_error(), (RegisterReply{0, {0x12}}));
}

// The empty optional means that no answer is sent. The shortened timeout keeps the test quick, and
// the result still has a value, 0, beside code 3.
TEST(FtSensor, ErrorTimesOutWithCode3) {
    FakeController ctl([](const Request&) { return std::optional<Answer>(); });
    FakeChannel ch(ctl.port());
    ch.cmd.set_timeout(0.3);
    EXPECT_EQ(ch.cmd.ft_sensor_get_error(), (RegisterReply{3, {0}}));
}

// --- the channel's own baud setting ------------------------------------------------------------

namespace {
// A tool board holding a baud index: reads answer it, writes are recorded.
struct BoardScript {
    int index;
    // Anything other than a read is acknowledged with an empty payload. The stored index does not
    // change, so a read after a write would still give the old one.
    std::optional<Answer> operator()(const Request& r) const {
        if (r.reg == R::TGPIO_R16B) return ok(be32(index));
        return ok();
    }
};
}  // namespace

// 115200 corresponds to index 5, which the board already reports. The single request is the read
// of 0x0A0B; no write and no reboot follow.
TEST(ChannelBaud, SameIndexWritesNothing) {
    FakeController ctl(BoardScript{5});
    FakeChannel ch(ctl.port());
    EXPECT_EQ(ch.cmd.set_modbus_baudrate(115200), (RegisterReply{0, {5}}));
    ASSERT_EQ(ctl.requests().size(), 1u);
    EXPECT_EQ(ctl.requests()[0].payload, (Bytes{9, 0x0A, 0x0B}));
}

// 9600 corresponds to index 1 and the board reports 11, so three requests go out: the read, the
// index written to 0x1A0B, and a 1 written to 0x0607. The order is checked because the index has
// to be stored before the board restarts.
TEST(ChannelBaud, ChangeSavesTheIndexThenReboots) {
    FakeController ctl(BoardScript{11});
    FakeChannel ch(ctl.port());
    EXPECT_EQ(ch.cmd.set_modbus_baudrate(9600).code, 0);
    const auto reqs = ctl.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[1].reg, 127);
    EXPECT_EQ(reqs[1].payload, cat({{9, 0x1A, 0x0B}, f32({1})}));
    EXPECT_EQ(reqs[2].payload, cat({{9, 0x06, 0x07}, f32({1})}));
}

// Goes through the ways around the normal path on one channel: a rate without an index, a redirect
// that takes over, a call that bypasses the redirect, and its removal.
TEST(ChannelBaud, UnsupportedRateSendsNothingAndRedirectIsHonoured) {
    FakeController ctl(BoardScript{5});
    FakeChannel ch(ctl.port());
    EXPECT_EQ(ch.cmd.set_modbus_baudrate(12345), (RegisterReply{-1, {-1}}));
    EXPECT_TRUE(ctl.requests().empty());
    int redirected = 0;
    // The callback receives the rate itself, not an index, and its reply is returned unchanged.
    // Returning the rate makes that visible: 9600 here, where the channel's own path would give an
    // index.
    ch.cmd.set_modbus_baudrate_redirect([&](int baud) {
        redirected = baud;
        return RegisterReply{0, {baud}};
    });
    EXPECT_EQ(ch.cmd.set_modbus_baudrate(9600), (RegisterReply{0, {9600}}));
    EXPECT_EQ(redirected, 9600);
    // The redirected call must not touch the channel's own board, so the request list is still
    // empty at this point.
    EXPECT_TRUE(ctl.requests().empty());
    EXPECT_EQ(ch.cmd.set_modbus_baudrate(115200, true), (RegisterReply{0, {5}}));  // use_old: the channel's own
    // An empty function removes the redirect. Without this the last call would return 115200 from
    // the callback instead of index 5.
    ch.cmd.set_modbus_baudrate_redirect({});
    EXPECT_EQ(ch.cmd.set_modbus_baudrate(115200), (RegisterReply{0, {5}}));
}

// --- failed writes ------------------------------------------------------------------------------

TEST(BusWriteFailure, RegisterAndModbusCommandsGiveEightEights) {
    // A failed write is reported in the shape of each command's own return type: a list of eights,
    // a pair whose code is 8, or a plain 8.
    FakeController ctl;
    FakeChannel ch(ctl.port());
    // Closing the client's side before the first command makes each later write fail; the
    // controller is still running.
    ch.stream->close();
    // Parentheses make this eight elements of value 8; braces would give a list of only two.
    const std::vector<double> eights(8, 8);
    EXPECT_EQ(as_list(ch.cmd.tgpio_addr_r16(0x0A14)), eights);
    EXPECT_EQ(as_list(ch.cmd.gripper_set_en(1)), eights);
    EXPECT_EQ(as_list(ch.cmd.tgpio_set_modbus(std::vector<int>{9, 3, 0, 0, 0, 1}, 6)), eights);
    EXPECT_EQ(as_list(ch.cmd.ft_sensor_get_error()), eights);
    EXPECT_EQ(ch.cmd.cgpio_get_state().first, 8);
    EXPECT_EQ(ch.cmd.set_modbus_timeout(10), 8);
}
