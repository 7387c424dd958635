/*
 * Turns the command line into simulator options and produces the program's texts: help, the line
 * with the bound ports, and the ports file. One table of flags drives both parsing and help, so a
 * flag's syntax, description and effect sit in a single entry. parse_cli() applies the entries in
 * command-line order, then fills in the ports nobody chose and checks the result as a whole; bad
 * input leaves as a CliError. The port texts read a Simulator and are meaningful once it has
 * started, since only then are free ports known.
 */
#include "vekta_sim/cli.hpp"

#include "servo_scenario_cli.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace vekta::sim {

namespace {

using Apply = void (*)(CliConfig&, std::string_view);

// One row of the flag table. Rows appear in the help in table order, and a heading is printed
// whenever the group differs from the row before, so rows of one group must stay next to each
// other.
struct FlagSpec {
    std::string_view group;
    std::string_view name;
    // Also steers parsing: a non-empty text makes parse_cli() demand a value, an empty one makes
    // it refuse one.
    std::string_view value;  ///< empty for switches
    std::string_view help;
    // Writes the value into the configuration and throws CliError when it does not parse. It gets
    // an empty view for switches. Functions that assign let the last occurrence of a flag win,
    // while those that insert or append collect repeated ones.
    Apply apply;
};

// Integers in decimal or with a 0x prefix, checked against a range.
long long parse_int(std::string_view flag, std::string_view text, long long lo, long long hi) {
    // A leading zero alone does not change the base, so "010" is ten. The length test keeps a bare
    // "0x" in decimal, where parsing stops at the x and the text is rejected.
    int base = 10;
    std::string_view digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    long long v = 0;
    // from_chars takes no leading blanks or plus sign and ignores the locale. A number too large
    // for long long comes back as an error code, so it is reported as not a number rather than as
    // out of range.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    // The end check rejects trailing characters: "12ab" parses as 12 but stops at the a, which is
    // not the end of the text.
    if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty())
        throw CliError(fmt::format("{}: \"{}\" is not a number", flag, text));
    // Both bounds are inclusive. The message shows the parsed value in decimal, so 0x1FF against
    // 0..255 reads "511 is not in 0..255".
    if (v < lo || v > hi) throw CliError(fmt::format("{}: {} is not in {}..{}", flag, v, lo, hi));
    return v;
}

int to_int(std::string_view flag, std::string_view text, long long lo, long long hi) {
    // The cast loses nothing as long as the caller's bounds fit an int, which they do throughout
    // the flag table; the largest is 1 << 30.
    return static_cast<int>(parse_int(flag, text, lo, hi));
}

std::uint8_t to_byte(std::string_view flag, std::string_view text) {
    // The range check comes before the narrowing, so 256 is refused instead of wrapping to 0.
    return static_cast<std::uint8_t>(parse_int(flag, text, 0, 255));
}

// Takes exactly three numbers, with an optional v in front. For "v2.4.0" the v is dropped, then 2
// and 4 are cut off at their dots and the remaining "0" becomes the revision.
FirmwareVersion to_firmware(std::string_view text) {
    std::string_view t = text;
    if (!t.empty() && (t[0] == 'v' || t[0] == 'V')) t.remove_prefix(1);
    std::array<int, 3> parts{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto dot = i + 1 < parts.size() ? t.find('.') : std::string_view::npos;
        // Reached when one of the first two parts has no dot after it, as in "2.4"; an empty part
        // such as in "2..1" fails in to_int() instead.
        if (i + 1 < parts.size() && dot == std::string_view::npos)
            throw CliError(fmt::format("--firmware: \"{}\" is not MAJOR.MINOR.REVISION", text));
        parts[i] = to_int("--firmware", t.substr(0, dot), 0, 99999);
        // Steps past the part and its dot, so the next round starts at the following number.
        if (dot != std::string_view::npos) t.remove_prefix(dot + 1);
    }
    return {parts[0], parts[1], parts[2]};
}

vekta::log::Level to_level(std::string_view text) {
    using L = vekta::log::Level;
    static constexpr std::array<std::pair<std::string_view, L>, 6> kLevels = {{{"verbose", L::Verbose},
                                                                               {"debug", L::Debug},
                                                                               {"info", L::Info},
                                                                               {"warning", L::Warning},
                                                                               {"error", L::Error},
                                                                               {"critical", L::Critical}}};
    // The comparison is exact, including case: "Info" is unknown.
    for (const auto& [name, level] : kLevels)
        if (name == text) return level;
    throw CliError(fmt::format("--log-level: unknown level \"{}\"", text));
}

