// The motion family: keyword arguments as the operations name them (absent =
// None, so the session's last used values and angle unit apply), named
// options taken from the remaining keywords, and the facade's own names and
// defaults for the axis-angle poses, the Cartesian servo move time and the
// velocity calls.

#include "bindings.hpp"

#include <array>

namespace vekta::py_bind {

namespace {

using Num = std::optional<double>;
using Radian = std::optional<bool>;

/// The named options a motion call reads; other keywords pass without effect.
struct Named {
    std::optional<int> only_check_type;
    bool check = false;
    bool debug = false;
    Num mvvelo;
    std::optional<int> mvcoord;
    std::optional<int> tool_coord;
    bool auto_enable = false;
};

// Every named option of the motion calls; other keywords are refused.
constexpr std::array<const char*, 7> kMotionOptions = {"only_check_type", "check",      "debug",      "mvvelo",
                                                       "mvcoord",         "tool_coord", "auto_enable"};
// The facade's velocity calls take check_mode as a named option too.
constexpr std::array<const char*, 8> kVelocityOptions = {"check_mode", "only_check_type", "check",      "debug",
                                                         "mvvelo",     "mvcoord",         "tool_coord", "auto_enable"};

py::object self_object(Vekta& self) { return py::cast(&self, py::return_value_policy::reference); }

Named named(Vekta& self, const char* fn, const py::kwargs& kw) {
    if (!kw.empty()) reject_unknown_kwargs(self_object(self), fn, kw, kMotionOptions);
    Named n;
    auto get = [&](const char* key) -> py::object {
        if (!kw.contains(key)) return py::none();
        return kw[key];
    };
    auto truthy = [](const py::object& v) { return !v.is_none() && py::bool_(v); };
    if (auto v = get("only_check_type"); !v.is_none()) n.only_check_type = v.cast<int>();
    n.check = truthy(get("check"));
    n.debug = truthy(get("debug"));
    if (auto v = get("mvvelo"); !v.is_none()) n.mvvelo = v.cast<double>();
    if (auto v = get("mvcoord"); !v.is_none()) n.mvcoord = v.cast<int>();
    if (auto v = get("tool_coord"); !v.is_none()) n.tool_coord = v.cast<int>();
    n.auto_enable = truthy(get("auto_enable"));
    return n;
}

bool is_number(const py::handle& v) {
    return (py::isinstance<py::int_>(v) || py::isinstance<py::float_>(v)) && !py::isinstance<py::bool_>(v);
}

/// set_servo_angle's angle: absent, one number, or a sequence (None entries
/// keep their joint). Anything else is the operation's argument error.
AngleTarget angle_target(const py::object& angle) {
    if (angle.is_none()) return {};
    if (is_number(angle)) return AngleTarget(angle.cast<double>());
    if (py::isinstance<py::sequence>(angle) && !py::isinstance<py::str>(angle)) {
        std::vector<std::optional<double>> list;
        for (const auto& item : angle.cast<py::sequence>()) {
            if (item.is_none())
                list.emplace_back();
            else if (is_number(item))
                list.emplace_back(item.cast<double>());
            else
                throw std::invalid_argument("param servo_id or angle error");
        }
        return AngleTarget(std::move(list));
    }
    throw std::invalid_argument("param servo_id or angle error");
}

template <class Cls>
void def_position_aa(Cls& cls, const char* pose_name) {
    cls.def(
        "set_position_aa",
        [](Vekta& self, const std::vector<double>& pose, Num speed, Num mvacc, Num mvtime, Radian is_radian,
           bool is_tool_coord, bool relative, bool wait, Num timeout, Num radius, const py::kwargs& kw) {
            const Named n = named(self, "set_position_aa", kw);
            const PositionAaOptions o{.speed = speed,
                                      .mvacc = mvacc,
                                      .mvtime = mvtime,
                                      .is_radian = is_radian,
                                      .is_tool_coord = is_tool_coord,
                                      .relative = relative,
                                      .wait = wait,
                                      .timeout = timeout,
                                      .radius = radius,
                                      .only_check_type = n.only_check_type,
                                      .debug = n.debug,
                                      .mvvelo = n.mvvelo,
                                      .mvcoord = n.mvcoord,
                                      .auto_enable = n.auto_enable};
            return nogil([&] { return self.set_position_aa(pose, o); });
        },
        py::arg(pose_name), py::arg("speed") = py::none(), py::arg("mvacc") = py::none(),
        py::arg("mvtime") = py::none(), py::arg("is_radian") = py::none(), py::arg("is_tool_coord") = false,
        py::arg("relative") = false, py::arg("wait") = false, py::arg("timeout") = py::none(),
        py::arg("radius") = py::none());
}

template <class Cls>
void def_servo_cartesian_aa(Cls& cls, const char* pose_name) {
    cls.def(
        "set_servo_cartesian_aa",
        [](Vekta& self, const std::vector<double>& pose, Num speed, Num mvacc, Radian is_radian, bool is_tool_coord,
           bool relative, const py::kwargs& kw) {
            const Named n = named(self, "set_servo_cartesian_aa", kw);
            const ServoCartesianAaOptions o{.speed = speed,
                                            .mvacc = mvacc,
                                            .is_radian = is_radian,
                                            .is_tool_coord = is_tool_coord,
                                            .relative = relative,
                                            .tool_coord = n.tool_coord,
                                            .mvvelo = n.mvvelo,
                                            .auto_enable = n.auto_enable};
            return nogil([&] { return self.set_servo_cartesian_aa(pose, o); });
        },
        py::arg(pose_name), py::arg("speed") = py::none(), py::arg("mvacc") = py::none(),
        py::arg("is_radian") = py::none(), py::arg("is_tool_coord") = false, py::arg("relative") = false);
}

template <class Cls>
void def_servo_cartesian(Cls& cls, py::object mvtime_default) {
    cls.def(
        "set_servo_cartesian",
        [](Vekta& self, const std::vector<double>& mvpose, Num speed, Num mvacc, Num mvtime, Radian is_radian,
           bool is_tool_coord, const py::kwargs& kw) {
            const Named n = named(self, "set_servo_cartesian", kw);
            const ServoCartesianOptions o{.speed = speed,
                                          .mvacc = mvacc,
                                          .mvtime = mvtime,
                                          .is_radian = is_radian,
                                          .is_tool_coord = is_tool_coord,
                                          .mvvelo = n.mvvelo,
                                          .auto_enable = n.auto_enable};
            return nogil([&] { return self.set_servo_cartesian(mvpose, o); });
        },
        py::arg("mvpose"), py::arg("speed") = py::none(), py::arg("mvacc") = py::none(),
        py::arg("mvtime") = mvtime_default, py::arg("is_radian") = py::none(), py::arg("is_tool_coord") = false);
}

int joint_velocity(Vekta& self, const std::vector<double>& speeds, Radian is_radian, bool is_sync, bool check_mode,
                   double duration) {
    const JointVelocityOptions o{
        .is_radian = is_radian, .is_sync = is_sync, .check_mode = check_mode, .duration = duration};
    return nogil([&] { return self.vc_set_joint_velocity(speeds, o); });
}

int cartesian_velocity(Vekta& self, const std::vector<double>& speeds, Radian is_radian, bool is_tool_coord,
                       bool check_mode, double duration) {
    const CartesianVelocityOptions o{
        .is_radian = is_radian, .is_tool_coord = is_tool_coord, .check_mode = check_mode, .duration = duration};
    return nogil([&] { return self.vc_set_cartesian_velocity(speeds, o); });
}

bool check_mode_of(Vekta& self, const char* fn, const py::kwargs& kw) {
    if (!kw.empty()) reject_unknown_kwargs(self_object(self), fn, kw, kVelocityOptions);
    return !kw.contains("check_mode") || py::bool_(kw["check_mode"]);
}

}  // namespace

void bind_motion(PyVekta& robot, PyVektaAPI& api) {
    robot
        .def(
            "set_position",
            [](Vekta& self, Num x, Num y, Num z, Num roll, Num pitch, Num yaw, Num radius, Num speed, Num mvacc,
               Num mvtime, bool relative, Radian is_radian, bool wait, Num timeout, const py::kwargs& kw) {
                const Named n = named(self, "set_position", kw);
                const SetPositionOptions o{.x = x,
                                           .y = y,
                                           .z = z,
                                           .roll = roll,
                                           .pitch = pitch,
                                           .yaw = yaw,
                                           .radius = radius,
                                           .speed = speed,
                                           .mvacc = mvacc,
                                           .mvtime = mvtime,
                                           .relative = relative,
                                           .is_radian = is_radian,
                                           .wait = wait,
                                           .timeout = timeout,
                                           .only_check_type = n.only_check_type,
                                           .check = n.check,
                                           .debug = n.debug,
                                           .mvvelo = n.mvvelo,
                                           .auto_enable = n.auto_enable};
                return nogil([&] { return self.set_position(o); });
            },
            py::arg("x") = py::none(), py::arg("y") = py::none(), py::arg("z") = py::none(),
            py::arg("roll") = py::none(), py::arg("pitch") = py::none(), py::arg("yaw") = py::none(),
            py::arg("radius") = py::none(), py::arg("speed") = py::none(), py::arg("mvacc") = py::none(),
            py::arg("mvtime") = py::none(), py::arg("relative") = false, py::arg("is_radian") = py::none(),
            py::arg("wait") = false, py::arg("timeout") = py::none())
        .def(
            "set_tool_position",
            [](Vekta& self, double x, double y, double z, double roll, double pitch, double yaw, Num speed, Num mvacc,
               Num mvtime, Radian is_radian, bool wait, Num timeout, Num radius, const py::kwargs& kw) {
                const Named n = named(self, "set_tool_position", kw);
                const ToolPositionOptions o{.x = x,
                                            .y = y,
                                            .z = z,
                                            .roll = roll,
                                            .pitch = pitch,
                                            .yaw = yaw,
                                            .speed = speed,
                                            .mvacc = mvacc,
                                            .mvtime = mvtime,
                                            .is_radian = is_radian,
                                            .wait = wait,
                                            .timeout = timeout,
                                            .radius = radius,
                                            .only_check_type = n.only_check_type,
                                            .debug = n.debug,
                                            .mvvelo = n.mvvelo,
                                            .auto_enable = n.auto_enable};
                return nogil([&] { return self.set_tool_position(o); });
            },
            py::arg("x") = 0, py::arg("y") = 0, py::arg("z") = 0, py::arg("roll") = 0, py::arg("pitch") = 0,
            py::arg("yaw") = 0, py::arg("speed") = py::none(), py::arg("mvacc") = py::none(),
            py::arg("mvtime") = py::none(), py::arg("is_radian") = py::none(), py::arg("wait") = false,
            py::arg("timeout") = py::none(), py::arg("radius") = py::none())
        .def(
            "set_servo_angle",
            [](Vekta& self, std::optional<int> servo_id, const py::object& angle, Num speed, Num mvacc, Num mvtime,
               bool relative, Radian is_radian, bool wait, Num timeout, Num radius, const py::kwargs& kw) {
                const Named n = named(self, "set_servo_angle", kw);
                const ServoAngleOptions o{.servo_id = servo_id,
                                          .angle = angle_target(angle),
                                          .speed = speed,
                                          .mvacc = mvacc,
                                          .mvtime = mvtime,
                                          .relative = relative,
                                          .is_radian = is_radian,
                                          .wait = wait,
                                          .timeout = timeout,
                                          .radius = radius,
                                          .only_check_type = n.only_check_type,
                                          .check = n.check,
                                          .mvvelo = n.mvvelo,
                                          .auto_enable = n.auto_enable};
                return nogil([&] { return self.set_servo_angle(o); });
            },
            py::arg("servo_id") = py::none(), py::arg("angle") = py::none(), py::arg("speed") = py::none(),
            py::arg("mvacc") = py::none(), py::arg("mvtime") = py::none(), py::arg("relative") = false,
            py::arg("is_radian") = py::none(), py::arg("wait") = false, py::arg("timeout") = py::none(),
            py::arg("radius") = py::none())
        .def(
            "set_servo_angle_j",
            [](Vekta& self, const std::vector<double>& angles, Num speed, Num mvacc, Num mvtime, Radian is_radian,
               const py::kwargs& kw) {
                const Named n = named(self, "set_servo_angle_j", kw);
                const ServoAngleJOptions o{.speed = speed,
                                           .mvacc = mvacc,
                                           .mvtime = mvtime,
                                           .is_radian = is_radian,
                                           .mvvelo = n.mvvelo,
                                           .auto_enable = n.auto_enable};
                return nogil([&] { return self.set_servo_angle_j(angles, o); });
            },
            py::arg("angles"), py::arg("speed") = py::none(), py::arg("mvacc") = py::none(),
            py::arg("mvtime") = py::none(), py::arg("is_radian") = py::none())
        .def(
            "move_circle",
            [](Vekta& self, const std::vector<double>& pose1, const std::vector<double>& pose2, double percent,
               Num speed, Num mvacc, Num mvtime, Radian is_radian, bool wait, Num timeout, bool is_tool_coord,
               bool is_axis_angle, const py::kwargs& kw) {
                const Named n = named(self, "move_circle", kw);
                const CircleOptions o{.speed = speed,
                                      .mvacc = mvacc,
                                      .mvtime = mvtime,
                                      .is_radian = is_radian,
                                      .wait = wait,
                                      .timeout = timeout,
                                      .is_tool_coord = is_tool_coord,
                                      .is_axis_angle = is_axis_angle,
                                      .only_check_type = n.only_check_type,
                                      .debug = n.debug,
                                      .mvvelo = n.mvvelo,
                                      .auto_enable = n.auto_enable};
                return nogil([&] { return self.move_circle(pose1, pose2, percent, o); });
            },
            py::arg("pose1"), py::arg("pose2"), py::arg("percent"), py::arg("speed") = py::none(),
            py::arg("mvacc") = py::none(), py::arg("mvtime") = py::none(), py::arg("is_radian") = py::none(),
            py::arg("wait") = false, py::arg("timeout") = py::none(), py::arg("is_tool_coord") = false,
            py::arg("is_axis_angle") = false)
        .def(
            "move_gohome",
            [](Vekta& self, Num speed, Num mvacc, Num mvtime, Radian is_radian, bool wait, Num timeout,
               const py::kwargs& kw) {
                const Named n = named(self, "move_gohome", kw);
                const GohomeOptions o{.speed = speed,
                                      .mvacc = mvacc,
                                      .mvtime = mvtime,
                                      .is_radian = is_radian,
                                      .wait = wait,
                                      .timeout = timeout,
                                      .only_check_type = n.only_check_type,
                                      .mvvelo = n.mvvelo,
                                      .auto_enable = n.auto_enable};
                return nogil([&] { return self.move_gohome(o); });
            },
            py::arg("speed") = py::none(), py::arg("mvacc") = py::none(), py::arg("mvtime") = py::none(),
            py::arg("is_radian") = py::none(), py::arg("wait") = false, py::arg("timeout") = py::none())
        .def(
            "move_arc_lines",
            [](Vekta& self, const std::vector<std::vector<double>>& paths, Radian is_radian, int times,
               double first_pause_time, double repeat_pause_time, bool automatic_calibration, Num speed, Num mvacc,
               Num mvtime, bool wait) {
                const ArcLinesOptions o{.is_radian = is_radian,
                                        .times = times,
                                        .first_pause_time = first_pause_time,
                                        .repeat_pause_time = repeat_pause_time,
                                        .automatic_calibration = automatic_calibration,
                                        .speed = speed,
                                        .mvacc = mvacc,
                                        .mvtime = mvtime,
                                        .wait = wait};
                nogil([&] { self.move_arc_lines(paths, o); });
            },
            py::arg("paths"), py::arg("is_radian") = py::none(), py::arg("times") = 1,
            py::arg("first_pause_time") = 0.1, py::arg("repeat_pause_time") = 0,
            py::arg("automatic_calibration") = true, py::arg("speed") = py::none(), py::arg("mvacc") = py::none(),
            py::arg("mvtime") = py::none(), py::arg("wait") = false)
        .def(
            "set_pause_time",
            [](Vekta& self, const py::object& sltime, bool wait) {
                if (!is_number(sltime)) throw std::invalid_argument("sltime must be a number");
                const double seconds = sltime.cast<double>();
                return nogil([&] { return self.set_pause_time(seconds, wait); });
            },
            py::arg("sltime"), py::arg("wait") = false)
        .def(
            "reset",
            [](Vekta& self, Num speed, Num mvacc, Num mvtime, Radian is_radian, bool wait, Num timeout) {
                const ResetOptions o{.speed = speed,
                                     .mvacc = mvacc,
                                     .mvtime = mvtime,
                                     .is_radian = is_radian,
                                     .wait = wait,
                                     .timeout = timeout};
                nogil([&] { self.reset(o); });
            },
            py::arg("speed") = py::none(), py::arg("mvacc") = py::none(), py::arg("mvtime") = py::none(),
            py::arg("is_radian") = py::none(), py::arg("wait") = false, py::arg("timeout") = py::none())
        .def("emergency_stop", [](Vekta& self) { nogil([&] { self.emergency_stop(); }); })
        .def("vc_set_joint_velocity", &joint_velocity, py::arg("speeds"), py::arg("is_radian") = py::none(),
             py::arg("is_sync") = true, py::arg("check_mode") = true, py::arg("duration") = -1)
        .def("vc_set_cartesian_velocity", &cartesian_velocity, py::arg("speeds"), py::arg("is_radian") = py::none(),
             py::arg("is_tool_coord") = false, py::arg("check_mode") = true, py::arg("duration") = -1)
        .def("set_cartesian_velo_continuous", method(&Vekta::set_cartesian_velo_continuous), py::arg("on_off"),
             py::call_guard<py::gil_scoped_release>())
        .def("set_allow_approx_motion", method(&Vekta::set_allow_approx_motion), py::arg("on_off"),
             py::call_guard<py::gil_scoped_release>());
    def_position_aa(robot, "mvpose");
    def_servo_cartesian_aa(robot, "mvpose");
    def_servo_cartesian(robot, py::none());

    // The facade's names and defaults where they differ from the robot object's.
    def_position_aa(api, "axis_angle_pose");
    def_servo_cartesian_aa(api, "axis_angle_pose");
    def_servo_cartesian(api, py::int_(0));
    api.def(
           "vc_set_joint_velocity",
           [](Vekta& self, const std::vector<double>& speeds, Radian is_radian, bool is_sync, double duration,
              const py::kwargs& kw) {
               return joint_velocity(self, speeds, is_radian, is_sync, check_mode_of(self, "vc_set_joint_velocity", kw), duration);
           },
           py::arg("speeds"), py::arg("is_radian") = py::none(), py::arg("is_sync") = true, py::arg("duration") = -1)
        .def(
            "vc_set_cartesian_velocity",
            [](Vekta& self, const std::vector<double>& speeds, Radian is_radian, bool is_tool_coord, double duration,
               const py::kwargs& kw) {
                return cartesian_velocity(self, speeds, is_radian, is_tool_coord, check_mode_of(self, "vc_set_cartesian_velocity", kw), duration);
            },
            py::arg("speeds"), py::arg("is_radian") = py::none(), py::arg("is_tool_coord") = false,
            py::arg("duration") = -1);
}

}  // namespace vekta::py_bind
