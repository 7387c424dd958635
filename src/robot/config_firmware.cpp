// The whole-configuration snapshot of the controller and its restore, with
// the controller IO settings they include.

#include "api_line.hpp"
#include "cgpio_lines.hpp"
#include "config_args.hpp"
#include "gpio_args.hpp"

#include "vekta/robot/config.hpp"

#include <exception>

namespace vekta {

namespace {

namespace Reg = VCONF::VobusReg;

// A value absent from the wanted configuration means leave it alone, so it never differs. Wanted 3
// against an unknown current value differs, 3 against 3 does not. Floating-point values are
// compared exactly, so a rounding difference is enough to send the setter again.
template <class T>
bool differs(const std::optional<T>& want, const std::optional<T>& now) {
    return want && (!now || *want != *now);
}

/// One setter of a restore: an argument error in the given configuration
/// skips that setter only, so the rest of the configuration still applies.
template <class F>
void apply_setter(const char* key, F&& setter) {
    // Only invalid_argument is absorbed. Any other exception leaves the restore at this point, and
    // the later setters and the final save do not run.
    try {
        setter();
    } catch (const std::invalid_argument& e) {
        VLOG_ERROR("set_firmware_config -> {} not applied: {}", key, e.what());
    }
}

}  // namespace

// Reads the functions of the input and output lines, in that order, indexed by line number. The
// lists are cut to the lines of the box before they leave, so a reply with sixteen entries yields
// eight unless it is a 1300 box. The code goes through check_code, so a pending controller error
// or warning still counts as a successful read.
std::pair<int, std::array<std::vector<int>, 2>> Config::cgpio_function_lists() {
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, {}};
    auto [code, state] = cmd->cgpio_get_state();
    keep_box_lines(state, control_box_is_1300());
    return {check_code(code), {std::move(state.input_functions), std::move(state.output_functions)}};
}

int Config::write_cgpio_function(bool output, int ionum, int fun) {
    // The same checks as the IO setters: an entry past the last line is refused, not sent.
    gpio_args::cgpio_line(ionum);
    // Both argument checks throw before the connection is looked at, so a bad entry is reported
    // the same way offline; during a restore apply_setter catches it.
    gpio_args::byte(fun, "fun");
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->set_nu8(output ? Reg::CGPIO_SET_OUT_FUN : Reg::CGPIO_SET_IN_FUN, {ionum, fun});
    if (output)
        VEKTA_API_LINE(code, "API -> set_cgpio_digital_output_function(ionum={}, fun={}) -> code={}", ionum, fun, code);
    else
        VEKTA_API_LINE(code, "API -> set_cgpio_digital_input_function(ionum={}, fun={}) -> code={}", ionum, fun, code);
    // This is the raw code, not passed through check_code, so a warning reaches the caller as a
    // nonzero value.
    return code;
}

// The restore uses io_type 0 for the first element of gpio_reset and 1 for the second.
int Config::write_io_reset_when_stop(int io_type, bool on_off) {
    if (auto refused = vekta_is_connected()) return *refused;
    return arm_cmd()->set_nu8(Reg::SET_IO_STOP_RESET, {io_type, on_off ? 1 : 0});
}

std::pair<int, FirmwareConfig> Config::get_firmware_config() {
    const auto [io_code, functions] = cgpio_function_lists();
    const auto [reduced_code, reduced] = get_reduced_states();
    const auto [flag_code, tau_or_i] = get_report_tau_or_i();
    int code = flag_code;
    if (reduced_code == 0 && flag_code == 0)
        code = io_code;
    else if (io_code == 0 && flag_code == 0)
        code = reduced_code;

    FirmwareConfig c;
    // These accessors return no code of their own, so the returned code speaks only for the three
    // queries above. The fields are filled whatever that code is.
    c.coll_sens = collision_sensitivity();
    c.teach_sens = teach_sensitivity();
    c.grav_dir = gravity_direction();
    c.tcp_load = tcp_load();
    c.tcp_offset = position_offset();
    // The limits come as a pair, and element 1 is stored as the maximum.
    c.tcp_maxacc = tcp_acc_limit()[1];
    c.tcp_jerk = tcp_jerk();
    c.joint_maxacc = joint_acc_limit()[1];
    c.joint_jerk = joint_jerk();
    c.world_offset = world_offset();
    c.report_tau_or_i = tau_or_i;
    c.cgpio_input_func = functions[0];
    c.cgpio_output_func = functions[1];
    c.reduced_states = reduced;
    c.gpio_reset = gpio_reset_config();
    c.coll_params = self_collision_params();
    return {code, c};
}