ModbusFault parse_modbus_fault(std::string_view text) {
    const auto colon = text.find(':');
    // Without a colon the position is npos and substr() yields the whole text, so "silent" and
    // "silent:9" both look up "silent".
    const auto kind = modbus_fault_kind(text.substr(0, colon));
    if (!kind) throw CliError(fmt::format("--modbus-fault: unknown fault \"{}\"", text.substr(0, colon)));
    ModbusFault f{*kind};
    // Without a colon the host keeps the default of ModbusFault. A colon with nothing after it is
    // an error, because an empty text is not a number. Values other than the two bus hosts pass
    // this check as long as they lie in 0..255.
    if (colon != std::string_view::npos) f.host = to_int("--modbus-fault", text.substr(colon + 1), 0, 255);
    return f;
}

// clang-format off
constexpr std::array kFlags = {
    FlagSpec{"Listening", "--address", "ADDR", "IPv4 address or host name to listen on (default 127.0.0.1)",
        [](CliConfig& c, std::string_view v) { c.options.address = std::string(v); }},
    FlagSpec{"Listening", "--port", "N", "command port (default 502; 0 = pick a free port and report it, and "
        "free ports for the report streams not given below)",
        [](CliConfig& c, std::string_view v) { c.options.command_port = to_int("--port", v, 0, 65535); }},
    FlagSpec{"Listening", "--uds", "", "also listen on the local stream socket {uds-dir}/vektacontroller_uds_{port}, "
        "removed again on exit",
        [](CliConfig& c, std::string_view) { c.options.uds = true; }},
    FlagSpec{"Listening", "--uds-dir", "DIR", "folder of the local stream socket (default /tmp)",
        [](CliConfig& c, std::string_view v) { c.options.uds_dir = std::string(v); }},

    FlagSpec{"Listening", "--serial", "", "also serve the command channel on a serial line: a pseudo-terminal "
        "pair opened here; the device to open is printed as serial=PATH and written to the ports file",
        [](CliConfig& c, std::string_view) { c.options.serial = true; }},

    FlagSpec{"Reports", "--report-real-port", "N", "real report stream port (default 30003; 0 = free port, "
        "-1 = off)",
        [](CliConfig& c, std::string_view v) { c.options.reports.real_port = to_int("--report-real-port", v, -1, 65535); }},
    FlagSpec{"Reports", "--report-normal-port", "N", "normal report stream port (default 30001; 0 = free port, "
        "-1 = off)",
        [](CliConfig& c, std::string_view v) {
            // The lower bound admits -1 for off but not -2, the value parse_cli() uses for a port
            // that was not given, so a user cannot type that marker by accident.
            c.options.reports.normal_port = to_int("--report-normal-port", v, -1, 65535); }},
    FlagSpec{"Reports", "--report-rich-port", "N", "rich report stream port (default 30002; 0 = free port, "
        "-1 = off)",
        [](CliConfig& c, std::string_view v) { c.options.reports.rich_port = to_int("--report-rich-port", v, -1, 65535); }},
    FlagSpec{"Reports", "--report-rate", "HZ", "reports per second on each stream (default 100)",
        [](CliConfig& c, std::string_view v) { c.options.reports.rate_hz = to_int("--report-rate", v, 1, 1000); }},
    FlagSpec{"Reports", "--old-protocol", "", "old-protocol layouts on the normal and rich streams",
        [](CliConfig& c, std::string_view) { c.options.reports.old_protocol = true; }},
    FlagSpec{"Reports", "--no-reports", "", "serve no report streams",
        [](CliConfig& c, std::string_view) { c.options.reports_enabled = false; }},

    FlagSpec{"Web application", "--web-port", "N", "web application (HTTP) port (default 18333; 0 = free port)",
        [](CliConfig& c, std::string_view v) { c.options.web.port = to_int("--web-port", v, 0, 65535); }},
    FlagSpec{"Web application", "--no-web", "", "serve no web application",
        [](CliConfig& c, std::string_view) { c.options.web_enabled = false; }},
    FlagSpec{"Web application", "--web-fault", "KIND", "answer every web request badly: status-500, not-json, "
        "error-code (code 2) or silent (accept and never answer)",
        [](CliConfig& c, std::string_view v) {
            const auto fault = web_fault_from_name(v);
            if (!fault) throw CliError(fmt::format("--web-fault: unknown fault \"{}\"", v));
            c.options.web.fault = *fault; }},
    FlagSpec{"Web application", "--mount-degrees", "TILT,ROTATION", "the mount angles the web application "
        "reports (default 0,0)",
        [](CliConfig& c, std::string_view v) {
            const auto comma = v.find(',');
            // The angles are split at the first comma and must be whole degrees: "10,-90" gives
            // tilt 10 and rotation -90, while "1,2,3" fails because "2,3" is not a number.
            if (comma == std::string_view::npos) throw CliError("--mount-degrees needs TILT,ROTATION");
            c.options.web.mount_degrees = {static_cast<double>(to_int("--mount-degrees", v.substr(0, comma), -360, 360)),
                                           static_cast<double>(to_int("--mount-degrees", v.substr(comma + 1), -360, 360))}; }},
    FlagSpec{"Web application", "--blockly-app", "NAME", "a stored block program (repeatable)",
        [](CliConfig& c, std::string_view v) { c.options.web.blockly_apps.emplace_back(v); }},
    FlagSpec{"Web application", "--traj-fault", "KIND", "saving and loading trajectories: stuck (status stays "
        "busy), idle (status reads idle) or fail",
        [](CliConfig& c, std::string_view v) {
            // The words are matched exactly. None of them leads back to TrajFault::None, so once
            // the flag is given a later use can change the fault but not clear it.
            if (v == "stuck") c.options.trajectories.fault = TrajFault::Stuck;
            else if (v == "idle") c.options.trajectories.fault = TrajFault::Idle;
            else if (v == "fail") c.options.trajectories.fault = TrajFault::Fail;
            else throw CliError(fmt::format("--traj-fault: unknown fault \"{}\"", v)); }},

    FlagSpec{"Identity", "--axis", "N", "joint count: 5, 6 or 7 (default 6)",
        [](CliConfig& c, std::string_view v) { c.options.identity.axis = to_int("--axis", v, 5, 7); }},
    FlagSpec{"Identity", "--arm-type", "N", "arm type (default 6)",
        [](CliConfig& c, std::string_view v) { c.options.identity.arm_type = to_int("--arm-type", v, 0, 255); }},
    FlagSpec{"Identity", "--robot-sn", "TEXT", "robot serial number (no blanks or commas)",
        [](CliConfig& c, std::string_view v) { c.options.identity.robot_sn = std::string(v); }},
    FlagSpec{"Identity", "--control-box-sn", "TEXT", "control-box serial number; characters 2-5 of 1300 or more "
        "mean the newer control box",
        [](CliConfig& c, std::string_view v) { c.options.identity.control_box_sn = std::string(v); }},
    FlagSpec{"Identity", "--firmware", "X.Y.Z", "firmware version, major a single digit (default 2.4.0)",
        [](CliConfig& c, std::string_view v) { c.options.identity.firmware = to_firmware(v); }},
    FlagSpec{"Identity", "--version-text", "TEXT", "send TEXT verbatim as the version (at most 40 bytes), "
        "e.g. an old controller's date-only text",
        [](CliConfig& c, std::string_view v) { c.options.identity.version_text = std::string(v); }},

    FlagSpec{"Initial state", "--state", "N", "controller state (default 2 sleeping; 4 and 5 cannot move)",
        [](CliConfig& c, std::string_view v) { c.options.initial.state = to_int("--state", v, 0, 255); }},
    FlagSpec{"Initial state", "--mode", "N", "controller mode 0-7 (default 0)",
        [](CliConfig& c, std::string_view v) { c.options.initial.mode = to_int("--mode", v, 0, kMaxMode); }},
    FlagSpec{"Initial state", "--error-code", "N", "controller error code (default 0)",
        [](CliConfig& c, std::string_view v) { c.options.initial.error_code = to_int("--error-code", v, 0, 255); }},
    FlagSpec{"Initial state", "--warn-code", "N", "controller warning code (default 0)",
        [](CliConfig& c, std::string_view v) { c.options.initial.warn_code = to_int("--warn-code", v, 0, 255); }},
    FlagSpec{"Initial state", "--cmdnum", "N", "commands waiting in the controller's queue (default 0)",
        [](CliConfig& c, std::string_view v) { c.options.initial.cmd_num = to_int("--cmdnum", v, 0, 65535); }},
    FlagSpec{"Initial state", "--motors-disabled", "", "start with every motor disabled and brake engaged "
        "(the arm then reports not ready)",
        [](CliConfig& c, std::string_view) { c.options.initial.motors_enabled = false; }},

    FlagSpec{"Faults", "--drop-next", "N", "answer none of the next N requests",
        [](CliConfig& c, std::string_view v) { c.options.faults.drop_next = to_int("--drop-next", v, 0, 1 << 30); }},
    FlagSpec{"Faults", "--drop-register", "REG", "never answer register REG (repeatable)",
        [](CliConfig& c, std::string_view v) { c.options.faults.drop_registers.insert(to_byte("--drop-register", v)); }},
    FlagSpec{"Faults", "--stale-replies", "K", "send K copies with earlier transaction numbers before each reply",
        [](CliConfig& c, std::string_view v) { c.options.faults.stale_replies = to_int("--stale-replies", v, 0, 100); }},
    FlagSpec{"Faults", "--heartbeat-first", "", "send a heartbeat-style answer (transaction 0) before each reply",
        [](CliConfig& c, std::string_view) { c.options.faults.heartbeat_first = true; }},
    FlagSpec{"Faults", "--force-state-bits", "BITS", "OR BITS (0x08 refused, 0x10 not ready, 0x20 warning, "
        "0x40 error) into every state byte",
        [](CliConfig& c, std::string_view v) { c.options.faults.force_state_bits = to_byte("--force-state-bits", v); }},
    FlagSpec{"Faults", "--truncate", "N", "drop the last N bytes of each reply (length field unchanged)",
        [](CliConfig& c, std::string_view v) { c.options.faults.truncate = to_int("--truncate", v, 0, 1 << 16); }},
    FlagSpec{"Faults", "--extend", "N", "append N zero bytes to each reply (length field unchanged)",
        [](CliConfig& c, std::string_view v) { c.options.faults.extend = to_int("--extend", v, 0, 1 << 16); }},
    FlagSpec{"Faults", "--close-after", "N", "answer N more requests, then close that connection "
        "(0: close on the next request without answering)",
        [](CliConfig& c, std::string_view v) { c.options.faults.close_after = to_int("--close-after", v, 0, 1 << 30); }},
    FlagSpec{"Faults", "--reply-delay-ms", "MS", "wait MS milliseconds before answering",
        [](CliConfig& c, std::string_view v) {
            // The upper bound of 3600000 ms is one hour.
            c.options.faults.reply_delay = Millis(to_int("--reply-delay-ms", v, 0, 3600000)); }},
    FlagSpec{"Faults", "--frame-gap-ms", "MS", "pause between injected frames and the reply (default 20), so a "
        "client reading as data arrives sees each frame in its own read",
        [](CliConfig& c, std::string_view v) { c.options.faults.frame_gap = Millis(to_int("--frame-gap-ms", v, 0, 10000)); }},
    FlagSpec{"Faults", "--fault-register", "REG", "apply the faults above (except --drop-register) to register "
        "REG only",
        [](CliConfig& c, std::string_view v) { c.options.faults.only_register = to_byte("--fault-register", v); }},

    FlagSpec{"Identification", "--iden-delay-ms", "MS", "the load and friction identification commands "
        "answer after MS milliseconds (default 0)",
        [](CliConfig& c, std::string_view v) {
            c.options.identification.delay = Millis(to_int("--iden-delay-ms", v, 0, 3600000)); }},
    FlagSpec{"Serial faults", "--serial-garbage", "N", "write N junk bytes before each serial reply",
        [](CliConfig& c, std::string_view v) { c.options.serial_faults.garbage = to_int("--serial-garbage", v, 0, 4096); }},
    FlagSpec{"Serial faults", "--serial-split", "N", "write each serial reply in N pieces",
        [](CliConfig& c, std::string_view v) { c.options.serial_faults.split = to_int("--serial-split", v, 0, 64); }},
    FlagSpec{"Serial faults", "--serial-bad-crc", "", "send every serial reply with a wrong CRC",
        [](CliConfig& c, std::string_view) { c.options.serial_faults.bad_crc = true; }},
    FlagSpec{"Serial faults", "--serial-oversize", "", "announce a length of 50 or more in every serial reply",
        [](CliConfig& c, std::string_view) { c.options.serial_faults.oversize = true; }},
    FlagSpec{"Buses", "--port-503", "N", "second command port for transparent tool-end transmission (0 = free "
        "port; not served unless given)",
        [](CliConfig& c, std::string_view v) { c.options.command_port_503 = to_int("--port-503", v, 0, 65535); }},
    FlagSpec{"Buses", "--modbus-fault", "KIND[:HOST]", "the tool-end (host 9) and control-box (host 11) buses "
        "misbehave: silent (no device answers; the controller raises the bus error 19 or 100 + host), "
        "wrong-length (responses lose their last byte), wrong-crc (responses arrive with a broken CRC and are "
        "dropped like silence), exception (every request gets exception 4); only on HOST when given",
        [](CliConfig& c, std::string_view v) { c.options.modbus_fault = parse_modbus_fault(v); }},
    FlagSpec{"Buses", "--linear-track-fault", "KIND", "the linear track (slave 1 on host 11) misbehaves: stuck "
        "(reports motion but never arrives), error (raises its error code when a motion starts), silent (never "
        "answers)",
        [](CliConfig& c, std::string_view v) {
            const auto kind = track_fault(v);
            if (!kind) throw CliError(fmt::format("--linear-track-fault: unknown fault \"{}\"", v));
            c.options.linear_track.fault = *kind; }},
    FlagSpec{"Buses", "--robotiq-object-at", "BITS", "an object stops the Robotiq gripper's fingers at "
        "position BITS (0-255): closing onto it reads gOBJ 2, opening onto it gOBJ 1",
        [](CliConfig& c, std::string_view v) { c.options.robotiq.object_at = to_int("--robotiq-object-at", v, 0, 255); }},
    FlagSpec{"Buses", "--robotiq-fault", "KIND[:CODE]", "the Robotiq gripper misbehaves: stall (the fingers stop "
        "short and never report arrival), no-activation (activation never completes), error (the fault register "
        "reads CODE, default 12), silent (never answers)",
        [](CliConfig& c, std::string_view v) {
            const auto colon = v.find(':');
            const auto kind = robotiq_fault_kind(v.substr(0, colon));
            if (!kind) throw CliError(fmt::format("--robotiq-fault: unknown fault \"{}\"", v.substr(0, colon)));
            // The kind is set even when no code follows; fault_code then keeps the default of
            // RobotiqSettings. A given code must lie in 1..15, so "error:0" is refused.
            c.options.robotiq.fault = *kind;
            if (colon != std::string_view::npos)
                c.options.robotiq.fault_code = to_int("--robotiq-fault", v.substr(colon + 1), 1, 15); }},
    FlagSpec{"Buses", "--tool-gripper", "KIND", "the gripper on slave 8 of the tool bus: standard (default), "
        "glim or none",
        [](CliConfig& c, std::string_view v) {
            const auto kind = tool_gripper_kind(v);
            if (!kind) throw CliError(fmt::format("--tool-gripper: unknown gripper \"{}\"", v));
            c.options.grippers.tool_gripper = *kind; }},
    FlagSpec{"Buses", "--device-fault", "gripper:KIND", "the tool gripper misbehaves: stuck (creeps, never "
        "reaches its target and reports moving), error (fails with error code 11 shortly after a move starts), "
        "silent (never answers)",
        [](CliConfig& c, std::string_view v) {
            constexpr std::string_view kPrefix = "gripper:";
            // The prefix is required: "gripper:stuck" looks up "stuck", whereas plain "stuck"
            // becomes nullopt and ends in the same error as an unknown kind.
            const auto kind = v.starts_with(kPrefix) ? device_fault_kind(v.substr(kPrefix.size())) : std::nullopt;
            if (!kind) throw CliError(fmt::format("--device-fault: unknown fault \"{}\"", v));
            c.options.grippers.fault = *kind; }},

    FlagSpec{"Servo scenarios", "--servo-ident-fail", "J", "joint J's identification register 0x0600 answers "
        "0 instead of J, so a client reads that joint through the error path (repeatable)",
        [](CliConfig& c, std::string_view v) {
            // Joints collect in a set, so naming one twice has no further effect.
            c.options.servo_scenarios.ident_fail.insert(parse_scenario_joint("--servo-ident-fail", v)); }},
    FlagSpec{"Servo scenarios", "--servo-reserved", "J:ADDR", "register ADDR of servo J is reserved: normal reads "
        "answer with the warning bit, error-path reads with 0x02 in bits 8-15 (repeatable)",
        [](CliConfig& c, std::string_view v) {
            c.options.servo_scenarios.reserved.insert(parse_scenario_register("--servo-reserved", v)); }},
    FlagSpec{"Servo scenarios", "--servo-silent", "J:ADDR", "reads of register ADDR of servo J are never "
        "answered (repeatable)",
        [](CliConfig& c, std::string_view v) {
            c.options.servo_scenarios.silent.insert(parse_scenario_register("--servo-silent", v)); }},
    FlagSpec{"Servo scenarios", "--servo-value", "J:ADDR=V", "register ADDR of servo J starts at V (may be "
        "negative) (repeatable)",
        [](CliConfig& c, std::string_view v) {
            const auto [ref, value] = parse_scenario_value("--servo-value", v);
            // Assignment instead of insertion: when the same register is given twice, the later
            // value replaces the earlier one.
            c.options.servo_scenarios.values[ref] = value; }},

    FlagSpec{"Process", "--ports-file", "PATH", "write the bound ports as JSON to PATH once listening "
        "(removed on exit)",
        [](CliConfig& c, std::string_view v) { c.ports_file = std::string(v); }},
    FlagSpec{"Process", "--parent-pid", "PID", "exit (status 0) when process PID ends",
        [](CliConfig& c, std::string_view v) { c.parent_pid = to_int("--parent-pid", v, 1, 1 << 30); }},
    FlagSpec{"Process", "--exit-on-stdin-eof", "", "exit (status 0) when standard input reaches end of file; "
        "stdin is not read otherwise",
        [](CliConfig& c, std::string_view) { c.exit_on_stdin_eof = true; }},
    FlagSpec{"Process", "--log-level", "LEVEL", "verbose (every frame), debug (connections), info, warning "
        "(default), error or critical",
        [](CliConfig& c, std::string_view v) { c.log_level = to_level(v); }},
    FlagSpec{"Process", "--help", "", "show this text and exit (also -h)",
        [](CliConfig& c, std::string_view) { c.show_help = true; }},
    FlagSpec{"Process", "--version", "", "show the version and exit",
        [](CliConfig& c, std::string_view) { c.show_version = true; }},
};
// clang-format on

