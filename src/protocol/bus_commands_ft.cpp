// The force-torque sensor and force/impedance control.

#include "bus_payload.hpp"

namespace vekta {

using namespace bus;

namespace {
// Register address that ft_sensor_get_error reads on GRIPPER_BUS_ID through a servo read.
constexpr int FT_STATUS_ADDR = 0x0010;
constexpr int FT_STATUS_OK = 27;

template <std::size_t N>
void floats_at(ByteView p, std::size_t offset, std::array<float, N>& out) {
    // No bounds check here: the caller must have made sure that offset + 4 * N bytes exist. N
    // comes from the target array, so the array's size decides how many singles are read.
    for (std::size_t i = 0; i < N; ++i) out[i] = bytes_to_fp32(p.data() + offset + 4 * i);
}
void flags_at(ByteView p, std::size_t offset, std::array<int, 6>& out) {
    // One byte per axis, copied as it stands and not reduced to 0 or 1.
    for (std::size_t i = 0; i < 6; ++i) out[i] = p[offset + i];
}
}  // namespace

std::optional<FtSensorConfig> decode_ft_sensor_config(ByteView p) {
    // This single length test covers the fixed offsets below, so it has to stay ahead of them and
    // FT_CONFIG_BYTES has to grow with any field added at the end.
    if (p.size() < std::size_t(VobusBusCommands::FT_CONFIG_BYTES)) return std::nullopt;
    FtSensorConfig c;
    c.app_status = p[0];
    c.started = p[1];
    c.type = p[2];
    c.id = p[3];
    // Fields are packed without padding, so offsets are not multiples of four: this u16 takes
    // bytes 4-5 and the mass starts at 6. It is big-endian, while the singles are little-endian.
    c.frequency = bytes_to_u16(p.data() + 4);
    c.mass = bytes_to_fp32(p.data() + 6);
    c.direction_bias = bytes_to_fp32(p.data() + 10);
    floats_at(p, 14, c.centre_of_mass);
    floats_at(p, 26, c.zero_offsets);
    c.impedance_coord = p[50];
    flags_at(p, 51, c.impedance_axes);
    floats_at(p, 57, c.m);
    // Six singles take 24 bytes, which gives the next offset: 81 + 24 = 105. Resizing one array
    // shifts the offsets after it.
    floats_at(p, 81, c.k);
    floats_at(p, 105, c.b);
    c.force_coord = p[129];
    flags_at(p, 130, c.force_axes);
    floats_at(p, 136, c.f_ref);
    floats_at(p, 160, c.limits);
    floats_at(p, 184, c.kp);
    floats_at(p, 208, c.ki);
    floats_at(p, 232, c.kd);
    floats_at(p, 256, c.xe_limits);
    return c;
}

ReplyList<float> VobusBusCommands::ft_sensor_get_data(bool is_new) {
    // Both registers answer with six singles, so only the register differs; get_nfp32 turns the 6
    // into a request for 24 bytes.
    return channel().get_nfp32(is_new ? R::FTSENSOR_GET_DATA : R::FTSENSOR_GET_DATA_OLD, 6);
}
// The braces pick the int-list overload of set_nu8, which throws for a value outside 0-255 before
// anything is sent.
int VobusBusCommands::ft_sensor_enable(int on) { return channel().set_nu8(R::FTSENSOR_ENABLE, {on}); }
int VobusBusCommands::ft_sensor_app_set(int code) { return channel().set_nu8(R::FTSENSOR_SET_APP, {code}); }
RawReply VobusBusCommands::ft_sensor_app_get() { return channel().get_nu8(R::FTSENSOR_GET_APP, 1); }
ReplyList<float> VobusBusCommands::ft_sensor_iden_load() { return channel().iden_load(0, 10); }

int VobusBusCommands::ft_sensor_cali_load(std::span<const double> values) {
    Payload p;
    // Fewer than ten values throw; values after the tenth are ignored. The payload is 40 bytes.
    p.f32s(values, 10, "load values");
    return channel().set_nu8(R::FTSENSOR_CALI_LOAD_OFFSET, p);
}

// An empty view means the request carries the register and no data.
int VobusBusCommands::ft_sensor_set_zero() { return channel().set_nu8(R::FTSENSOR_SET_ZERO, ByteView{}); }

int VobusBusCommands::set_impedance(int coord, std::span<const int> c_axis, std::span<const double> m,
                                    std::span<const double> k, std::span<const double> b) {
    Payload p;
    // The chain order is the wire order: 1 + 6 + 3 * 24 = 79 bytes. A short span or a bad value
    // throws here, before the channel is used.
    p.u8(coord, "coord").u8s(c_axis, 6, "c_axis").f32s(m, 6, "M").f32s(k, 6, "K").f32s(b, 6, "B");
    return channel().set_nu8(R::IMPEDANCE_CONFIG, p);
}

int VobusBusCommands::set_force_control_pid(std::span<const double> kp, std::span<const double> ki,
                                            std::span<const double> kd, std::span<const double> xe_limit) {
    Payload p;
    // Four groups of six singles, 96 bytes, in the same order as the decoder reads them from
    // offset 184 on.
    p.f32s(kp, 6, "kp").f32s(ki, 6, "ki").f32s(kd, 6, "kd").f32s(xe_limit, 6, "xe_limit");
    return channel().set_nu8(R::FORCE_CTRL_PID, p);
}

int VobusBusCommands::config_force_control(int coord, std::span<const int> c_axis, std::span<const double> f_ref,
                                           std::span<const double> limits) {
    Payload p;
    p.u8(coord, "coord").u8s(c_axis, 6, "c_axis").f32s(f_ref, 6, "f_ref").f32s(limits, 6, "limits");
    return channel().set_nu8(R::FORCE_CTRL_CONFIG, p);
}

int VobusBusCommands::set_impedance_mbk(std::span<const double> m, std::span<const double> k,
                                        std::span<const double> b) {
    Payload p;
    p.f32s(m, 6, "M").f32s(k, 6, "K").f32s(b, 6, "B");
    return channel().set_nu8(R::IMPEDANCE_CTRL_MBK, p);
}

int VobusBusCommands::set_impedance_config(int coord, std::span<const int> c_axis) {
    Payload p;
    // Together with set_impedance_mbk this sends in two requests what set_impedance sends in one.
    p.u8(coord, "coord").u8s(c_axis, 6, "c_axis");
    return channel().set_nu8(R::IMPEDANCE_CTRL_CONFIG, p);
}

FtSensorConfigReply VobusBusCommands::ft_sensor_get_config() {
    auto r = channel().get_nu8(R::FTSENSOR_GET_CONFIG, FT_CONFIG_BYTES);
    // The raw bytes are moved out first, and decoding then works on out.raw; r.values must not be
    // read after this.
    FtSensorConfigReply out{r.code, std::nullopt, std::move(r.values)};
    // An error or warning reply is still decoded. A timeout or failed send leaves config empty,
    // though raw still holds its filler bytes.
    if (carries_values(out.code)) out.config = decode_ft_sensor_config(out.raw);
    return out;
}

RegisterReply VobusBusCommands::ft_sensor_get_error() {
    const auto r = channel().servo_addr_r16(GRIPPER_BUS_ID, FT_STATUS_ADDR);
    // A request that was not sent is reported in the register-write form, with the code repeated
    // seven times as the value list.
    if (r.code == S::ERR_NOTTCP) return register_write_failed();
    if (!carries_values(r.code)) return {r.code, {0}};
    // servo_read joins four reply bytes high byte first, so the third byte sits in bits 8-15:
    // bytes 0, 0, 5, 0 give 1280, and 1280 >> 8 is 5.
    const std::int32_t v = r.values.at(0);
    // Status 27 means healthy; otherwise the third reply byte holds the error.
    return {r.code, {v == FT_STATUS_OK ? 0 : std::int64_t((std::uint32_t(v) >> 8) & 0xFF)}};
}

}  // namespace vekta
