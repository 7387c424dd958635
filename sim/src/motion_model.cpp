/*
 * Simulates how the arm moves over time. Moves are planned into segments when they are submitted,
 * each starting where the previous one ends, and a background thread steps them forward by the
 * real time elapsed; velocity commands run on the same thread, while servo targets set the joints
 * at once. The resulting joint angles are the single source for the reported pose and speeds.
 * Shared motion state is guarded by one mutex, and methods ending in _locked expect the caller to
 * hold it. A planning or limit error drops all motion and puts the error code into the robot
 * model.
 */
#include "vekta_sim/motion_model.hpp"

#include "vekta_sim/report_frames.hpp"
#include "vekta_sim/robot_model.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace vekta::sim {

namespace {

constexpr auto kTick = std::chrono::milliseconds(5);
// Floor for requested speeds, which keeps the divisions by speed in plan_locked defined when a
// request asks for zero or less.
constexpr double kMinSpeed = 1e-4;
// Orientation changes of Cartesian moves take this long per radian at 1 mm/s
// (a move turning 90 degrees at 100 mm/s needs about 0.9 s).
constexpr double kRadPerMm = std::numbers::pi / 180;
// Compared with the squared sine of the angle between two chords, so points within about 0.001 rad
// of a line count as collinear whatever their distance.
constexpr double kCollinear = 1e-6;

using Vec3 = std::array<double, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 scale(const Vec3& a, double f) { return {a[0] * f, a[1] * f, a[2] * f}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 position(const Pose6& p) { return {p[0], p[1], p[2]}; }
Vec3 rotate(const Matrix3& m, const Vec3& v) { return {dot(m[0], v), dot(m[1], v), dot(m[2], v)}; }

/// Orientation difference b - a, each angle the short way round.
Vec3 angle_steps(const Pose6& a, const Pose6& b) {
    // From 3.0 to -3.0 rad the plain difference is -6.0, but the short way is about +0.283.
    return {wrap_angle(b[3] - a[3]), wrap_angle(b[4] - a[4]), wrap_angle(b[5] - a[5])};
}

/// Pose at fraction t of the straight way from a to b.
Pose6 between(const Pose6& a, const Pose6& b, double t) {
    const Vec3 turn = angle_steps(a, b);
    Pose6 p;
    for (std::size_t i = 0; i < 3; ++i) p[i] = a[i] + (b[i] - a[i]) * t;
    for (std::size_t i = 0; i < 3; ++i) p[3 + i] = wrap_angle(a[3 + i] + turn[i] * t);
    return p;
}

// The slower of travel and turning sets the time, so both end together. At 50 mm/s, 100 mm takes 2
// s and a 90 degree turn 1.8 s, so the move lasts 2 s.
double cartesian_duration(const Pose6& a, const Pose6& b, double speed) {
    const double way = norm(sub(position(b), position(a)));
    const double turn = norm(angle_steps(a, b));
    return std::max(way / speed, turn / (speed * kRadPerMm));
}

bool stopped_state(int state) { return state == ControllerState::STOPPING || state == ControllerState::STOPPED; }

}  // namespace

/// One queued command, planned when it was queued.
struct MotionModel::Segment {
    MoveKind kind = MoveKind::Joint;
    // q_end is the point the next move is planned from, and the joints land on it exactly when the
    // segment finishes.
    Joints q_start{}, q_end{};
    Pose6 p_start{}, p_end{};
    // Circle: centre, radius, plane (e1 towards the start, e2 onward), the
    // angle swept, and the angle at which the orientation reaches its target.
    Vec3 center{}, e1{}, e2{};
    double radius = 0, sweep = 0, orient_sweep = 0;
    // Both times are in seconds; a segment of zero duration finishes in the first step that
    // reaches it.
    double duration = 0;
    double elapsed = 0;