const FlagSpec* find_flag(std::string_view name) {
    if (name == "-h") name = "--help";
    // Names must match in full; shortened flags are not recognised. The returned pointer leads
    // into the static table and stays valid for the whole run.
    for (const auto& f : kFlags)
        if (f.name == name) return &f;
    return nullptr;
}

// Opens the help text. It repeats the shape of listening_line() and the exit statuses of main(),
// so a change to either has to be carried over here by hand.
constexpr std::string_view kIntro = R"(vekta-sim: a simulated Vekta robot-arm controller for development and tests.

Usage: vekta-sim [FLAGS]

It answers the binary command protocol on a TCP port (and, with --uds, on the
local stream socket the client prefers) and serves the report streams, the way
the controller does: frames are reassembled by their length field, every reply
echoes the request's transaction number and protocol id, and heartbeats are
answered with transaction number 0. It prints one line with the bound ports, e.g.
  vekta-sim listening command=127.0.0.1:40123 real=40125 normal=40127 rich=40129
and runs until SIGINT or SIGTERM (exit status 0). Numbers may be decimal or
0x-prefixed hexadecimal. Exit status 2 means a bad command line, 1 a failure
to start.
)";

// Closes the help text after the flag groups. The raw string starts with a line break, which gives
// the blank line between the last flag and this section.
constexpr std::string_view kModel = R"(
What it models:
  - identity: get_version (1) and get_robot_sn (2), 40 bytes each
  - state, mode, error and warning codes, queue depth: registers 12-17, 19
  - motor enable and brakes per joint: registers 11, 18 (axis 8 = all joints)
  - servo drive registers of every joint and of the end effector (id 8):
    read/write 101-104, zero 105, debug message 106, error-path read 107.
    Unwritten registers read 0xSAAA (servo number, then the address), except a
    few with plausible values; 0x0600 answers the joint's own number.
    The servo scenario flags make single registers misbehave.
  - reply state byte: 0x40 while an error code is set, 0x20 while a warning
    code is set, 0x10 while not ready (a joint motor disabled, or state 4/5),
    0x08 for refused commands (unknown register, wrong payload size, value
    out of range); refused replies carry no payload.
  - report streams, new or old protocol, at a fixed rate (default 100 per
    second): real (30003), normal (30001) and rich (30002, 494-byte frames).
    State, mode, codes, queue depth and motor bits follow the model, and so do
    joint angles, pose and speeds once the arm has been commanded (payload and
    simulation flag once set); the other values are fixed (or set by tests
    in-process).
  - motion: a queue of motion commands (21-28, 83, 92; pauses 26) run one
    after the other; the queue depth counts them. Joint moves interpolate in
    joint space at the commanded joint speed; lines interpolate in Cartesian
    space at the commanded TCP speed; arcs follow the circle through start,
    first and second pose for the given share of its circumference. State 1
    while the queue runs, 2 when empty; set_state 3 pauses (the arm holds),
    0 resumes, 4 stops and clears the queue. Moves are ignored while the arm
    is not ready, holds an error or is in another mode.
  - errors: a target beyond a joint's range sets controller error 23, one out
    of reach error 25; either (or any controller error) stops the arm (state 4)
    and clears the queue.
  - dry runs: a positive only-check byte plans and checks the move without
    moving; the third reply byte is 1 when it fails (types 2 and 3 plan on
    from the previous check's end).
  - servo mode 1 (29, 30, 93): targets are taken at once; velocity modes 4/5
    (81, 82): the arm moves at the given velocities for the given duration.
  - kinematics of a toy chain of its own: base turn J1, a two-link arm in the
    vertical plane (shoulder J2, elbow J3; J4 on 7 joints) with a fixed tool
    drop, and the wrist joints giving roll, pitch and yaw directly; all joints
    at 0 is the home pose [201.5, 0, 140.5, 180, 0, 0]. It answers pose and
    joint queries (41, 42, 91), inverse and forward kinematics (43, 44),
    limit checks (45, 46) and pose offsets (76). Joint ranges are those of the
    arm type. Payload (36), simulation robot (79) and the switches 66 and 80
    are accepted.

  - trajectories (61-65): recording samples the joint angles 100 times a
    second; saving files the recording in memory under its name (1-80
    printable characters ending in ".traj") and empties it; loading picks a
    stored one; both finish about 200 ms later (read/write status 65).
    Playback replays the samples as joint moves at the recorded pace (times
    the speed factor 1, 2 or 4) in mode 11, then sleeps (state 2).
  - the web application (HTTP, default port 18333): POST /v2/api with
    {"cmd", "args", "kwargs"} answers {"code", "data"} for block programs,
    trajectory playback and deletion, the initial point, the mount angles and
    a few Vekta.vekta.* queries; POST /cmd {"cmd": "vekta_list_trajs"} lists
    the stored trajectories. --web-fault makes every answer fail.

  - the Robotiq gripper on the tool-end bus (Modbus slave 9 at 115200 baud):
    activation, fingers travelling to the requested position at the
    requested speed, an object (--robotiq-object-at) and faults
    (--robotiq-fault); the base board's (id 10) and the tool board's
    version, serial number, inertial sensor and identification registers.

What it does not model (yet):
  - accelerations, blend radii (every move stops at its target), move times,
    dynamics, efforts, collisions and the controller's speed limits
  - the port-503 channel, the serial line, other tool-end and control-box devices, and every register not listed
    above (those are refused with 0x08)
)";

}  // namespace

