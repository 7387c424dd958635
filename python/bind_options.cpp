// Keyword arguments of the constructor as the session's named options.

#include "bindings.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace vekta::py_bind {

namespace {

// Python's bool is a subclass of int, so the second test is what keeps True from passing as 1:
// baudrate=True leaves the default in place.
bool is_int(py::handle v) { return py::isinstance<py::int_>(v) && !py::isinstance<py::bool_>(v); }
bool is_number(py::handle v) { return is_int(v) || py::isinstance<py::float_>(v); }

// Integers stay as given; anything else keeps the default.
int int_or(py::handle v, int fallback) { return is_int(v) ? v.cast<int>() : fallback; }
// Integers count as numbers here, so 3 becomes 3.0, while None, True or the text "3" give the
// fallback.
double number_or(py::handle v, double fallback) { return is_number(v) ? v.cast<double>() : fallback; }
// Takes a str of exactly one byte once converted; an empty or longer text, or a value of another
// type, gives the fallback.
char letter_or(py::handle v, char fallback) {
    if (!py::isinstance<py::str>(v)) return fallback;
    // The cast encodes the text as UTF-8, so the size below counts bytes: "X" has size 1 and is
    // taken, "é" has size 2 and is not.
    const auto s = v.cast<std::string>();
    return s.size() == 1 ? s[0] : fallback;
}
// Follows Python's own truth test, so None, 0 and "" are false, but a non-empty text such as
// "False" is true. An object whose truth test raises passes that error on to the caller.
bool truthy(py::handle v) { return py::bool_(py::reinterpret_borrow<py::object>(v)); }

// One row of the table that drives both the check for unknown keywords and the assignment of
// values. A new row is therefore accepted, applied and listed in the error text without further
// changes.
struct OptionSpec {
    const char* name;
    // A plain function pointer, so the row lambdas must not capture anything. It runs only for
    // keywords that were given, on options that still hold their defaults, which is why a row can
    // pass its own field as the fallback.
    void (*apply)(BaseOptions&, py::handle);
};

// clang-format off
constexpr std::array kOptions = {
    OptionSpec{"debug", [](BaseOptions& o, py::handle v) { o.debug = truthy(v); }},
    OptionSpec{"baudrate", [](BaseOptions& o, py::handle v) { o.baudrate = int_or(v, o.baudrate); }},
    OptionSpec{"timeout", [](BaseOptions& o, py::handle v) {
        // Unlike the other numeric rows, a value that is not a number clears the field instead of
        // keeping the default: timeout=2 stores 2.0, timeout=None stores no value.
        o.timeout = is_number(v) ? std::optional<double>(v.cast<double>()) : std::nullopt; }},
    OptionSpec{"filters", [](BaseOptions&, py::handle) {}},  // accepted, no effect
    OptionSpec{"enable_heartbeat", [](BaseOptions& o, py::handle v) { o.enable_heartbeat = truthy(v); }},
    OptionSpec{"enable_report", [](BaseOptions& o, py::handle v) { o.enable_report = truthy(v); }},
    OptionSpec{"report_type", [](BaseOptions& o, py::handle v) {
        // Any str is stored as given, without a check of its content here; any other type selects
        // "rich".
        o.report_type = py::isinstance<py::str>(v) ? v.cast<std::string>() : "rich"; }},
    OptionSpec{"forbid_uds", [](BaseOptions& o, py::handle v) { o.forbid_uds = truthy(v); }},
    OptionSpec{"check_tcp_limit", [](BaseOptions& o, py::handle v) { o.check_tcp_limit = truthy(v); }},
    OptionSpec{"check_joint_limit", [](BaseOptions& o, py::handle v) { o.check_joint_limit = truthy(v); }},
    OptionSpec{"check_cmdnum_limit", [](BaseOptions& o, py::handle v) { o.check_cmdnum_limit = truthy(v); }},
    // A value that is not an integer gives 512; the session caps it at 1024.
    OptionSpec{"max_cmdnum", [](BaseOptions& o, py::handle v) { o.max_cmdnum = int_or(v, 512); }},
    OptionSpec{"check_simulation_mode", [](BaseOptions& o, py::handle v) { o.check_simulation_mode = truthy(v); }},
    OptionSpec{"check_robot_sn", [](BaseOptions& o, py::handle v) { o.check_robot_sn = truthy(v); }},
    OptionSpec{"check_is_ready", [](BaseOptions& o, py::handle v) { o.check_is_ready = truthy(v); }},
    OptionSpec{"check_is_pause", [](BaseOptions& o, py::handle v) { o.check_is_pause = truthy(v); }},
    OptionSpec{"timed_comm", [](BaseOptions& o, py::handle v) { o.timed_comm = truthy(v); }},
    OptionSpec{"timed_comm_interval", [](BaseOptions& o, py::handle v) {
        o.timed_comm_interval = number_or(v, o.timed_comm_interval); }},
    OptionSpec{"baud_checkset", [](BaseOptions& o, py::handle v) { o.baud_checkset = truthy(v); }},
    OptionSpec{"default_gripper_baud", [](BaseOptions& o, py::handle v) {
        // Only a Python int changes the field: 115200 is stored, while 115200.0 and "115200" both
        // leave the default.
        o.default_gripper_baud = int_or(v, o.default_gripper_baud); }},
    OptionSpec{"default_glim_baud", [](BaseOptions& o, py::handle v) {
        o.default_glim_baud = int_or(v, o.default_glim_baud); }},
    OptionSpec{"default_robotiq_baud", [](BaseOptions& o, py::handle v) {
        o.default_robotiq_baud = int_or(v, o.default_robotiq_baud); }},
    OptionSpec{"default_linear_track_baud", [](BaseOptions& o, py::handle v) {
        o.default_linear_track_baud = int_or(v, o.default_linear_track_baud); }},
    OptionSpec{"max_callback_thread_count", [](BaseOptions& o, py::handle v) {
        // The fallback is a literal 0 rather than the field's current value, so passing None is
        // not the same as leaving the keyword out.
        o.max_callback_thread_count = int_or(v, 0); }},
    OptionSpec{"rewrite_modbus_baudrate_method", [](BaseOptions& o, py::handle v) {
        o.rewrite_modbus_baudrate_method = truthy(v); }},
    // Only 5, 6, 7 (axis) and 3, 5, 6, 7, 8, 11 (type) are taken; the session keeps 7 otherwise.
    OptionSpec{"axis", [](BaseOptions& o, py::handle v) { o.axis = int_or(v, 7); }},
    OptionSpec{"type", [](BaseOptions& o, py::handle v) { o.type = int_or(v, 7); }},
    OptionSpec{"only_check_type", [](BaseOptions& o, py::handle v) { o.only_check_type = int_or(v, 0); }},
    OptionSpec{"version_check_timeout", [](BaseOptions& o, py::handle v) {
        o.version_check_timeout = number_or(v, o.version_check_timeout); }},
    // Product-family letters of the serial numbers: one-character texts, else the default stays.
    OptionSpec{"sn_family", [](BaseOptions& o, py::handle v) { o.sn_family = letter_or(v, o.sn_family); }},
    OptionSpec{"sn_family_slen6", [](BaseOptions& o, py::handle v) {
        o.sn_family_slen6 = letter_or(v, o.sn_family_slen6); }},
    // The controller's ports, for controllers (or simulators) listening elsewhere.
    OptionSpec{"control_port", [](BaseOptions& o, py::handle v) { o.ports.control = int_or(v, o.ports.control); }},
    OptionSpec{"control_503_port", [](BaseOptions& o, py::handle v) {
        o.ports.control_503 = int_or(v, o.ports.control_503); }},
    OptionSpec{"report_normal_port", [](BaseOptions& o, py::handle v) {
        o.ports.report_normal = int_or(v, o.ports.report_normal); }},
    OptionSpec{"report_rich_port", [](BaseOptions& o, py::handle v) {
        o.ports.report_rich = int_or(v, o.ports.report_rich); }},
    OptionSpec{"report_real_port", [](BaseOptions& o, py::handle v) {
        o.ports.report_real = int_or(v, o.ports.report_real); }},
    OptionSpec{"web_port", [](BaseOptions& o, py::handle v) { o.ports.web = int_or(v, o.ports.web); }},
    // Seconds the web application may take to answer (listing, the facade's web operations).
    OptionSpec{"web_timeout", [](BaseOptions& o, py::handle v) { o.web_timeout = number_or(v, o.web_timeout); }},
};
// clang-format on

}  // namespace