    // Takes the fraction of the duration, 0 to 1. Only for lines and circles, since joint moves
    // and pauses leave the poses unset.
    Pose6 pose_at(double t) const {
        if (kind == MoveKind::Line) return between(p_start, p_end, t);
        const double angle = sweep * t;
        const Vec3 at = add(center, add(scale(e1, radius * std::cos(angle)), scale(e2, radius * std::sin(angle))));
        // The orientation is done when the arc passes the end point and then holds. With the end
        // point at 90 degrees on a full circle, that is at t = 0.25.
        const double orient_t = orient_sweep > 0 ? std::min(1.0, angle / orient_sweep) : 1.0;
        const Pose6 o = between(p_start, p_end, orient_t);
        return {at[0], at[1], at[2], o[3], o[4], o[5]};
    }
};

// All-zero speeds count as no motion, which lets the ticker go back to sleep.
bool MotionModel::Velocity::active() const {
    return std::any_of(v.begin(), v.end(), [](double x) { return x != 0; });
}

MotionModel::MotionModel(RobotModel& model) : model_(model), kin_(model.identity().axis, model.identity().arm_type) {}

MotionModel::~MotionModel() {
    {
        // The flag is set under the lock so the ticker cannot miss it between its check and its
        // wait. The lock must be released again before the join, because the ticker needs it to
        // leave its loop.
        std::lock_guard lock(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// --- planning -------------------------------------------------------------------------------------

Pose6 MotionModel::cartesian_target_locked(const Pose6& start, const Pose6& given, bool relative, bool tool_frame,
                                           bool axis_angle) const {
    // The tool frame takes precedence: the given pose is then an offset from start, and the
    // relative flag is not looked at.
    if (tool_frame) {
        if (!axis_angle) return move_in_tool_frame(start, given);
        // The offset is turned by the start orientation, and the rotation is multiplied on the
        // right so that it acts about the tool's own axes.
        const Matrix3 r = rpy_to_matrix(start[3], start[4], start[5]);
        const Vec3 shift = rotate(r, position(given));
        const auto o = matrix_to_rpy(multiply(r, axis_angle_to_matrix(given[3], given[4], given[5])));
        return {start[0] + shift[0], start[1] + shift[1], start[2] + shift[2], o[0], o[1], o[2]};
    }
    if (!relative) return axis_angle ? axis_angle_pose_to_rpy(given) : given;
    // A relative move in the base frame adds the position as it is. An axis-angle rotation is
    // multiplied on the left, so it turns about the base axes, whereas roll, pitch and yaw are
    // simply added one by one.
    Pose6 out = start;
    for (std::size_t i = 0; i < 3; ++i) out[i] += given[i];
    if (axis_angle) {
        const auto o = matrix_to_rpy(
            multiply(axis_angle_to_matrix(given[3], given[4], given[5]), rpy_to_matrix(start[3], start[4], start[5])));
        for (std::size_t i = 0; i < 3; ++i) out[3 + i] = o[i];
    } else {
        for (std::size_t i = 3; i < 6; ++i) out[i] = wrap_angle(out[i] + given[i]);
    }
    return out;
}

namespace {
bool all_finite(std::span<const double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// NaN and infinity would pass every range check below and leave the joints
// NaN for good; only the arguments the kind of move uses are looked at.
bool finite_arguments(const MoveRequest& r, std::size_t axis) {
    switch (r.kind) {
        case MoveKind::Pause:
            return std::isfinite(r.seconds);
        case MoveKind::Home:
            return std::isfinite(r.speed);
        case MoveKind::Joint:
            return std::isfinite(r.speed) && all_finite(std::span(r.joints).first(axis));
        case MoveKind::Line:
            return std::isfinite(r.speed) && all_finite(r.pose);
        case MoveKind::Circle:
            return std::isfinite(r.speed) && std::isfinite(r.percent) && all_finite(r.pose) && all_finite(r.pose2);
    }
    return false;
}

// Speeds that would make the joints NaN, or a NaN or endless time limit
// (negative means none), are ignored like a stream in the wrong mode.
bool finite_velocity(std::span<const double> v, double duration) {
    return all_finite(v) && (duration < 0 || std::isfinite(duration));
}
}  // namespace

// Plans from the given joints without changing the model, so submit can use it for dry checks as
// well. The caller must pass error as 0, because reach treats any other value as a failure of its
// own.
std::optional<MotionModel::Segment> MotionModel::plan_locked(const MoveRequest& r, const Joints& start,
                                                             int& error) const {
    const auto axis = static_cast<std::size_t>(kin_.axis());
    if (!finite_arguments(r, axis)) {
        error = MotionError::PLANNING;
        return std::nullopt;
    }
    Segment s;
    s.kind = r.kind;
    s.q_start = start;
    s.q_end = start;
    const double speed = std::max(r.speed, kMinSpeed);
    // Solves for the joints of a pose and tells the two failures apart: no solution is a planning
    // error, a solution outside the limits a joint limit error.
    auto reach = [&](const Pose6& pose, const Joints& seed) -> std::optional<Joints> {
        const auto q = kin_.inverse(pose, seed);
        if (!q)
            error = MotionError::PLANNING;
        else if (!kin_.within_limits(*q))
            error = MotionError::JOINT_LIMIT;
        return error ? std::nullopt : q;
    };

    switch (r.kind) {
        case MoveKind::Pause:
            // A negative time becomes zero. q_end stays at the start, so the following move is
            // planned from the same joints.
            s.duration = std::max(0.0, r.seconds);
            return s;
        case MoveKind::Joint:
        case MoveKind::Home: {
            // Stays all zero for Home, which therefore means the zero position of every joint.
            // Entries beyond the arm's axis count stay zero too.
            Joints target{};
            if (r.kind == MoveKind::Joint)
                for (std::size_t i = 0; i < axis; ++i) target[i] = r.relative ? start[i] + r.joints[i] : r.joints[i];
            if (!kin_.within_limits(target)) {
                error = MotionError::JOINT_LIMIT;
                return std::nullopt;
            }
            // The joint with the longest way sets the duration and the others slow down to arrive
            // with it. For ways of 0.5 and 1.0 rad at 0.5 rad/s the move takes 2 s, and the first
            // joint runs at 0.25 rad/s.
            double widest = 0;
            for (std::size_t i = 0; i < axis; ++i) widest = std::max(widest, std::fabs(target[i] - start[i]));
            // Home is stored as a joint move, since run_queue_locked would otherwise treat it as a
            // path of poses.
            s.kind = MoveKind::Joint;
            s.q_end = target;
            s.duration = widest / speed;
            return s;
        }
        case MoveKind::Line: {
            s.p_start = kin_.forward(start);
            s.p_end = cartesian_target_locked(s.p_start, r.pose, r.relative, r.tool_frame, r.axis_angle);
            // Only the end point is checked here. Points on the way are solved while the move
            // runs, so an accepted line can still halt halfway.
            const auto q = reach(s.p_end, start);
            if (!q) return std::nullopt;
            s.q_end = *q;
            s.duration = cartesian_duration(s.p_start, s.p_end, speed);
            return s;
        }
        case MoveKind::Circle: {
            s.p_start = kin_.forward(start);
            // Both circle points are taken as absolute unless they are in the tool frame; the
            // relative flag is not used.
            const Pose6 via = cartesian_target_locked(s.p_start, r.pose, false, r.tool_frame, r.axis_angle);
            s.p_end = cartesian_target_locked(s.p_start, r.pose2, false, r.tool_frame, r.axis_angle);
            const Vec3 a = position(s.p_start);
            const Vec3 u = sub(position(via), a);
            const Vec3 v = sub(position(s.p_end), a);
            // Normal of the circle's plane. Its direction follows the order start, via, end and so
            // decides which way round the arc goes.
            const Vec3 w = cross(u, v);
            const double ww = dot(w, w);
            // The second test is needed when two points coincide: both sides of the first are then
            // zero and the comparison would not catch it.
            if (ww < kCollinear * dot(u, u) * dot(v, v) || ww == 0) {
                error = MotionError::PLANNING;  // no circle through three points on a line
                return std::nullopt;
            }
            // Circumcentre of the triangle (start, via, end).
            s.center = add(a, scale(add(scale(cross(w, u), dot(v, v)), scale(cross(v, w), dot(u, u))), 1 / (2 * ww)));
            const Vec3 out = sub(a, s.center);
            s.radius = norm(out);
            s.e1 = scale(out, 1 / s.radius);
            // Completes the plane's axes so that growing angles run from the start through the via
            // point to the end.
            s.e2 = cross(scale(w, 1 / std::sqrt(ww)), s.e1);
            const Vec3 to_end = sub(position(s.p_end), s.center);
            double end_angle = std::atan2(dot(to_end, s.e2), dot(to_end, s.e1));
            // atan2 gives angles down to -pi, but the end point lies ahead in the direction of
            // travel, so -90 degrees becomes 270.
            if (end_angle <= 0) end_angle += 2 * std::numbers::pi;
            s.orient_sweep = end_angle;
            // The arc length depends on the percentage alone: 100 is a full turn back to the start
            // position and 50 half a turn, wherever the end point lies.
            s.sweep = 2 * std::numbers::pi * r.percent / 100;
            // Both sweeps must be set before this call, because pose_at reads them.
            const auto q = reach(s.pose_at(1.0), start);
            if (!q) return std::nullopt;
            s.q_end = *q;
            // The sign of the sweep only gives the direction, so it is dropped for the time. Half
            // a turn at radius 100 mm and 100 mm/s takes about 3.14 s.
            s.duration = std::fabs(s.sweep) * s.radius / speed;
            return s;
        }
    }
    return std::nullopt;
}

Joints MotionModel::planned_end_locked() const { return queue_.empty() ? q_ : queue_.back().q_end; }

bool MotionModel::accepts_locked(int mode) const {
    const RobotSnapshot s = model_.snapshot();
    return s.error_code == 0 && s.mode == mode && model_.ready();
}

bool MotionModel::busy_locked() const { return !queue_.empty() || velocity_.active(); }

// Refuses to start while other motion is queued or active. A negative count repeats until
// something halts it; zero is refused.
bool MotionModel::play_path(const std::vector<Joints>& samples, double step, int times) {
    std::lock_guard lock(m_);
    const RobotSnapshot s = model_.snapshot();
    if (samples.empty() || times == 0 || s.error_code != 0 || !model_.ready() || busy_locked()) return false;
    // Reaching the start (and going back to it between runs) at a moderate joint speed.
    constexpr double kReturnSpeed = 1.0;  // rad/s
    auto joint_segment = [&](const Joints& from, const Joints& to, double min_duration) {
        Segment seg;
        seg.kind = MoveKind::Joint;
        seg.q_start = from;
        seg.q_end = to;
        double largest = 0;
        for (std::size_t i = 0; i < from.size(); ++i) largest = std::max(largest, std::abs(to[i] - from[i]));
        seg.duration = std::max(min_duration, largest / kReturnSpeed);
        return seg;
    };
    playback_path_.clear();
    // The first stored segment leads from the last sample back to the first and is used only
    // between runs. Going back 2 rad takes 2 s, but never less than one step.
    playback_path_.push_back(joint_segment(samples.back(), samples.front(), step));
    for (std::size_t i = 1; i < samples.size(); ++i) {
        Segment seg = joint_segment(samples[i - 1], samples[i], 0);
        seg.duration = step;  // the recorded pace
        playback_path_.push_back(seg);
    }
    // The queue survives only in the position and playback modes; advance_locked clears it in
    // others.
    model_.force_mode(MotionMode::TRAJ_PLAYBACK);
    last_tick_ = Clock::now();
    queue_.push_back(joint_segment(q_, samples.front(), step));
    // The first run skips the stored return segment, because the approach from the current joints
    // takes its place.
    queue_.insert(queue_.end(), playback_path_.begin() + 1, playback_path_.end());
    // Counts the runs still to come after the one just queued, so three times leaves 2; -1 stands
    // for endless.
    playback_left_ = times < 0 ? -1 : times - 1;
    live_ = true;
    model_.set_cmd_num(static_cast<int>(queue_.size()));
    model_.set_state(ControllerState::MOVING);
    ensure_ticker_locked();
    cv_.notify_all();
    return true;
}

// submit does not test this limit itself, so a caller that must respect it asks here first.
bool MotionModel::has_room() const {
    std::lock_guard lock(m_);
    return queue_.size() < static_cast<std::size_t>(kMaxQueue);
}

// With a check type above zero the move is only planned: nothing is queued and a failure neither
// halts the arm nor sets an error. Otherwise the move is planned from the end of the queue.
SubmitResult MotionModel::submit(const MoveRequest& request, int only_check_type) {
    std::lock_guard lock(m_);
    int error = 0;
    if (only_check_type > 0) {
        // 1 plans from the arm as it is; 2 and 3 from the end of the previous
        // check (2 then forgets it, 3 keeps the new end).
        const Joints from = (only_check_type == 1 || !checked_end_) ? q_ : *checked_end_;
        const auto planned = plan_locked(request, from, error);
        if (only_check_type == 2) checked_end_.reset();
        // A failed check keeps the earlier end, so the chain of checks can go on from there.
        if (only_check_type == 3 && planned) checked_end_ = planned->q_end;
        return {false, static_cast<std::uint8_t>(planned ? 0 : 1)};
    }
    // A wrong mode, an error or a robot that is not ready refuses the move but leaves running
    // motion alone.
    if (!accepts_locked(MotionMode::POSITION)) return {};
    auto planned = plan_locked(request, planned_end_locked(), error);
    if (!planned) {
        // A move that cannot be planned also drops the moves queued before it.
        halt_locked(error);
        return {};
    }
    // The clock stands still while idle. Without this reset, a 2 s move submitted after 10 s of
    // rest would be finished in its first step.
    if (!busy_locked()) last_tick_ = Clock::now();
    queue_.push_back(*planned);
    live_ = true;
    model_.set_cmd_num(static_cast<int>(queue_.size()));
    // A paused arm accepts moves but stays paused until a start request.
    if (model_.state() != ControllerState::SUSPENDED) model_.set_state(ControllerState::MOVING);
    ensure_ticker_locked();
    cv_.notify_all();
    return {true, 0};
}

bool MotionModel::request_state(int request) {
    std::lock_guard lock(m_);
    // The robot model decides first; if it refuses, the motion stays untouched.
    if (!model_.request_state(request)) return false;
    switch (request) {
        case StateRequest::START:
            if (busy_locked()) {
                last_tick_ = Clock::now();
                model_.set_state(ControllerState::MOVING);
                cv_.notify_all();
            }
            break;
        case StateRequest::PAUSE:
            // Only the reported speeds are cleared; the queue stays so that a start request can
            // resume it.
            speeds_.fill(0);
            break;
        case StateRequest::STOP:
            halt_locked(std::nullopt);
            break;
        default:
            break;
    }
    return true;
}

// --- streams -------------------------------------------------------------------------------------

bool MotionModel::servo_joints(const Joints& q) {
    std::lock_guard lock(m_);
    if (!accepts_locked(MotionMode::SERVO)) return false;
    // Only the arm's own axes are copied, so stray values in the unused entries cannot reach the
    // joints.
    Joints target{};
    for (std::size_t i = 0; i < static_cast<std::size_t>(kin_.axis()); ++i) target[i] = q[i];
    if (!kin_.within_limits(target)) {
        halt_locked(MotionError::JOINT_LIMIT);
        return false;
    }
    live_ = true;
    // A zero time step marks a jump: the joints take the target at once and the speeds read zero.
    set_joints_locked(target, 0);
    return true;
}

bool MotionModel::servo_pose(const Pose6& pose, bool tool_frame, bool axis_angle, bool relative) {
    std::lock_guard lock(m_);
    if (!accepts_locked(MotionMode::SERVO)) return false;
    // A relative or tool frame target is measured from the current pose, not from the previous
    // target.
    const Pose6 target = cartesian_target_locked(kin_.forward(q_), pose, relative, tool_frame, axis_angle);
    const auto q = kin_.inverse(target, q_);
    if (!q || !kin_.within_limits(*q)) {
        halt_locked(q ? MotionError::JOINT_LIMIT : MotionError::PLANNING);
        return false;
    }
    live_ = true;
    set_joints_locked(*q, 0);
    return true;
}

bool MotionModel::joint_velocity(const Joints& v, double duration) {
    std::lock_guard lock(m_);
    if (!accepts_locked(MotionMode::JOINT_VELOCITY)) return false;
    if (!finite_velocity(v, duration)) return false;
    if (!busy_locked()) last_tick_ = Clock::now();
    // Replaces the previous command together with its time limit; a negative duration leaves the
    // new one without a limit.
    velocity_ = {false, false, v, std::nullopt};
    if (duration >= 0)
        velocity_.until =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(duration));
    live_ = true;
    // All-zero speeds are the way to end a velocity motion, so they report the arm as sleeping.
    model_.set_state(velocity_.active() ? ControllerState::MOVING : ControllerState::SLEEPING);
    ensure_ticker_locked();
    cv_.notify_all();
    return true;
}

bool MotionModel::cartesian_velocity(const Pose6& v, bool tool_frame, double duration) {
    std::lock_guard lock(m_);
    if (!accepts_locked(MotionMode::CARTESIAN_VELOCITY)) return false;
    if (!finite_velocity(v, duration)) return false;
    if (!busy_locked()) last_tick_ = Clock::now();
    // The six Cartesian speeds share the array used for joint speeds; the seventh entry is just
    // padding.
    velocity_ = {true, tool_frame, {v[0], v[1], v[2], v[3], v[4], v[5], 0}, std::nullopt};
    if (duration >= 0)
        velocity_.until =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(duration));
    live_ = true;
    model_.set_state(velocity_.active() ? ControllerState::MOVING : ControllerState::SLEEPING);
    ensure_ticker_locked();
    cv_.notify_all();
    return true;
}

// --- running ------------------------------------------------------------------------------------

void MotionModel::ensure_ticker_locked() {
    // Started by the first command that needs time to run; the thread then serves all later ones
    // until the destructor joins it.
    if (!thread_.joinable()) thread_ = std::thread([this] { ticker(); });
}

void MotionModel::ticker() {
    std::unique_lock lock(m_);
    while (!stopping_) {
        // Sleeps without ticking until there is motion or the model is being destroyed.
        cv_.wait(lock, [&] { return stopping_ || busy_locked(); });
        // Paces the steps and releases the lock meanwhile, which is when commands and readers get
        // their turn.
        if (cv_.wait_for(lock, kTick, [&] { return stopping_; })) break;
        advance_locked(Clock::now());
    }
}

void MotionModel::advance_locked(Clock::time_point now) {
    // Uses the measured time rather than the nominal tick, so a late wake-up makes a larger step
    // instead of slowing the motion.
    const double dt = std::chrono::duration<double>(now - last_tick_).count();
    last_tick_ = now;
    const RobotSnapshot s = model_.snapshot();
    // An error or stop may have been set directly in the robot model; this is where the motion
    // notices and drops its work.
    if (s.error_code != 0 || stopped_state(s.state)) {
        halt_locked(std::nullopt);
        return;
    }
    // The clock was already moved on above, so paused time is not made up for later.
    if (s.state == ControllerState::SUSPENDED) {
        speeds_.fill(0);
        tcp_speed_ = 0;
        return;
    }
    if (s.mode == MotionMode::POSITION || s.mode == MotionMode::TRAJ_PLAYBACK) {
        velocity_ = {};
        run_queue_locked(dt);
    } else {
        if (!queue_.empty()) {
            // A mode change drops what the position mode had queued.
            queue_.clear();
            model_.set_cmd_num(0);
        }
        run_velocity_locked(dt);
    }
}

void MotionModel::run_queue_locked(double dt) {
    const double step_time = dt;
    Joints q = q_;
    // One step may cover several segments: with 12 ms to spend and 5 ms left in the first, the
    // next one gets 7 ms.
    while (dt > 0 && !queue_.empty()) {
        Segment& seg = queue_.front();
        const double step = std::min(dt, seg.duration - seg.elapsed);
        seg.elapsed += step;
        dt -= step;
        const bool done = seg.elapsed >= seg.duration;
        // Avoids dividing zero by zero for a segment without duration.
        const double t = done || seg.duration <= 0 ? 1.0 : seg.elapsed / seg.duration;
        if (seg.kind == MoveKind::Joint) {
            for (std::size_t i = 0; i < q.size(); ++i) q[i] = seg.q_start[i] + (seg.q_end[i] - seg.q_start[i]) * t;
        } else if (seg.kind != MoveKind::Pause) {
            // The finished segment uses the joints found in planning, because the next segment was
            // planned from exactly those. Points on the way are solved from the previous joints.
            const auto next = done ? std::optional<Joints>(seg.q_end) : kin_.inverse(seg.pose_at(t), q);
            if (!next || !kin_.within_limits(*next)) {
                // Keeps the last reachable point of this step before the halt clears everything.
                set_joints_locked(q, step_time);
                halt_locked(next ? MotionError::JOINT_LIMIT : MotionError::PLANNING);
                return;
            }
            q = *next;
        }
        if (done) queue_.pop_front();
    }
    set_joints_locked(q, step_time);
    // The next run begins with the return segment and starts with the following step. An endless
    // count is never lowered.
    if (queue_.empty() && playback_left_ != 0) {
        if (playback_left_ > 0) --playback_left_;
        queue_.insert(queue_.end(), playback_path_.begin(), playback_path_.end());
    }
    model_.set_cmd_num(static_cast<int>(queue_.size()));
    if (queue_.empty()) {
        speeds_.fill(0);  // at rest: the last step's speeds no longer hold
        tcp_speed_ = 0;
        model_.set_state(ControllerState::SLEEPING);
    }
}

void MotionModel::run_velocity_locked(double dt) {
    const int mode = model_.mode();
    // A mode change between the command and this step ends it rather than applying joint speeds as
    // Cartesian ones, or the reverse.
    const bool matches =
        velocity_.cartesian ? mode == MotionMode::CARTESIAN_VELOCITY : mode == MotionMode::JOINT_VELOCITY;
    const Clock::time_point now = last_tick_;
    if (velocity_.until) {
        // Move no further than the duration allows, however late this step comes.
        const double left = std::chrono::duration<double>(
                                *velocity_.until -
                                (now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dt))))
                                .count();
        // If the step began 2 ms before the limit and lasted 5 ms, the arm moves for 2 ms only.
        dt = std::clamp(left, 0.0, dt);
    }
    if (!matches || dt <= 0) {
        velocity_ = {};
        set_joints_locked(q_, 0);
        model_.set_state(ControllerState::SLEEPING);
        return;
    }
    std::optional<Joints> next = q_;
    if (!velocity_.cartesian) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(kin_.axis()); ++i) (*next)[i] += velocity_.v[i] * dt;
    } else {
        const Pose6 p = kin_.forward(q_);
        const Matrix3 r = rpy_to_matrix(p[3], p[4], p[5]);
        Vec3 shift = {velocity_.v[0] * dt, velocity_.v[1] * dt, velocity_.v[2] * dt};
        // The angular speeds times the step form one small rotation, applied on the right for the
        // tool frame and on the left for the base frame.
        const Matrix3 turn = axis_angle_to_matrix(velocity_.v[3] * dt, velocity_.v[4] * dt, velocity_.v[5] * dt);
        if (velocity_.tool_frame) shift = rotate(r, shift);
        const auto o = matrix_to_rpy(velocity_.tool_frame ? multiply(r, turn) : multiply(turn, r));
        next = kin_.inverse({p[0] + shift[0], p[1] + shift[1], p[2] + shift[2], o[0], o[1], o[2]}, q_);
    }
    if (!next || !kin_.within_limits(*next)) {
        halt_locked(next ? MotionError::JOINT_LIMIT : MotionError::PLANNING);
        return;
    }
    // Passes the shortened time, so the speeds come out as commanded even in the last, partial
    // step.
    set_joints_locked(*next, dt);
    if (velocity_.until && now >= *velocity_.until) {
        velocity_ = {};
        model_.set_state(ControllerState::SLEEPING);
    }
}