// Works in three stages: a scan for help, one pass that applies each flag, and a last step that
// settles the ports and checks the options together. The last step has to wait for the whole line,
// because the default of the report and web ports depends on --port, which may stand anywhere.
CliConfig parse_cli(std::span<const std::string> args) {
    CliConfig config;
    config.options.reports_enabled = true;  // the program serves reports unless told not to
    config.options.web_enabled = true;      // and the web application
    // Unset report ports are marked so that "--port 0" can take free ones for them too.
    constexpr int kUnset = -2;
    // The web port gets the same marker as the report ports and is resolved with them below.
    config.options.web.port = kUnset;
    config.options.reports.real_port = config.options.reports.normal_port = config.options.reports.rich_port = kUnset;
    // Asking for help never fails, whatever else is on the line.
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            // The scan looks at every argument, even one that would be the value of another flag,
            // so "--address --help" shows the help too.
            config.show_help = true;
            // The configuration returned here still carries the port markers and has not been
            // checked. Callers must look at show_help before they use the options, as main() does.
            return config;
        }
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Optional, to tell a missing "=" from an empty value: "--address=" passes an empty text
        // on, while "--address" alone takes the next argument.
        std::optional<std::string_view> inline_value;
        // Only the first "=" splits, so "--servo-value=2:0x10=5" gives the flag "--servo-value"
        // and the value "2:0x10=5". Arguments without the leading dashes are left whole.
        if (const auto eq = arg.find('='); eq != std::string_view::npos && arg.starts_with("--")) {
            inline_value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        const FlagSpec* flag = find_flag(arg);
        // Quotes the argument as typed, including an inline value. Stray words without dashes end
        // here as well, since there are no positional arguments.
        if (!flag) throw CliError(fmt::format("unknown flag \"{}\"", args[i]));
        std::string_view value;
        // The next argument is taken as the value whatever it looks like. That is what lets
        // "--report-real-port -1" work, but it also means that "--address --uds" listens on an
        // address called "--uds" and leaves the socket off. The increment of i keeps the consumed
        // value from being read as a flag in the next round.
        if (!flag->value.empty()) {
            if (inline_value)
                value = *inline_value;
            else if (i + 1 < args.size())
                value = args[++i];
            else
                throw CliError(fmt::format("{} needs a value ({})", flag->name, flag->value));
        } else if (inline_value) {
            // Rejects forms such as "--uds=no", which would otherwise turn the switch on.
            throw CliError(fmt::format("{} takes no value", flag->name));
        }
        flag->apply(config, value);
    }
    const ReportServerOptions defaults;
    // Read after all flags are applied, so "--report-real-port 30010 --port 0" and the reverse
    // order give the same result.
    const bool free_ports = config.options.command_port == 0;
    // The pairs hold pointers into the configuration, so the assignment in the loop reaches it
    // although the pair itself is a copy. With "--port 0 --report-real-port 30010
    // --report-rich-port -1" the real port stays 30010, the rich stream stays off, and only the
    // normal port becomes 0. Without --port 0 the unset ones get the defaults of
    // ReportServerOptions.
    for (auto [port, fallback] : {std::pair{&config.options.reports.real_port, defaults.real_port},
                                  std::pair{&config.options.reports.normal_port, defaults.normal_port},
                                  std::pair{&config.options.reports.rich_port, defaults.rich_port}})
        if (*port == kUnset) *port = free_ports ? 0 : fallback;
    // Resolved even when --no-web is given, so that the marker never gets into the options
    // returned from here.
    if (config.options.web.port == kUnset) config.options.web.port = free_ports ? 0 : WebAppOptions{}.port;
    // The Simulator constructor refuses the same problems with std::invalid_argument, which main()
    // would report as a failed start with status 1. Checking here makes them command-line errors
    // with status 2. Only the first problem is shown.
    const auto problems = option_problems(config.options);
    if (!problems.empty()) throw CliError(problems.front());
    return config;
}

