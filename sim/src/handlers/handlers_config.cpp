// Configuration commands: motion parameters, frames, sensitivities, gravity,
// reduced mode and limits, safety switches, the collision tool model, timers
// and the counter, joint torques, calibration and identification. (The IO
// module's line functions and reset on stop are the IO family's.) Settings are kept in the model's
// ArmConfig, which the reports carry back to the client.

#include "handlers/families.hpp"
#include "handlers/motion_payload.hpp"
#include "handlers/payload.hpp"
#include "registers.hpp"

#include <algorithm>
#include <cmath>

namespace vekta::sim {

namespace {

namespace Reg = reg;

// The controller's reduced-state answer: the short form before firmware
// 1.2.11, the long one (joint ranges, fence, rebound) from then on.
constexpr std::size_t kReducedShort = 21;
// The short form is 1 flag byte, 6 limits of 2 bytes and 2 floats, making 21. The long form adds
// 14 floats and 2 flag bytes: 21 + 56 + 2 = 79.
constexpr std::size_t kReducedLong = 79;
constexpr std::array<std::uint8_t, 3> kPowerBoardVersion{1, 3, 7};
constexpr std::array<std::uint8_t, 2> kGearTypes{2, 2};
constexpr float kMaxJointSpeed = 3.14f;  // rad/s
constexpr std::uint8_t kTcpLoadIdentification = 1;
constexpr std::uint8_t kFtSensorIdentification = 0;
constexpr std::size_t kRobotSnLength = 14;

// The index counts floats, not bytes: index 2 reads bytes 8 to 11.
float f32(const Bytes& p, std::size_t index) { return static_cast<float>(f32_at(p, index)); }

// Reads N consecutive floats starting at float number first. Nothing here checks the length, so
// the registered payload size has to cover 4 * (first + N) bytes.
template <std::size_t N>
std::array<float, N> f32s(const Bytes& p, std::size_t first = 0) {
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = f32(p, first + i);
    return out;
}

template <std::size_t N>
Bytes f32s_bytes(const std::array<float, N>& values) {
    Bytes out;
    for (float v : values) {
        const Bytes b = fp32_to_bytes(v);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Rejects NaN and infinity among the first n floats. With n = 0 it returns true, which lets
// set_collision_tool accept a payload that holds only the type byte.
bool all_finite(const Bytes& p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(f32(p, i))) return false;
    return true;
}

/// A handler that takes `n` finite floats and stores them.
template <class Store>
Handler floats_setting(std::size_t n, Store store) {
    // The floats are checked before edit is called, so a refused command leaves the settings as
    // they were. The caller must register a payload size of at least 4 * n bytes.
    return [n, store](CommandContext& c) {
        if (!all_finite(c.request.payload, n)) return Reply::refused();
        c.model.config().edit([&](ArmSettings& s) { store(s, c.request.payload); });
        return Reply::ok();
    };
}

/// A handler that takes one byte within [lo, hi] and stores it.
template <class Store>
Handler byte_setting(int lo, int hi, Store store) {
    // The value is compared as an int, so bounds of 0 and 255 let every byte through, as the safe
    // level setting does.
    return [lo, hi, store](CommandContext& c) {
        const int v = c.request.payload[0];
        if (v < lo || v > hi) return Reply::refused();
        c.model.config().edit([&](ArmSettings& s) { store(s, v); });
        return Reply::ok();
    };
}

// Answers with one field as a single byte, read from a copy of the settings. A value outside 0 to
// 255 would be cut to its low 8 bits.
template <class Read>
Handler byte_query(Read read) {
    return [read](CommandContext& c) {
        const ArmSettings s = c.model.config().settings();
        return Reply::ok({static_cast<std::uint8_t>(read(s))});
    };
}

// Acknowledges a command that has no effect on the model. Shutdown uses it too, so the simulated
// arm goes on answering afterwards.
Reply accepted(CommandContext&) { return Reply::ok(); }

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536.
std::int16_t clamp16(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
}

// Stores the six limits as sent, in full 32-bit width and without checking their order or range.
// They are narrowed to 16 bits only when get_reduced_state reports them.
Reply set_xyz_limits(CommandContext& c) {
    std::array<std::int32_t, 6> limits{};
    for (std::size_t i = 0; i < 6; ++i) limits[i] = bytes_to_int32(c.request.payload.data() + 4 * i);
    c.model.config().edit([&](ArmSettings& s) { s.reduced.xyz_limits = limits; });
    return Reply::ok();
}

Reply get_reduced_state(CommandContext& c) {
    const auto r = c.model.config().settings().reduced;
    const auto& fw = c.model.identity().firmware;
    // Tuples compare field by field as numbers, so 1.10.0 counts as newer than 1.2.11 and gets the
    // long form, while 1.2.9 gets the short one.
    const bool long_form = std::tuple(fw.major, fw.minor, fw.revision) >= std::tuple(1, 2, 11);
    Bytes out{static_cast<std::uint8_t>(r.on ? 1 : 0)};
    for (auto v : r.xyz_limits) {
        const Bytes b = be16_bytes(static_cast<std::uint16_t>(clamp16(v)));
        out.insert(out.end(), b.begin(), b.end());
    }
    for (float v : {r.tcp_speed, r.joint_speed}) {
        const Bytes b = fp32_to_bytes(v);
        out.insert(out.end(), b.begin(), b.end());
    }
    if (long_form) {
        const Bytes ranges = f32s_bytes(r.joint_ranges);
        out.insert(out.end(), ranges.begin(), ranges.end());
        out.push_back(r.fence_on ? 1 : 0);
        out.push_back(r.collision_rebound ? 1 : 0);
    }
    // The parts appended above already add up to these sizes. The resize pins the answer to the
    // length a client expects for its firmware, even if a field's size changes.
    out.resize(long_form ? kReducedLong : kReducedShort, 0);
    return Reply::ok(std::move(out));
}

// Floats of the parameters first, the tool type byte last.
Reply set_collision_tool(CommandContext& c) {
    const auto& p = c.request.payload;
    // What precedes the type byte must be whole floats. A 9-byte payload has 8 and gives n = 2,
    // while a 10-byte one leaves 9 and is refused. The registered maximum of 25 bytes keeps n at 6
    // or below.
    if ((p.size() - 1) % 4 != 0) return Reply::refused();
    const std::size_t n = (p.size() - 1) / 4;
    if (!all_finite(p, n)) return Reply::refused();
    c.model.config().edit([&](ArmSettings& s) {
        s.collision_tool_type = p.back();
        // Cleared first so that a tool with fewer parameters does not keep leftovers from the
        // previous one.
        s.collision_tool_params = {};
        for (std::size_t i = 0; i < n; ++i) s.collision_tool_params[i] = f32(p, i);
    });
    return Reply::ok();
}

Reply set_timer(CommandContext& c) {
    const auto* p = c.request.payload.data();
    const auto at = [&](std::size_t i) { return bytes_to_int32(p + 4 * i); };
    if (at(0) < 0) return Reply::refused();
    // The payload order differs from the argument order: the second integer goes first, followed
    // by the group of the first, third, fourth and fifth. Only the first integer is checked, and
    // it must not be negative.
    c.model.config().set_timer(at(1), {at(0), at(2), at(3), at(4)});
    return Reply::ok();
}

Reply cancel_timer(CommandContext& c) {
    c.model.config().cancel_timer(bytes_to_int32(c.request.payload.data()));
    return Reply::ok();
}

Reply counter_reset(CommandContext& c) {
    c.model.config().reset_counter();
    return Reply::ok();
}

Reply counter_plus(CommandContext& c) {
    c.model.config().increase_counter();
    return Reply::ok();
}

Reply save_conf(CommandContext& c) {
    c.model.config().save();
    return Reply::ok();
}

Reply clean_conf(CommandContext& c) {
    c.model.config().clean();
    return Reply::ok();
}

Reply set_servot(CommandContext& c) {
    // Seven floats are tested before they are stored, so a NaN in one joint rejects the whole set.
    if (!all_finite(c.request.payload, 7)) return Reply::refused();
    c.model.config().set_joint_torques(f32s<7>(c.request.payload));
    return Reply::ok();
}

Reply get_joint_tau(CommandContext& c) { return Reply::ok(f32s_bytes(c.model.config().joint_torques())); }

// Distance of the tool centre point from the flange.
Reply get_tcp_rotation_radius(CommandContext& c) {
    // Only the x, y, z part of the offset counts, not its rotation. An offset of 30, 0, 40 gives
    // 50.
    const auto o = c.model.config().settings().tcp_offset;
    return Reply::ok(fp32_to_bytes(std::hypot(o[0], o[1], o[2])));
}

Reply get_max_joint_velocity(CommandContext& c) {
    const float eveloc = f32(c.request.payload, 0);
    if (!std::isfinite(eveloc)) return Reply::refused();
    // The sign is dropped and the result capped: -5 gives 3.14 and 0.5 stays 0.5. Without the
    // finite check above, a NaN would pass through std::min into the answer.
    return Reply::ok(fp32_to_bytes(std::min(std::fabs(eveloc), kMaxJointSpeed)));
}

Reply fixed_bytes(std::span<const std::uint8_t> bytes) { return Reply::ok(Bytes(bytes.begin(), bytes.end())); }

// --- calibration -----------------------------------------------------------------------------------

using Vec3 = std::array<double, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// The order of the arguments matters, since swapping them flips the result. cross(x, y) gives z
// and cross(z, x) gives y, which cali_user_orient uses to build a right-handed frame.
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Determinant by expansion along the first row. cali_tcp_pose uses it both to test whether its
// system can be solved and to solve it.
double det3(const Matrix3& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

Bytes vec_bytes(const Vec3& v) { return f32s_bytes(std::array<float, 3>{float(v[0]), float(v[1]), float(v[2])}); }

// The tool offset t that brings every taught flange pose (R_i, p_i) to the
// same point: least squares over (R_i - R_j) t = p_j - p_i.
Reply cali_tcp_pose(CommandContext& c) {
    std::array<Pose6, 4> poses{};
    for (std::size_t i = 0; i < 4; ++i) poses[i] = pose_at(c.request.payload, 6 * i);
    Matrix3 ata{};
    Vec3 atb{};
    // Four poses make six pairs with three equations each, so 18 equations for three unknowns.
    // They are summed straight into the normal equations, ata * t = atb, and no larger matrix has
    // to be kept.
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = i + 1; j < 4; ++j) {
            const auto ri = rpy_to_matrix(poses[i][3], poses[i][4], poses[i][5]);
            const auto rj = rpy_to_matrix(poses[j][3], poses[j][4], poses[j][5]);
            Matrix3 a{};
            for (std::size_t r = 0; r < 3; ++r)
                for (std::size_t k = 0; k < 3; ++k) a[r][k] = ri[r][k] - rj[r][k];
            // Follows from R_i t + p_i = R_j t + p_j. Here j comes first, while the matrix
            // difference above has i first; turning round just one of them would negate the
            // offset.
            const Vec3 b = sub({poses[j][0], poses[j][1], poses[j][2]}, {poses[i][0], poses[i][1], poses[i][2]});
            for (std::size_t r = 0; r < 3; ++r) {
                for (std::size_t k = 0; k < 3; ++k)
                    for (std::size_t m = 0; m < 3; ++m) ata[r][k] += a[m][r] * a[m][k];
                for (std::size_t m = 0; m < 3; ++m) atb[r] += a[m][r] * b[m];
            }
        }
    }
    const double d = det3(ata);
    // Poses taught with the same orientation make each matrix difference zero, and so the
    // determinant too. Turning the tool about a single axis is not enough either, because the
    // offset along that axis stays unknown.
    if (std::fabs(d) < 1e-9) return Reply::refused();  // the points do not determine the offset
    Vec3 t{};
    for (std::size_t col = 0; col < 3; ++col) {
        // Cramer's rule: each component is the determinant with its column replaced by atb,
        // divided by d. The copy has to be fresh for each column, or an earlier replacement would
        // spoil the next.
        Matrix3 m = ata;
        for (std::size_t r = 0; r < 3; ++r) m[r][col] = atb[r];
        t[col] = det3(m) / d;
    }
    return Reply::ok(vec_bytes(t));
}

// The rotation from the taught orientation without the tool to the one with it.
Reply cali_tcp_orient(CommandContext& c) {
    const auto v = f32s_at<6>(c.request.payload, 0);
    const auto be = rpy_to_matrix(v[0], v[1], v[2]);
    const auto bt = rpy_to_matrix(v[3], v[4], v[5]);
    // The transpose of a rotation matrix is its inverse, so this is the turn from the first
    // orientation to the second, seen in the first one's axes. Two equal orientations give zero
    // angles.
    return Reply::ok(vec_bytes(matrix_to_rpy(multiply(transpose(be), bt))));
}

// Origin, a point on +x, a point on the +y side: the frame's orientation.
Reply cali_user_orient(CommandContext& c) {
    const auto& p = c.request.payload;
    const auto point = [&](std::size_t i) {
        const auto q = pose_at(p, 6 * i);
        return Vec3{q[0], q[1], q[2]};
    };
    const Vec3 x_dir = sub(point(1), point(0));
    // The third point only has to lie on the +y side, not on the y axis. With points (0,0,0),
    // (100,0,0) and (50,80,0), z_dir is (0,0,8000) and y_dir below is (0,800000,0), so the frame
    // is unrotated.
    const Vec3 z_dir = cross(x_dir, sub(point(2), point(0)));
    // Also guards the divisions below. The first test catches an x point equal to the origin, the
    // second a third point on the x line, where the cross product vanishes.
    if (norm(x_dir) < 1e-6 || norm(z_dir) < 1e-6) return Reply::refused();  // points on one line
    const Vec3 y_dir = cross(z_dir, x_dir);
    Matrix3 r{};
    for (std::size_t row = 0; row < 3; ++row) {
        // The unit axes become the columns of the matrix, so it turns user-frame coordinates into
        // base coordinates. Writing them as rows would give the inverse rotation.
        r[row][0] = x_dir[row] / norm(x_dir);
        r[row][1] = y_dir[row] / norm(y_dir);
        r[row][2] = z_dir[row] / norm(z_dir);
    }
    return Reply::ok(vec_bytes(matrix_to_rpy(r)));
}

// The user frame's origin in base coordinates is the taught origin itself.
Reply cali_user_pos(CommandContext& c) {
    const auto v = f32s_at<6>(c.request.payload, 0);
    // The taught origin is in the second half of the payload, floats 3 to 5; the first three
    // floats do not affect the answer.
    return Reply::ok(vec_bytes({v[3], v[4], v[5]}));
}

// --- identification (answers after the model's delay) ---------------------------------------------------

Reply iden_load(CommandContext& c) {
    const auto& p = c.request.payload;
    // Type 0 with extra bytes does not match here and is refused by the next line, which lets only
    // type 1 through, with 1 or 5 bytes. The extra four bytes of the longer form are not read.
    if (p[0] == kFtSensorIdentification && p.size() == 1) return ft_sensor_iden_load(c);
    if (p[0] != kTcpLoadIdentification || (p.size() != 1 && p.size() != 5)) return Reply::refused();
    const auto iden = c.model.config().identification();
    Reply r = Reply::ok(f32s_bytes(iden.tcp_load));
    // The wait is handed on in the reply and not spent here, so the handler itself returns at
    // once.
    r.delay = iden.delay;
    return r;
}

Reply iden_friction(CommandContext& c) {
    const auto iden = c.model.config().identification();
    Reply r = Reply::ok(fp32_to_bytes(iden.friction_result));
    r.delay = iden.delay;
    return r;
}

}  // namespace

// Fills the registry with the configuration commands. The size given with each one is checked by
// dispatch before the handler runs, and the handlers index the payload relying on it, so a size
// and its handler must change together. A register listed twice in this function would silently
// keep the later entry, because add overwrites and add_family only compares different families.
void register_config_handlers(HandlerRegistry& registry) {
    using P = PayloadSize;
    // clang-format off
    registry.add({Reg::SET_TCP_JERK, "set_tcp_jerk", P::exactly(4),
                  floats_setting(1, [](ArmSettings& s, const Bytes& p) { s.tcp_jerk = f32(p, 0); })});
    registry.add({Reg::SET_TCP_MAXACC, "set_tcp_maxacc", P::exactly(4),
                  floats_setting(1, [](ArmSettings& s, const Bytes& p) { s.tcp_maxacc = f32(p, 0); })});
    registry.add({Reg::SET_JOINT_JERK, "set_joint_jerk", P::exactly(4),
                  floats_setting(1, [](ArmSettings& s, const Bytes& p) { s.joint_jerk = f32(p, 0); })});
    registry.add({Reg::SET_JOINT_MAXACC, "set_joint_maxacc", P::exactly(4),
                  floats_setting(1, [](ArmSettings& s, const Bytes& p) { s.joint_maxacc = f32(p, 0); })});
    registry.add({Reg::SET_TCP_OFFSET, "set_tcp_offset", P::exactly(24),
                  floats_setting(6, [](ArmSettings& s, const Bytes& p) { s.tcp_offset = f32s<6>(p); })});
    registry.add({Reg::SET_WORLD_OFFSET, "set_world_offset", P::exactly(24),
                  floats_setting(6, [](ArmSettings& s, const Bytes& p) { s.world_offset = f32s<6>(p); })});
    registry.add({Reg::SET_GRAVITY_DIR, "set_gravity_dir", P::exactly(12),
                  floats_setting(3, [](ArmSettings& s, const Bytes& p) { s.gravity_direction = f32s<3>(p); })});
    registry.add({Reg::SET_REDUCED_TRSV, "set_reduced_linespeed", P::exactly(4),
                  floats_setting(1, [](ArmSettings& s, const Bytes& p) { s.reduced.tcp_speed = f32(p, 0); })});
    registry.add({Reg::SET_REDUCED_P2PV, "set_reduced_jointspeed", P::exactly(4),
                  floats_setting(1, [](ArmSettings& s, const Bytes& p) { s.reduced.joint_speed = f32(p, 0); })});
    // Fourteen floats of 4 bytes make the 56; the long reduced-state answer sends the same values
    // back.
    registry.add({Reg::SET_REDUCED_JRANGE, "set_reduced_jrange", P::exactly(56),
                  floats_setting(14, [](ArmSettings& s, const Bytes& p) { s.reduced.joint_ranges = f32s<14>(p); })});
    registry.add({Reg::SET_COLLIS_SENS, "set_collis_sens", P::exactly(1),
                  byte_setting(0, 5, [](ArmSettings& s, int v) { s.collision_sensitivity = v; })});
    // Starts at 1, unlike the collision sensitivity above, where 0 is accepted.
    registry.add({Reg::SET_TEACH_SENS, "set_teach_sens", P::exactly(1),
                  byte_setting(1, 5, [](ArmSettings& s, int v) { s.teach_sensitivity = v; })});
    registry.add({Reg::SET_SAFE_LEVEL, "set_safe_level", P::exactly(1),
                  byte_setting(0, 255, [](ArmSettings& s, int v) { s.safe_level = v; })});
    registry.add({Reg::REPORT_TAU_OR_I, "set_report_tau_or_i", P::exactly(1),
                  byte_setting(0, 1, [](ArmSettings& s, int v) { s.report_tau_or_i = v; })});
    registry.add({Reg::SET_REDUCED_MODE, "set_reduced_mode", P::exactly(1),
                  byte_setting(0, 1, [](ArmSettings& s, int v) { s.reduced.on = v == 1; })});
    registry.add({Reg::SET_FENSE_ON, "set_fense_on", P::exactly(1),
                  byte_setting(0, 1, [](ArmSettings& s, int v) { s.reduced.fence_on = v == 1; })});
    registry.add({Reg::SET_COLLIS_REB, "set_collis_reb", P::exactly(1),
                  byte_setting(0, 1, [](ArmSettings& s, int v) { s.reduced.collision_rebound = v == 1; })});
    registry.add({Reg::SET_SELF_COLLIS_CHECK, "set_self_collision_detection", P::exactly(1),
                  byte_setting(0, 1, [](ArmSettings& s, int v) { s.self_collision = v == 1; })});
    registry.add({Reg::GET_SAFE_LEVEL, "get_safe_level", P::exactly(0),
                  byte_query([](const ArmSettings& s) { return s.safe_level; })});
    registry.add({Reg::GET_REPORT_TAU_OR_I, "get_report_tau_or_i", P::exactly(0),
                  byte_query([](const ArmSettings& s) { return s.report_tau_or_i; })});
    registry.add({Reg::GET_REDUCED_MODE, "get_reduced_mode", P::exactly(0),
                  byte_query([](const ArmSettings& s) { return s.reduced.on ? 1 : 0; })});
    // clang-format on
    registry.add({Reg::SET_LIMIT_XYZ, "set_xyz_limits", P::exactly(24), set_xyz_limits});
    registry.add({Reg::GET_REDUCED_STATE, "get_reduced_states", P::exactly(0), get_reduced_state});
    registry.add({Reg::SET_COLLIS_TOOL, "set_collision_tool_model", P::between(1, 6 * 4 + 1), set_collision_tool});
    registry.add({Reg::SET_TIMER, "set_timer", P::exactly(20), set_timer});
    registry.add({Reg::CANCEL_TIMER, "cancel_timer", P::exactly(4), cancel_timer});
    registry.add({Reg::CNTER_RESET, "cnter_reset", P::exactly(0), counter_reset});
    registry.add({Reg::CNTER_PLUS, "cnter_plus", P::exactly(0), counter_plus});
    registry.add({Reg::SAVE_CONF, "save_conf", P::exactly(0), save_conf});
    registry.add({Reg::CLEAN_CONF, "clean_conf", P::exactly(0), clean_conf});
    registry.add({Reg::RELOAD_DYNAMICS, "reload_dynamics", P::exactly(0), accepted});
    registry.add({Reg::SHUTDOWN_SYSTEM, "shutdown_system", P::exactly(1), accepted});
    registry.add({Reg::SET_SERVOT, "set_servot", P::exactly(28), set_servot});
    registry.add({Reg::GET_JOINT_TAU, "get_joint_tau", P::exactly(0), get_joint_tau});
    registry.add({Reg::GET_TCP_ROTATION_RADIUS, "get_tcp_rotation_radius", P::exactly(1), get_tcp_rotation_radius});
    // Eight floats are required, but only the first one enters the answer.
    registry.add({Reg::GET_MAX_JOINT_VELOCITY, "get_max_joint_velocity", P::exactly(32), get_max_joint_velocity});
    registry.add({Reg::GET_PWR_VERSION, "get_power_board_version", P::exactly(0),
                  [](CommandContext&) { return fixed_bytes(kPowerBoardVersion); }});
    registry.add(
        {Reg::GET_HD_TYPES, "get_hd_types", P::exactly(0), [](CommandContext&) { return fixed_bytes(kGearTypes); }});
    registry.add({Reg::CALI_TCP_POSE, "cali_tcp_pose", P::exactly(24 * 4), cali_tcp_pose});
    registry.add({Reg::CALI_TCP_ORIENT, "cali_tcp_orient", P::exactly(6 * 4), cali_tcp_orient});
    // Three poses of six floats plus two trailing bytes. The handler uses only the positions of
    // the poses and ignores the last two bytes, yet a payload without them is refused.
    registry.add({Reg::CALI_WRLD_ORIENT, "cali_user_orient", P::exactly(18 * 4 + 2), cali_user_orient});
    registry.add({Reg::CALI_WRLD_POSE, "cali_user_pos", P::exactly(6 * 4), cali_user_pos});
    registry.add({Reg::IDEN_LOAD, "iden_load", P::between(1, 5), iden_load});
    // The content of the 14 bytes is not examined; only their number matters here.
    registry.add({Reg::IDEN_FRIC, "iden_joint_friction", P::exactly(kRobotSnLength), iden_friction});
}

}  // namespace vekta::sim