void MotionModel::halt_locked(std::optional<int> error) {
    // Must be read before the queue and velocity are cleared, or a stop during motion would look
    // like a stop at rest.
    const bool was_busy = busy_locked();
    queue_.clear();
    // Otherwise the old path would be queued again once a later move empties the queue.
    playback_left_ = 0;
    velocity_ = {};
    speeds_.fill(0);
    tcp_speed_ = 0;
    model_.set_cmd_num(0);
    if (error) model_.set_error_code(*error);
    // A stop at rest without an error leaves the state alone, and a state that is already stopping
    // or stopped is not set again.
    if ((error || was_busy) && !stopped_state(model_.state())) model_.set_state(ControllerState::STOPPING);
}

// The speeds come from the difference to the old joints, so q_ must be replaced last. The tool
// speed is the straight distance between the two positions over the step.
void MotionModel::set_joints_locked(const Joints& q, double dt) {
    if (dt > 0) {
        for (std::size_t i = 0; i < q.size(); ++i) speeds_[i] = (q[i] - q_[i]) / dt;
        tcp_speed_ = norm(sub(position(kin_.forward(q)), position(kin_.forward(q_)))) / dt;
    } else {
        speeds_.fill(0);
        tcp_speed_ = 0;
    }
    q_ = q;
}