// Lists the names in table order; the short form -h is not among them because it has no row of its
// own. The views point at string literals and do not expire.
std::vector<std::string_view> cli_flag_names() {
    std::vector<std::string_view> names;
    for (const auto& f : kFlags) names.push_back(f.name);
    return names;
}

namespace {

// Help lines: the flag in a 27-column margin, its text wrapped at 80 columns.
constexpr std::size_t kHelpMargin = 27;
// The last column a word may end in; with the margin of 27 this leaves 53 columns for the
// description.
constexpr std::size_t kHelpWidth = 80;

// Lays out one flag and wraps its description greedily, word by word. Widths are counted in bytes,
// so the columns hold only while names and descriptions are plain ASCII.
std::string flag_help_line(const FlagSpec& f) {
    const std::string left = f.value.empty() ? std::string(f.name) : fmt::format("{} {}", f.name, f.value);
    // Two blanks, a field of 24 and one blank make exactly the margin of 27. The field pads but
    // does not cut: "--mount-degrees TILT,ROTATION" has 29 characters, so its line starts at
    // column 32 and the description follows on the same line.
    std::string out = fmt::format("  {:<24} ", left);
    std::size_t column = out.size();
    std::string_view rest = f.help;
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        // The added 1 is the blank before the word. At column 75 a word of four letters ends at 80
        // and stays, one of five would reach 81 and wraps. The first test keeps a word wider than
        // the text area from producing an empty line: at the margin it is written out even if it
        // runs past the limit.
        if (column > kHelpMargin && column + 1 + word.size() > kHelpWidth) {
            out += "\n" + std::string(kHelpMargin, ' ');
            // Being back at the margin also means that the next word gets no blank in front, which
            // keeps continuation lines aligned.
            column = kHelpMargin;
        } else if (column > kHelpMargin) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        // Drops the word and the single blank after it; npos marks the last word, and the empty
        // rest then ends the loop.
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    }
    return out + "\n";
}

}  // namespace