namespace {

/// The parameter names in a pybind11 signature line "name(self: T, a: int = 0, *args, **kwargs) -> R".
std::vector<std::string> parameters_of(const std::string& doc) {
    std::vector<std::string> names;
    const auto open = doc.find('(');
    // Text without a parenthesis has no parameter list, and the empty result makes the caller list
    // the named options alone.
    if (open == std::string::npos) return names;
    // Counts brackets opened inside the parameter list, so the comma in "a: Tuple[int, str]" or in
    // a default of (1, 2) does not start a new parameter.
    int depth = 0;
    std::string current;
    // True from the start of a parameter until its ':' or '='; the annotation and default after
    // that are skipped.
    bool in_name = true;
    for (std::size_t i = open + 1; i < doc.size(); ++i) {
        const char c = doc[i];
        if (depth == 0 && (c == ',' || c == ')')) {
            // For "f(self: T, a: int = 0, *args, **kwargs)" only "a" is kept. The star test also
            // drops the bare "*" that marks keyword-only parameters, and the empty test covers
            // "f()".
            if (!current.empty() && current != "self" && current[0] != '*') names.push_back(current);
            current.clear();
            in_name = true;
            // A ')' at depth 0 closes the list itself, so the return type and any further
            // documentation are never read.
            if (c == ')') break;
            continue;
        }
        if (c == '[' || c == '(') ++depth;
        if (c == ']' || c == ')') --depth;
        // Must come before the append below, so that the ':' or '=' ending the name does not
        // become part of it.
        if (in_name && (c == ':' || c == '=')) in_name = false;
        if (in_name && c != ' ') current.push_back(c);
    }
    return names;
}

// Shared by both checks so their messages read alike, for example: f() got an unexpected keyword
// argument 'x'; accepted keywords: a, b.
std::string unknown_keyword_text(const std::string& call, const std::string& name,
                                 const std::vector<std::string>& accepted) {
    return fmt::format("{}() got an unexpected keyword argument '{}'; accepted keywords: {}", call, name,
                       fmt::join(accepted, ", "));
}

}  // namespace