// --- reading ------------------------------------------------------------------------------------

Joints MotionModel::joints() const {
    std::lock_guard lock(m_);
    return q_;
}

Pose6 MotionModel::pose() const {
    std::lock_guard lock(m_);
    return kin_.forward(q_);
}

// Takes no lock of its own, because pose() already does.
Pose6 MotionModel::pose_aa() const { return rpy_pose_to_axis_angle(pose()); }

Joints MotionModel::joint_speeds() const {
    std::lock_guard lock(m_);
    return speeds_;
}

int MotionModel::queued() const {
    std::lock_guard lock(m_);
    return static_cast<int>(queue_.size());
}

void MotionModel::set_tcp_load(float mass, const std::array<float, 3>& center) {
    std::lock_guard lock(m_);
    payload_ = std::array<float, 4>{mass, center[0], center[1], center[2]};
}

void MotionModel::set_simulation_robot(bool on) {
    std::lock_guard lock(m_);
    simulation_robot_ = on;
}

void MotionModel::fill_report(ReportContent& c) const {
    std::lock_guard lock(m_);
    // Until the first accepted command, the joint, pose and speed fields keep what the caller put
    // in.
    if (live_) {
        const Pose6 p = kin_.forward(q_);
        const Pose6 aa = rpy_pose_to_axis_angle(p);
        for (std::size_t i = 0; i < 7; ++i) c.angles[i] = static_cast<float>(q_[i]);
        for (std::size_t i = 0; i < 6; ++i) c.pose[i] = static_cast<float>(p[i]);
        // Only the rotation part is copied; the position is the same as in the pose above.
        for (std::size_t i = 0; i < 3; ++i) c.pose_aa[i] = static_cast<float>(aa[3 + i]);
        for (std::size_t i = 0; i < 7; ++i) c.realtime_joint_speeds[i] = static_cast<float>(speeds_[i]);
        c.realtime_tcp_speed = static_cast<float>(tcp_speed_);
    }
    // Payload and simulation flag are written only once they have been set, independent of any
    // motion.
    if (payload_) c.payload = *payload_;
    if (simulation_robot_) c.simulation_robot = *simulation_robot_;
}

}  // namespace vekta::sim