std::string help_text() {
    std::string out(kIntro);
    std::string_view group;
    for (const auto& f : kFlags) {
        // The group starts out empty, so the first row prints its heading too.
        if (f.group != group) {
            group = f.group;
            out += fmt::format("\n{}:\n", group);
        }
        out += flag_help_line(f);
    }
    out += kModel;
    return out;
}

// Builds the single line that a parent process can read the ports from. The command port is always
// present, while the others appear only when they are served, so readers should look for the names
// and not count positions. The line break is left to the caller.
std::string listening_line(const Simulator& sim) {
    std::string line = fmt::format("vekta-sim listening command={}:{}", sim.address(), sim.command_port());
    if (auto uds = sim.uds_path()) line += fmt::format(" uds={}", *uds);
    if (auto serial = sim.serial_path()) line += fmt::format(" serial={}", *serial);
    // An unserved port is reported as -1, which the test for a positive number filters out; the
    // report and web ports below work the same way.
    if (const int p = sim.command_port_503(); p > 0) line += fmt::format(" command_503={}", p);
    for (auto [name, stream] : {std::pair{"real", ReportStream::Real}, std::pair{"normal", ReportStream::Normal},
                                std::pair{"rich", ReportStream::Rich}})
        if (const int p = sim.report_port(stream); p > 0) line += fmt::format(" {}={}", name, p);
    if (const int p = sim.web_port(); p > 0) line += fmt::format(" web={}", p);
    return line;
}