// Works in two passes: every key is checked first, and only then are values applied. The first
// unknown key raises TypeError before any option is converted.
BaseOptions options_from_kwargs(const py::kwargs& kwargs) {
    for (const auto& item : kwargs) {
        const auto name = py::str(item.first).cast<std::string>();
        const bool known = std::any_of(kOptions.begin(), kOptions.end(),
                                       [&](const OptionSpec& option) { return name == option.name; });
        if (known) continue;
        // These three have no row in the table and appear in the message only; one of them
        // arriving inside kwargs would itself be rejected as unknown.
        std::vector<std::string> accepted = {"port", "is_radian", "do_not_open"};
        for (const auto& option : kOptions) accepted.emplace_back(option.name);
        throw py::type_error(unknown_keyword_text("VektaAPI", name, accepted));
    }
    BaseOptions o;
    // The table's order decides, not the caller's. Since each row writes a field of its own, that
    // order does not change the resulting options.
    for (const auto& option : kOptions)
        if (kwargs.contains(option.name)) option.apply(o, kwargs[option.name]);
    return o;
}

// Only checks: it returns silently when every keyword is in the accepted names and raises
// TypeError at the first one that is not. Reading the values is left to the caller.
void reject_unknown_kwargs(const py::handle& self, const char* fn, const py::kwargs& kwargs,
                           std::span<const char* const> accepted) {
    for (const auto& item : kwargs) {
        const auto name = py::str(item.first).cast<std::string>();
        // Compares contents, as one side is a std::string. With an empty accepted list, any
        // keyword at all is refused.
        if (std::any_of(accepted.begin(), accepted.end(), [&](const char* a) { return name == a; })) continue;
        // The method's own parameters, from its signature line, then the named options.
        std::vector<std::string> all;
        // The signature is looked up only once a keyword has failed, so valid calls do not pay for
        // it. An error raised by the lookup must not replace the TypeError about the keyword.
        try {
            const py::object doc = self.attr(fn).attr("__doc__");
            if (!doc.is_none()) all = parameters_of(doc.cast<std::string>());
        } catch (const py::error_already_set&) {
            // no signature to read: the named options alone are listed
        }
        all.insert(all.end(), accepted.begin(), accepted.end());
        throw py::type_error(unknown_keyword_text(fn, name, all));
    }
}

}  // namespace vekta::py_bind
