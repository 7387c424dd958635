// The force-torque sensor and the settings of impedance and force control.
// Load identification shares its register with the arm's payload
// identification; its type byte 0 is answered here (ft_sensor_iden_load).

#include "handlers/families.hpp"
#include "registers.hpp"

#include "vekta/utils/bytes.hpp"

namespace vekta::sim {

namespace {

// Reads six floats, 24 bytes, starting at byte offset `at`. There is no bounds check here: callers
// rely on the exact payload sizes given in register_ft_handlers. The last group in force_pid
// starts at 72 and ends at 96, which is the size registered for it.
Six six_at(const Bytes& p, std::size_t at) {
    Six out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = bytes_to_fp32(p.data() + at + 4 * i);
    return out;
}

std::array<std::uint8_t, 6> flags_at(const Bytes& p, std::size_t at) {
    std::array<std::uint8_t, 6> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = p[at + i];
    return out;
}

template <std::size_t N>
Bytes f32s(const std::array<float, N>& v) {
    Bytes out;
    for (float f : v) {
        const Bytes b = fp32_to_bytes(f);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Accepts the six bytes from `at` when each one is 0 or 1. Callers run it before edit, so a
// refused request leaves the settings as they were.
bool flags_ok(const Bytes& p, std::size_t at) {
    for (std::size_t i = 0; i < 6; ++i)
        if (p[at + i] > 1) return false;
    return true;
}

// Serves both the current and the old data register, so a change to the reply's layout reaches
// clients of either one.
Reply data(CommandContext& c) { return Reply::ok(f32s(c.model.ft_sensor().external())); }

Reply enable(CommandContext& c) {
    const auto on = c.request.payload[0];
    if (on > 1) return Reply::refused();
    c.model.ft_sensor().edit([&](FtSensorSettings& s) { s.enabled = on == 1; });
    return Reply::ok();
}

Reply set_app(CommandContext& c) {
    const auto app = c.request.payload[0];
    // Modes 0 to 2 are accepted. Checking ahead of the edit keeps an unknown mode out of the
    // settings, and so out of get_app's reply.
    if (app > 2) return Reply::refused();
    c.model.ft_sensor().edit([&](FtSensorSettings& s) { s.app = app; });
    return Reply::ok();
}

Reply get_app(CommandContext& c) { return Reply::ok({std::uint8_t(c.model.ft_sensor().settings().app)}); }

// Payload of 40 bytes: mass at 0, the three centroid floats at 4, 8 and 12, then six load offsets
// from 16 to 39.
Reply cali_load(CommandContext& c) {
    const auto& p = c.request.payload;
    c.model.ft_sensor().edit([&](FtSensorSettings& s) {
        s.mass = bytes_to_fp32(p.data());
        for (std::size_t i = 0; i < 3; ++i) s.centroid[i] = bytes_to_fp32(p.data() + 4 + 4 * i);
        s.load_offsets = six_at(p, 16);
    });
    return Reply::ok();
}

Reply set_zero(CommandContext& c) {
    c.model.ft_sensor().set_zero();
    return Reply::ok();
}

// Payload of 79 bytes: the coordinate byte, six axis flags from 1, then m at 7, k at 31 and b at
// 55, each 24 bytes long. The one-byte fields come first, so the floats start at odd offsets and
// are decoded from bytes instead of being read in place.
Reply impedance(CommandContext& c) {
    const auto& p = c.request.payload;
    if (p[0] > 1 || !flags_ok(p, 1)) return Reply::refused();
    c.model.ft_sensor().edit([&](FtSensorSettings& s) {
        s.impedance_coord = p[0];
        s.impedance_axes = flags_at(p, 1);
        s.m = six_at(p, 7);
        s.k = six_at(p, 31);
        s.b = six_at(p, 55);
    });
    return Reply::ok();
}

// Carries the same three groups as impedance without its seven leading bytes, so each offset is 7
// lower. The coordinate and axis settings keep their values.
Reply impedance_mbk(CommandContext& c) {
    const auto& p = c.request.payload;
    c.model.ft_sensor().edit([&](FtSensorSettings& s) {
        s.m = six_at(p, 0);
        s.k = six_at(p, 24);
        s.b = six_at(p, 48);
    });
    return Reply::ok();
}

// The other half of impedance: sets coordinate and axes and leaves m, k and b alone. Both handlers
// write the same fields, so the latest request wins.
Reply impedance_config(CommandContext& c) {
    const auto& p = c.request.payload;
    if (p[0] > 1 || !flags_ok(p, 1)) return Reply::refused();
    c.model.ft_sensor().edit([&](FtSensorSettings& s) {
        s.impedance_coord = p[0];
        s.impedance_axes = flags_at(p, 1);
    });
    return Reply::ok();
}

// Payload of 55 bytes: coordinate byte, six axis flags, f_ref at 7 and limits at 31.
Reply force_config(CommandContext& c) {
    const auto& p = c.request.payload;
    if (p[0] > 1 || !flags_ok(p, 1)) return Reply::refused();
    c.model.ft_sensor().edit([&](FtSensorSettings& s) {
        s.force_coord = p[0];
        s.force_axes = flags_at(p, 1);
        s.f_ref = six_at(p, 7);
        s.limits = six_at(p, 31);
    });
    return Reply::ok();
}

// Four groups of six floats back to back, 4 * 24 = 96 bytes. None of the values is range-checked;
// they are stored as received.
Reply force_pid(CommandContext& c) {
    const auto& p = c.request.payload;
    c.model.ft_sensor().edit([&](FtSensorSettings& s) {
        s.kp = six_at(p, 0);
        s.ki = six_at(p, 24);
        s.kd = six_at(p, 48);
        s.xe_limit = six_at(p, 72);
    });
    return Reply::ok();
}

Reply get_config(CommandContext& c) { return Reply::ok(c.model.ft_sensor().config_payload()); }

}  // namespace

// Kept outside the unnamed namespace because it is not registered below: the handler of the shared
// register has to be able to call it.
Reply ft_sensor_iden_load(CommandContext& c) {
    Reply r = Reply::ok(f32s(c.model.ft_sensor().identification()));
    // The values come from the sensor model, but the reply's delay comes from the arm
    // configuration's identification settings.
    r.delay = c.model.config().identification().delay;
    return r;
}

// The sizes given here are preconditions of the handlers above, which index the payload without
// checking its length. Change a handler's offsets and its size together.
void register_ft_handlers(HandlerRegistry& registry) {
    using P = PayloadSize;
    // clang-format off
    registry.add({reg::FTSENSOR_GET_DATA, "ft_sensor_get_data", P::exactly(0), data});
    registry.add({reg::FTSENSOR_GET_DATA_OLD, "ft_sensor_get_data_old", P::exactly(0), data});
    registry.add({reg::FTSENSOR_ENABLE, "ft_sensor_enable", P::exactly(1), enable});
    registry.add({reg::FTSENSOR_SET_APP, "ft_sensor_app_set", P::exactly(1), set_app});
    registry.add({reg::FTSENSOR_GET_APP, "ft_sensor_app_get", P::exactly(0), get_app});
    registry.add({reg::FTSENSOR_CALI_LOAD_OFFSET, "ft_sensor_cali_load", P::exactly(40), cali_load});
    registry.add({reg::FTSENSOR_SET_ZERO, "ft_sensor_set_zero", P::exactly(0), set_zero});
    registry.add({reg::IMPEDANCE_CONFIG, "set_impedance", P::exactly(79), impedance});
    registry.add({reg::FORCE_CTRL_PID, "set_force_control_pid", P::exactly(96), force_pid});
    registry.add({reg::FORCE_CTRL_CONFIG, "config_force_control", P::exactly(55), force_config});
    registry.add({reg::IMPEDANCE_CTRL_MBK, "set_impedance_mbk", P::exactly(72), impedance_mbk});
    registry.add({reg::IMPEDANCE_CTRL_CONFIG, "set_impedance_config", P::exactly(7), impedance_config});
    registry.add({reg::FTSENSOR_GET_CONFIG, "ft_sensor_get_config", P::exactly(0), get_config});
    // clang-format on
}

}  // namespace vekta::sim