// Unlike the listening line, the document has all its keys in every run: a path that is not served
// is null and a port that is not served is -1. Readers can therefore look up a key without testing
// for it first. The keys come out in alphabetical order, not in the order written here, because
// nlohmann::json keeps objects sorted by default.
std::string ports_json(const Simulator& sim, int pid) {
    const auto uds = sim.uds_path();
    const auto serial = sim.serial_path();
    const nlohmann::json doc = {{"address", sim.address()},
                                {"command", sim.command_port()},
                                {"uds", uds ? nlohmann::json(*uds) : nlohmann::json(nullptr)},
                                {"serial", serial ? nlohmann::json(*serial) : nlohmann::json(nullptr)},
                                {"report_real", sim.report_port(ReportStream::Real)},
                                {"report_normal", sim.report_port(ReportStream::Normal)},
                                {"report_rich", sim.report_port(ReportStream::Rich)},
                                {"web", sim.web_port()},
                                {"command_503", sim.command_port_503()},
                                {"pid", pid}};
    return doc.dump() + "\n";
}

// Writes beside the target and then renames, so a process polling for the path finds either no new
// file or the complete text, never half of it. The temporary name lies in the same folder because
// a rename cannot cross file systems.
void write_ports_file(const std::string& path, const std::string& content) {
    const std::string tmp = path + ".tmp";
    {
        // The inner block closes the stream before the rename. An existing temporary file is
        // emptied first, so no older text can remain behind the new one.
        std::ofstream out(tmp, std::ios::trunc);
        out << content;
        // Pushes the buffered text out before the check. Without it a full disk would show up only
        // when the destructor closes the stream, where the error is lost.
        out.flush();
        // One check covers opening, writing and flushing, since a stream that failed to open
        // ignores the output and stays in its failed state.
        if (!out) throw std::runtime_error(fmt::format("cannot write {}", tmp));
    }
    std::error_code ec;
    // On POSIX systems this replaces an existing file in one step. The throwing form would raise a
    // filesystem_error, which is a std::system_error; main() would then take a denied permission
    // here for a port problem and add its hint about ports below 1024. The runtime_error below
    // goes to the general handler instead and names both paths.
    std::filesystem::rename(tmp, path, ec);
    if (ec) throw std::runtime_error(fmt::format("cannot rename {} to {}: {}", tmp, path, ec.message()));
}

}  // namespace vekta::sim
