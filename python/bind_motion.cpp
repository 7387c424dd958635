// The motion family: keyword arguments as the operations name them (absent =
// None, so the session's last used values and angle unit apply), named
// options taken from the remaining keywords, and the facade's own names and
// defaults for the axis-angle poses, the Cartesian servo move time and the
// velocity calls. Parameters and struct fields meet in one table per options
// struct (option_fields.hpp).

#include "bindings.hpp"
#include "option_fields.hpp"

#include <array>

namespace vekta::py_bind {

namespace {

using namespace options;

// Every named option of the motion calls; other keywords are refused. A call
// reads those its options struct has and takes the others without effect.
constexpr std::array<const char*, 7> kMotionOptions = {"only_check_type", "check",      "debug",      "mvvelo",
                                                       "mvcoord",         "tool_coord", "auto_enable"};
// The facade's velocity calls take check_mode as a named option too.
constexpr std::array<const char*, 8> kVelocityOptions = {"check_mode", "only_check_type", "check",      "debug",
                                                         "mvvelo",     "mvcoord",         "tool_coord", "auto_enable"};

// Python's bool is a subclass of int, so without the last test True would pass as 1. Subclasses of
// float pass as well, numpy's float64 among them, while numpy's int64 is neither an int nor a
// float and is refused.
bool is_number(const py::handle& v) {
    return (py::isinstance<py::int_>(v) || py::isinstance<py::float_>(v)) && !py::isinstance<py::bool_>(v);
}

/// set_servo_angle's angle: absent, one number, or a sequence (None entries
/// keep their joint). Anything else is the operation's argument error.
struct AngleFromPython {
    using type = py::object;
    // None is the default so that an omitted angle ends in convert's first branch, the empty
    // AngleTarget.
    static py::object default_value() { return py::none(); }
    // Works on Python objects and so needs the interpreter lock. The tests run from None to number
    // to sequence, and what matches none of them falls through to the final throw. pybind11 turns
    // std::invalid_argument into ValueError by default, so a bad angle shows up in Python as an
    // exception, not as a return code.
    static AngleTarget convert(const py::object& angle) {
        if (angle.is_none()) return {};
        // A lone number stays distinct from a list of one: 30 gives AngleTarget(30.0), while [30]
        // takes the branch below and gives a vector with one entry.
        if (is_number(angle)) return AngleTarget(angle.cast<double>());
        // A str is itself a sequence in Python, so it is excluded by name. Lists and tuples pass;
        // sets and generators are not sequences and end in the error below.
        if (py::isinstance<py::sequence>(angle) && !py::isinstance<py::str>(angle)) {
            std::vector<std::optional<double>> list;
            // Entries keep their position, because the index is what ties a value to its joint:
            // [10, None, 30.5] becomes {10.0, empty, 30.5}. One bad entry rejects the whole list,
            // so no partial target gets out. An empty sequence gives an empty vector, not the
            // target built for None.
            for (const auto& item : angle.cast<py::sequence>()) {
                // emplace_back with no argument adds an empty optional. Skipping the entry instead
                // would shift the later values onto the wrong joints.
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
};

using PoseList = std::vector<double>;

// --- the parameters of each options struct, in the operations' order ------------------------
// (absent = None, so the session's last used values and angle unit apply)

using S = SetPositionOptions;
using SetPositionParams =
    Params<Field<"x", &S::x>, Field<"y", &S::y>, Field<"z", &S::z>, Field<"roll", &S::roll>, Field<"pitch", &S::pitch>,
           Field<"yaw", &S::yaw>, Field<"radius", &S::radius>, Field<"speed", &S::speed>, Field<"mvacc", &S::mvacc>,
           Field<"mvtime", &S::mvtime>, Field<"relative", &S::relative>, Field<"is_radian", &S::is_radian>,
           Field<"wait", &S::wait>, Field<"timeout", &S::timeout>>;
using SetPositionKeywords =
    Keywords<Keyword<"only_check_type", &S::only_check_type>, Keyword<"check", &S::check>, Keyword<"debug", &S::debug>,
             Keyword<"mvvelo", &S::mvvelo>, Keyword<"auto_enable", &S::auto_enable>>;

using T = ToolPositionOptions;
using ToolPositionParams =
    Params<Field<"x", &T::x>, Field<"y", &T::y>, Field<"z", &T::z>, Field<"roll", &T::roll>, Field<"pitch", &T::pitch>,
           Field<"yaw", &T::yaw>, Field<"speed", &T::speed>, Field<"mvacc", &T::mvacc>, Field<"mvtime", &T::mvtime>,
           Field<"is_radian", &T::is_radian>, Field<"wait", &T::wait>, Field<"timeout", &T::timeout>,
           Field<"radius", &T::radius>>;
using ToolPositionKeywords = Keywords<Keyword<"only_check_type", &T::only_check_type>, Keyword<"debug", &T::debug>,
                                      Keyword<"mvvelo", &T::mvvelo>, Keyword<"auto_enable", &T::auto_enable>>;

using A = ServoAngleOptions;
using ServoAngleParams = Params<Field<"servo_id", &A::servo_id>, Converted<"angle", &A::angle, AngleFromPython>,
                                Field<"speed", &A::speed>, Field<"mvacc", &A::mvacc>, Field<"mvtime", &A::mvtime>,
                                Field<"relative", &A::relative>, Field<"is_radian", &A::is_radian>,
                                Field<"wait", &A::wait>, Field<"timeout", &A::timeout>, Field<"radius", &A::radius>>;
using ServoAngleKeywords = Keywords<Keyword<"only_check_type", &A::only_check_type>, Keyword<"check", &A::check>,
                                    Keyword<"mvvelo", &A::mvvelo>, Keyword<"auto_enable", &A::auto_enable>>;

using J = ServoAngleJOptions;
using ServoAngleJParams = Params<Field<"speed", &J::speed>, Field<"mvacc", &J::mvacc>, Field<"mvtime", &J::mvtime>,
                                 Field<"is_radian", &J::is_radian>>;
using ServoAngleJKeywords = Keywords<Keyword<"mvvelo", &J::mvvelo>, Keyword<"auto_enable", &J::auto_enable>>;

using C = CircleOptions;
using CircleParams = Params<Field<"speed", &C::speed>, Field<"mvacc", &C::mvacc>, Field<"mvtime", &C::mvtime>,
                            Field<"is_radian", &C::is_radian>, Field<"wait", &C::wait>, Field<"timeout", &C::timeout>,
                            Field<"is_tool_coord", &C::is_tool_coord>, Field<"is_axis_angle", &C::is_axis_angle>>;
using CircleKeywords = Keywords<Keyword<"only_check_type", &C::only_check_type>, Keyword<"debug", &C::debug>,
                                Keyword<"mvvelo", &C::mvvelo>, Keyword<"auto_enable", &C::auto_enable>>;

using H = GohomeOptions;
using GohomeParams = Params<Field<"speed", &H::speed>, Field<"mvacc", &H::mvacc>, Field<"mvtime", &H::mvtime>,
                            Field<"is_radian", &H::is_radian>, Field<"wait", &H::wait>, Field<"timeout", &H::timeout>>;
using GohomeKeywords = Keywords<Keyword<"only_check_type", &H::only_check_type>, Keyword<"mvvelo", &H::mvvelo>,
                                Keyword<"auto_enable", &H::auto_enable>>;

using L = ArcLinesOptions;
using ArcLinesParams =
    Params<Field<"is_radian", &L::is_radian>, Field<"times", &L::times>,
           Field<"first_pause_time", &L::first_pause_time>, Field<"repeat_pause_time", &L::repeat_pause_time>,
           Field<"automatic_calibration", &L::automatic_calibration>, Field<"speed", &L::speed>,
           Field<"mvacc", &L::mvacc>, Field<"mvtime", &L::mvtime>, Field<"wait", &L::wait>>;

using R = ResetOptions;
using ResetParams = Params<Field<"speed", &R::speed>, Field<"mvacc", &R::mvacc>, Field<"mvtime", &R::mvtime>,
                           Field<"is_radian", &R::is_radian>, Field<"wait", &R::wait>, Field<"timeout", &R::timeout>>;

using P = PositionAaOptions;
using PositionAaParams = Params<Field<"speed", &P::speed>, Field<"mvacc", &P::mvacc>, Field<"mvtime", &P::mvtime>,
                                Field<"is_radian", &P::is_radian>, Field<"is_tool_coord", &P::is_tool_coord>,
                                Field<"relative", &P::relative>, Field<"wait", &P::wait>, Field<"timeout", &P::timeout>,
                                Field<"radius", &P::radius>>;
using PositionAaKeywords =
    Keywords<Keyword<"only_check_type", &P::only_check_type>, Keyword<"debug", &P::debug>,
             Keyword<"mvvelo", &P::mvvelo>, Keyword<"mvcoord", &P::mvcoord>, Keyword<"auto_enable", &P::auto_enable>>;

using Q = ServoCartesianAaOptions;
using ServoCartesianAaParams =
    Params<Field<"speed", &Q::speed>, Field<"mvacc", &Q::mvacc>, Field<"is_radian", &Q::is_radian>,
           Field<"is_tool_coord", &Q::is_tool_coord>, Field<"relative", &Q::relative>>;
using ServoCartesianAaKeywords = Keywords<Keyword<"tool_coord", &Q::tool_coord>, Keyword<"mvvelo", &Q::mvvelo>,
                                          Keyword<"auto_enable", &Q::auto_enable>>;

using X = ServoCartesianOptions;
using ServoCartesianParams = Params<Field<"speed", &X::speed>, Field<"mvacc", &X::mvacc>, Field<"mvtime", &X::mvtime>,
                                    Field<"is_radian", &X::is_radian>, Field<"is_tool_coord", &X::is_tool_coord>>;
using ServoCartesianKeywords = Keywords<Keyword<"mvvelo", &X::mvvelo>, Keyword<"auto_enable", &X::auto_enable>>;

using V = JointVelocityOptions;
using W = CartesianVelocityOptions;

// The facade names the axis-angle pose differently from the robot object.
template <Name PoseName, class Cls>
void def_axis_angle_moves(Cls& cls) {
    // PoseName is a template argument, so the keyword Python callers use for the pose is fixed
    // when the template is instantiated, and the rest of the signature is the same for both
    // classes. kMotionOptions is wider than PositionAaKeywords: check and tool_coord are accepted
    // here but have no field to land in.
    def_with_options<PositionAaOptions>(
        cls, "set_position_aa", Leads<Lead<const PoseList&, PoseName>>{}, PositionAaParams{}, PositionAaKeywords{},
        kMotionOptions,
        [](Vekta& self, const PoseList& pose, const PositionAaOptions& o) { return self.set_position_aa(pose, o); });
    // There is no mvtime in this table or in kMotionOptions, so the keyword is refused here
    // although set_servo_cartesian takes it. is_tool_coord is an ordinary parameter and tool_coord
    // a named option; they fill two separate fields, and both go to the call.
    def_with_options<ServoCartesianAaOptions>(cls, "set_servo_cartesian_aa", Leads<Lead<const PoseList&, PoseName>>{},
                                              ServoCartesianAaParams{}, ServoCartesianAaKeywords{}, kMotionOptions,
                                              [](Vekta& self, const PoseList& pose, const ServoCartesianAaOptions& o) {
                                                  return self.set_servo_cartesian_aa(pose, o);
                                              });
}

// overrides replaces defaults by parameter name and leaves the table itself alone, so both classes
// share ServoCartesianParams. An initializer_list only refers to its elements, which live until
// the end of the caller's statement, so it must be used during registration and not kept.
template <class Cls>
void def_servo_cartesian(Cls& cls, std::initializer_list<DefaultOverride> overrides) {
    // The pose is called mvpose on both classes, so unlike the axis-angle calls this template
    // needs no name argument.
    def_with_options<ServoCartesianOptions>(
        cls, "set_servo_cartesian", Leads<Lead<const PoseList&, "mvpose">>{}, ServoCartesianParams{},
        ServoCartesianKeywords{}, kMotionOptions,
        [](Vekta& self, const PoseList& pose, const ServoCartesianOptions& o) {
            return self.set_servo_cartesian(pose, o);
        },
        overrides);
}

// A named function, because the robot and the facade register it with different parameter tables.
// Whichever way check_mode is passed, it lands in the same field of JointVelocityOptions, so this
// body need not know which class was called.
int joint_velocity(Vekta& self, const std::vector<double>& speeds, const JointVelocityOptions& o) {
    return self.vc_set_joint_velocity(speeds, o);
}
// The Cartesian counterpart, likewise shared by both registrations; its options carry
// is_tool_coord where the joint version has is_sync.
int cartesian_velocity(Vekta& self, const std::vector<double>& speeds, const CartesianVelocityOptions& o) {
    return self.vc_set_cartesian_velocity(speeds, o);
}

}  // namespace

// Registers the whole family on robot, then five calls again on api: the two axis-angle moves, the
// Cartesian servo move and the two velocity calls. A parameter added to one of the shared tables
// reaches both classes, but the velocity tables are written out once per class and must be changed
// twice.
void bind_motion(PyVekta& robot, PyVektaAPI& api) {
    // An empty keyword table, used together with an empty list of accepted names: a call
    // registered this way has no named options, and what it takes stands in its Leads and Params.
    const Keywords<> none;
    // No leading arguments, so set_position(300, 0, 200) fills x, y and z and leaves the rest
    // absent. The order of SetPositionParams is the positional order Python callers rely on;
    // inserting a field in the middle would change the meaning of existing calls.
    def_with_options<SetPositionOptions>(robot, "set_position", Leads<>{}, SetPositionParams{}, SetPositionKeywords{},
                                         kMotionOptions,
                                         [](Vekta& self, const SetPositionOptions& o) { return self.set_position(o); });
    // The positional order is not that of set_position: radius comes last here, in thirteenth
    // place, but seventh there, directly before speed. Seven positional values therefore end in
    // speed here and in radius there. There is no relative parameter either.
    def_with_options<ToolPositionOptions>(
        robot, "set_tool_position", Leads<>{}, ToolPositionParams{}, ToolPositionKeywords{}, kMotionOptions,
        [](Vekta& self, const ToolPositionOptions& o) { return self.set_tool_position(o); });
    // servo_id comes before angle, so a target for the whole arm is best passed by name, as in
    // angle=[0, 10, 20]. A first positional list would go to servo_id. debug is accepted but has
    // no field in ServoAngleKeywords.
    def_with_options<ServoAngleOptions>(
        robot, "set_servo_angle", Leads<>{}, ServoAngleParams{}, ServoAngleKeywords{}, kMotionOptions,
        [](Vekta& self, const ServoAngleOptions& o) { return self.set_servo_angle(o); });
    // angles is required and converts straight to doubles, without AngleFromPython, so a None
    // entry is a conversion error here and not a joint to leave alone. wait and timeout are not in
    // the table.
    def_with_options<ServoAngleJOptions>(robot, "set_servo_angle_j",
                                         Leads<Lead<const std::vector<double>&, "angles">>{}, ServoAngleJParams{},
                                         ServoAngleJKeywords{}, kMotionOptions,
                                         [](Vekta& self, const std::vector<double>& angles,
                                            const ServoAngleJOptions& o) { return self.set_servo_angle_j(angles, o); });
    // Both poses and percent are required and come first, so the first optional positional
    // argument, speed, is the fourth. The lambda's parameters must follow the order of the Leads.
    def_with_options<CircleOptions>(
        robot, "move_circle",
        Leads<Lead<const PoseList&, "pose1">, Lead<const PoseList&, "pose2">, Lead<double, "percent">>{},
        CircleParams{}, CircleKeywords{}, kMotionOptions,
        [](Vekta& self, const PoseList& pose1, const PoseList& pose2, double percent, const CircleOptions& o) {
            return self.move_circle(pose1, pose2, percent, o);
        });
    // Only three of the names in kMotionOptions have a field here; check and debug, for example,
    // are accepted without effect.
    def_with_options<GohomeOptions>(robot, "move_gohome", Leads<>{}, GohomeParams{}, GohomeKeywords{}, kMotionOptions,
                                    [](Vekta& self, const GohomeOptions& o) { return self.move_gohome(o); });
    // The lambda returns nothing, so Python callers get no code from this call. paths converts
    // from a list of lists, and the conversion accepts inner lists of differing lengths.
    def_with_options<ArcLinesOptions>(
        robot, "move_arc_lines", Leads<Lead<const std::vector<std::vector<double>>&, "paths">>{}, ArcLinesParams{},
        none, {}, [](Vekta& self, const std::vector<std::vector<double>>& paths, const ArcLinesOptions& o) {
            self.move_arc_lines(paths, o);
        });
    // sltime is taken as a raw object so that is_number decides what counts as a number. A double
    // parameter would let pybind11 convert True to 1.0; here it raises an error.
    robot.def(
        "set_pause_time",
        [](Vekta& self, const py::object& sltime, bool wait) {
            if (!is_number(sltime)) throw std::invalid_argument("sltime must be a number");
            // The cast reads a Python object, so it has to come before nogil; the lambda then uses
            // only the double.
            const double seconds = sltime.cast<double>();
            return nogil([&] { return self.set_pause_time(seconds, wait); });
        },
        py::arg("sltime"), py::arg("wait") = false);
    // Like move_arc_lines, this passes no code back. auto_enable is not in ResetParams and no
    // named options are accepted, so that keyword is refused.
    def_with_options<ResetOptions>(robot, "reset", Leads<>{}, ResetParams{}, none, {},
                                   [](Vekta& self, const ResetOptions& o) { self.reset(o); });
    // Calls that wait inside nogil, such as set_gripper_position with wait=True, give up the
    // interpreter lock, so a second Python thread can enter emergency_stop in the meantime. It
    // releases the lock too and returns None.
    robot.def("emergency_stop", [](Vekta& self) { nogil([&] { self.emergency_stop(); }); })
        .def("set_cartesian_velo_continuous", unlocked(method(&Vekta::set_cartesian_velo_continuous)),
             py::arg("on_off"))
        .def("set_allow_approx_motion", unlocked(method(&Vekta::set_allow_approx_motion)), py::arg("on_off"));
    // The robot object's velocity calls take check_mode as a parameter.
    def_with_options<JointVelocityOptions>(
        robot, "vc_set_joint_velocity", Leads<Lead<const std::vector<double>&, "speeds">>{},
        Params<Field<"is_radian", &V::is_radian>, Field<"is_sync", &V::is_sync>, Field<"check_mode", &V::check_mode>,
               Field<"duration", &V::duration>>{},
        none, {}, &joint_velocity);
    // check_mode is the third optional parameter here and duration the fourth. On the facade
    // duration moves up to third, so a third positional value after speeds means check_mode on
    // robot and duration on api.
    def_with_options<CartesianVelocityOptions>(
        robot, "vc_set_cartesian_velocity", Leads<Lead<const std::vector<double>&, "speeds">>{},
        Params<Field<"is_radian", &W::is_radian>, Field<"is_tool_coord", &W::is_tool_coord>,
               Field<"check_mode", &W::check_mode>, Field<"duration", &W::duration>>{},
        none, {}, &cartesian_velocity);
    def_axis_angle_moves<"mvpose">(robot);
    def_servo_cartesian(robot, {});

    // The facade's names and defaults where they differ from the robot object's.
    def_axis_angle_moves<"axis_angle_pose">(api);
    // Leaving out mvtime on the facade gives 0, while on robot, where the override list is empty,
    // it stays None. An explicit mvtime takes the place of the default on either class.
    def_servo_cartesian(api, {{"mvtime", py::int_(0)}});
    // The facade's velocity calls take check_mode as a named option.
    def_with_options<JointVelocityOptions>(
        api, "vc_set_joint_velocity", Leads<Lead<const std::vector<double>&, "speeds">>{},
        Params<Field<"is_radian", &V::is_radian>, Field<"is_sync", &V::is_sync>, Field<"duration", &V::duration>>{},
        Keywords<Keyword<"check_mode", &V::check_mode>>{}, kVelocityOptions, &joint_velocity);
    // check_mode needs both entries: the Keyword ties it to the struct field, and kVelocityOptions
    // lets the name through. With kMotionOptions, which lacks it, the keyword would be refused.
    def_with_options<CartesianVelocityOptions>(
        api, "vc_set_cartesian_velocity", Leads<Lead<const std::vector<double>&, "speeds">>{},
        Params<Field<"is_radian", &W::is_radian>, Field<"is_tool_coord", &W::is_tool_coord>,
               Field<"duration", &W::duration>>{},
        Keywords<Keyword<"check_mode", &W::check_mode>>{}, kVelocityOptions, &cartesian_velocity);
}

}  // namespace vekta::py_bind
