// The controller IO module: digital and analog lines, line functions, the
// module state, and the timed and position-triggered outputs.

#include "bus_payload.hpp"

namespace vekta {

using namespace bus;

namespace {
constexpr double CGPIO_FULL_SCALE = 10.0;  // volts at register value 4095
constexpr double ADC_MAX = 4095.0;
constexpr std::size_t STATE_BYTES = 34;       // through the eight output functions
constexpr std::size_t STATE_BYTES_WIDE = 50;  // with the functions of lines 8-15

// The cast drops the fraction: 5 volts is 2047.5 and becomes 2047.
long long analog_code(double volts) {
    return static_cast<long long>(finite(volts, "voltage") / CGPIO_FULL_SCALE * ADC_MAX);
}
}  // namespace

// Decodes by fixed offsets: state and error at 0 and 1, four digital words at 2 to 9, four analog
// words at 10 to 17, then eight input and eight output functions up to byte 33. Fewer than 34
// bytes give no result, which keeps every read inside the payload.
std::optional<CgpioState> decode_cgpio_state(ByteView p) {
    if (p.size() < STATE_BYTES) return std::nullopt;
    CgpioState s;
    s.state = p[0];
    s.error_code = p[1];
    for (std::size_t i = 0; i < 4; ++i) s.digital[i] = bytes_to_u16(p.data() + 2 + 2 * i);
    for (std::size_t i = 0; i < 4; ++i)
        s.analog[i] = double(bytes_to_u16(p.data() + 10 + 2 * i)) / ADC_MAX * CGPIO_FULL_SCALE;
    s.input_functions.assign(p.begin() + 18, p.begin() + 26);
    s.output_functions.assign(p.begin() + 26, p.begin() + 34);
    if (p.size() >= STATE_BYTES_WIDE) {
        s.input_functions.insert(s.input_functions.end(), p.begin() + 34, p.begin() + 42);
        s.output_functions.insert(s.output_functions.end(), p.begin() + 42, p.begin() + 50);
    }
    return s;
}

ReplyList<std::uint16_t> VobusBusCommands::cgpio_get_auxdigit() { return channel().get_nu16(R::CGPIO_GET_DIGIT, 1); }

// A register value of 4095 maps to full_scale, the reverse of analog_code; 2047 reads back as just
// under 5 volts.
ReplyList<double> VobusBusCommands::analog_in(std::uint8_t reg, double full_scale) {
    const auto r = channel().get_nu16(reg, 1);
    return {r.code, {double(r.values.at(0)) * full_scale / ADC_MAX}};
}
ReplyList<double> VobusBusCommands::cgpio_get_analog1() { return analog_in(R::CGPIO_GET_ANALOG1, CGPIO_FULL_SCALE); }
ReplyList<double> VobusBusCommands::cgpio_get_analog2() { return analog_in(R::CGPIO_GET_ANALOG2, CGPIO_FULL_SCALE); }

int VobusBusCommands::cgpio_set_auxdigit(int ionum, bool value) {
    if (ionum < 0 || ionum > 15) throw std::invalid_argument("ionum must be 0-15");
    // The high byte selects the line, the low byte carries its level; lines
    // 8-15 travel in a second word after an empty first one.
    const int line = ionum % 8;
    const int word = (0x0100 << line) + (value ? 1 << line : 0);
    if (ionum < 8) {
        const int v[] = {word};
        return channel().set_nu16(R::CGPIO_SET_DIGIT, v);
    }
    const int v[] = {0, word};
    return channel().set_nu16(R::CGPIO_SET_DIGIT, v);
}

// The volts become a 0-10 volt register code first, so the value sent is a whole number and not a
// float.
int VobusBusCommands::cgpio_set_analog1(double volts) {
    const int v[] = {int(analog_code(volts))};
    return channel().set_nu16(R::CGPIO_SET_ANALOG1, v);
}
int VobusBusCommands::cgpio_set_analog2(double volts) {
    const int v[] = {int(analog_code(volts))};
    return channel().set_nu16(R::CGPIO_SET_ANALOG2, v);
}

int VobusBusCommands::cgpio_set_infun(int num, int fun) { return channel().set_nu8(R::CGPIO_SET_IN_FUN, {num, fun}); }
int VobusBusCommands::cgpio_set_outfun(int num, int fun) { return channel().set_nu8(R::CGPIO_SET_OUT_FUN, {num, fun}); }

// Passes -1 instead of a byte count, since the state comes in a narrow and a wide size. When the
// code says the reply has no values, the returned state is a default one, so the code has to be
// checked before the state is used.
std::pair<int, CgpioState> VobusBusCommands::cgpio_get_state() {
    const auto r = channel().get_nu8(R::CGPIO_GET_STATE, -1);
    if (r.code == S::ERR_NOTTCP) return {r.code, {}};
    if (!carries_values(r.code)) return {r.code, {}};
    auto s = decode_cgpio_state(r.values);
    // ERR_LENG replaces the code of the reply here, so a truncated state cannot pass for a
    // successful one.
    if (!s) return {S::ERR_LENG, {}};  // too short to hold the state: never read past it
    return {r.code, std::move(*s)};
}

// Payload order is line, level, then the delay in seconds as a float. The controller and tool
// variants differ only in the register.
int VobusBusCommands::io_delay(std::uint8_t reg, int ionum, bool on, double seconds) {
    Payload p;
    p.u8(ionum, "ionum").u8(on ? 1 : 0).f32(seconds, "delay_sec");
    return channel().set_nu8(reg, p);
}
int VobusBusCommands::cgpio_delay_set_digital(int ionum, bool on, double seconds) {
    return io_delay(R::DELAYED_CGPIO_SET, ionum, on, seconds);
}
int VobusBusCommands::tgpio_delay_set_digital(int ionum, bool on, double seconds) {
    return io_delay(R::DELAYED_TGPIO_SET, ionum, on, seconds);
}

// Like io_delay, but the line and level are followed by the three coordinates and the tolerance
// radius, all as floats. The list is handed over with the required count of 3 and its name.
int VobusBusCommands::io_position(std::uint8_t reg, int ionum, bool on, std::span<const double> xyz, double tol_r) {
    Payload p;
    p.u8(ionum, "ionum").u8(on ? 1 : 0).f32s(xyz, 3, "xyz").f32(tol_r, "tol_r");
    return channel().set_nu8(reg, p);
}
int VobusBusCommands::cgpio_position_set_digital(int ionum, bool on, std::span<const double> xyz, double tol_r) {
    return io_position(R::POSITION_CGPIO_SET, ionum, on, xyz, tol_r);
}
int VobusBusCommands::tgpio_position_set_digital(int ionum, bool on, std::span<const double> xyz, double tol_r) {
    return io_position(R::POSITION_TGPIO_SET, ionum, on, xyz, tol_r);
}

int VobusBusCommands::config_io_stop_reset(int io_type, bool on) {
    return channel().set_nu8(R::SET_IO_STOP_RESET, {io_type, on ? 1 : 0});
}

// The 16-bit analog code takes the place of the level byte in io_position; the coordinates and
// tolerance follow in the same order. The code is truncated as in cgpio_set_analog1.
int VobusBusCommands::cgpio_position_set_analog(int ionum, double volts, std::span<const double> xyz, double tol_r) {
    Payload p;
    p.u8(ionum, "ionum").u16(analog_code(volts)).f32s(xyz, 3, "xyz").f32(tol_r, "tol_r");
    return channel().set_nu8(R::POSITION_CGPIO_SET_ANALOG, p);
}

}  // namespace vekta