// Sends the reduced-mode limits that differ, each in its own apply_setter so that one refused
// value does not stop the others.
void Config::restore_reduced_states(const ReducedStatesInfo& want, const ReducedStatesInfo& now) {
    if (want.tcp_boundary != now.tcp_boundary)
        apply_setter("REDUCED_STATES", [&] {
            set_reduced_tcp_boundary(std::vector<double>(want.tcp_boundary.begin(), want.tcp_boundary.end()));
        });
    if (want.tcp_speed != now.tcp_speed)
        apply_setter("REDUCED_STATES", [&] { set_reduced_max_tcp_speed(want.tcp_speed); });
    if (want.joint_speed != now.joint_speed)
        apply_setter("REDUCED_STATES", [&] { set_reduced_max_joint_speed(want.joint_speed); });
    // Unlike differs(), the optional fields need a value on both sides: if the controller did not
    // report one, the wanted value is not sent.
    if (want.joint_ranges && now.joint_ranges && *want.joint_ranges != *now.joint_ranges)
        apply_setter("REDUCED_STATES", [&] {
            set_reduced_joint_range(std::vector<double>(want.joint_ranges->begin(), want.joint_ranges->end()));
        });
    if (want.fense_on && now.fense_on && *want.fense_on != *now.fense_on) set_fense_mode(*want.fense_on != 0);
    if (want.collision_rebound && now.collision_rebound && *want.collision_rebound != *now.collision_rebound)
        set_collision_rebound(*want.collision_rebound != 0);
    // Sent last, so the new limits have been sent before the mode can be switched on, and sent
    // even when it is unchanged.
    set_reduced_mode(want.on != 0);
}

void Config::set_firmware_config(const FirmwareConfig& config) {
    // The current snapshot is the baseline: settings that already match are not sent again. Its
    // code is not used here; a value missing from it counts as different where differs() decides.
    const FirmwareConfig now = get_firmware_config().second;
    if (differs(config.coll_sens, now.coll_sens))
        apply_setter("COLL_SENS", [&] { set_collision_sensitivity(*config.coll_sens); });
    if (differs(config.teach_sens, now.teach_sens))
        apply_setter("TEACH_SENS", [&] { set_teach_sensitivity(*config.teach_sens); });
    if (differs(config.grav_dir, now.grav_dir))
        apply_setter("GRAV_DIR", [&] {
            set_gravity_direction(std::vector<double>(config.grav_dir->begin(), config.grav_dir->end()));
        });
    if (differs(config.tcp_load, now.tcp_load))
        apply_setter("TCP_LOAD", [&] {
            // Mass and centre travel in one call, so a change in either sends both.
            set_tcp_load(config.tcp_load->mass,
                         std::vector<double>(config.tcp_load->center.begin(), config.tcp_load->center.end()));
        });
    if (differs(config.tcp_offset, now.tcp_offset))
        apply_setter("TCP_OFFSET", [&] {
            set_tcp_offset(std::vector<double>(config.tcp_offset->begin(), config.tcp_offset->end()));
        });
    if (differs(config.tcp_maxacc, now.tcp_maxacc))
        apply_setter("TCP_MAXACC", [&] { set_tcp_maxacc(*config.tcp_maxacc); });
    if (differs(config.tcp_jerk, now.tcp_jerk)) apply_setter("TCP_JERK", [&] { set_tcp_jerk(*config.tcp_jerk); });
    if (differs(config.joint_maxacc, now.joint_maxacc))
        apply_setter("JOINT_MAXACC", [&] { set_joint_maxacc(*config.joint_maxacc); });
    if (differs(config.joint_jerk, now.joint_jerk))
        apply_setter("JOINT_JERK", [&] { set_joint_jerk(*config.joint_jerk); });
    if (differs(config.world_offset, now.world_offset))
        apply_setter("WORLD_OFFSET", [&] {
            set_world_offset(std::vector<double>(config.world_offset->begin(), config.world_offset->end()));
        });
    if (differs(config.report_tau_or_i, now.report_tau_or_i))
        apply_setter("REPORT_TAU_OR_I", [&] { set_report_tau_or_i(*config.report_tau_or_i); });
    if (differs(config.gpio_reset, now.gpio_reset))
        apply_setter("GPIO_RESET_CONFIG", [&] {
            // The two entries are compared as a whole, so a change in one rewrites both.
            write_io_reset_when_stop(0, (*config.gpio_reset)[0] != 0);
            write_io_reset_when_stop(1, (*config.gpio_reset)[1] != 0);
        });
    // Without reduced states on both sides the whole group is left alone, including the mode
    // switch.
    if (config.reduced_states && now.reduced_states)
        restore_reduced_states(*config.reduced_states, *now.reduced_states);
    const auto restore_functions = [&](const char* key, bool output, const std::optional<std::vector<int>>& want,
                                       const std::optional<std::vector<int>>& have) {
        if (!want) return;
        for (std::size_t i = 0; i < want->size(); ++i) {
            if (have && i < have->size() && (*have)[i] == (*want)[i]) continue;
            apply_setter(key, [&] { write_cgpio_function(output, static_cast<int>(i), (*want)[i]); });
        }
    };
    restore_functions("CGPIO_INPUT_FUNC_CONFIG", false, config.cgpio_input_func, now.cgpio_input_func);
    restore_functions("CGPIO_OUTPUT_FUNC_CONFIG", true, config.cgpio_output_func, now.cgpio_output_func);
    if (config.coll_params && now.coll_params) {
        const auto& want = *config.coll_params;
        const auto& have = *now.coll_params;
        if (want.enabled != have.enabled)
            apply_setter("COLL_PARAMS", [&] { set_self_collision_detection(want.enabled != 0); });
        // The setter takes type and parameters together, so a difference in either sends both.
        if (want.tool_type != have.tool_type || want.tool_params != have.tool_params)
            apply_setter("COLL_PARAMS", [&] {
                set_collision_tool_model(want.tool_type,
                                         std::vector<double>(want.tool_params.begin(), want.tool_params.end()));
            });
    }
    // Runs once after all the setters, even if none of them had anything to send.
    save_conf();
}

}  // namespace vekta
