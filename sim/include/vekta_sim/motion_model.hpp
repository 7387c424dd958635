#pragma once
// The simulated arm in motion: a queue of motion commands executed one after
// the other at the commanded speed, the arm's live joint angles and pose
// (through the toy chain of kinematics.hpp), servo streams, velocity control,
// and the controller state while all that runs.
//
// What it does:
//   - queued moves (mode 0): joint moves interpolate linearly in joint space
//     at the commanded joint speed (the largest joint step sets the time);
//     linear moves interpolate position and orientation in Cartesian space at
//     the commanded TCP speed, solving the chain at every step; arcs follow
//     the circle through the start, the first pose and the second pose for
//     `percent` of its circumference; pauses (sleep instructions) hold the arm.
//     The queue count rises with every queued command and falls as each ends.
//   - state 1 while the queue runs, 2 when it is empty; set_state 3 pauses
//     (the arm holds, the queue stays), 0 resumes, 4 stops and clears the queue.
//   - a target outside the joint ranges sets controller error 23, one out of
//     reach error 25 (also when reach is lost on the way); either stops the
//     arm (state 4) and clears the queue. A controller error set by other
//     means stops the arm as well.
//   - dry runs (a positive only-check type): the target is planned and checked
//     without moving; the answer's third byte is 1 when it fails.
//   - servo mode (mode 1): joint and Cartesian servo targets are taken at once.
//   - velocity modes (4 joint, 5 Cartesian): the arm moves at the given
//     velocities until they are zero or the duration has passed.
// What it does not: accelerations, blending radii (every move stops at its
// target), move times, dynamics, collisions, speed limits.
//
// Moves are ignored (the reply still goes out, with the model's state bits)
// while the arm is not ready, holds an error, or is in another mode.
// Thread safety: every member may be called from any thread. The ticking
// thread is started by the first command that needs it and joined by the
// destructor. Lock order: this model, then the robot model.

#include "vekta_sim/kinematics.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vekta::sim {

class RobotModel;
struct ReportContent;

/// Controller error codes the motion model raises.
namespace MotionError {
inline constexpr int JOINT_LIMIT = 23;
inline constexpr int PLANNING = 25;
}  // namespace MotionError

/// Modes the motion model acts in.
namespace MotionMode {
inline constexpr int POSITION = 0;
inline constexpr int SERVO = 1;
inline constexpr int JOINT_VELOCITY = 4;
inline constexpr int CARTESIAN_VELOCITY = 5;
inline constexpr int TRAJ_PLAYBACK = 11;  ///< entered by trajectory playback only
}  // namespace MotionMode

enum class MoveKind { Joint, Line, Circle, Home, Pause };

/// One command of the motion queue as the command handlers decode it.
struct MoveRequest {
    MoveKind kind = MoveKind::Joint;
    Joints joints{};        ///< Joint: target angles, or increments when relative
    Pose6 pose{};           ///< Line: target or increments; Circle: the pose passed through
    Pose6 pose2{};          ///< Circle: the end pose
    bool relative = false;  ///< Joint and Line
    bool tool_frame = false;
    bool axis_angle = false;  ///< orientation given as rx, ry, rz
    double speed = 0;         ///< rad/s (Joint, Home) or mm/s (Line, Circle)
    double percent = 100;     ///< Circle: share of the circumference to travel
    double seconds = 0;       ///< Pause
};

/// How a submitted move was taken.
struct SubmitResult {
    bool queued = false;          ///< became part of the queue
    std::uint8_t check_byte = 0;  ///< dry run: 1 when the path fails
};

class MotionModel {
public:
    using Clock = std::chrono::steady_clock;
    /// Longest queue the controller keeps; later commands are refused.
    static constexpr int kMaxQueue = 1024;

    explicit MotionModel(RobotModel& model);
    ~MotionModel();
    MotionModel(const MotionModel&) = delete;
    MotionModel& operator=(const MotionModel&) = delete;

    /// Queues (or, with a positive only_check_type, only checks) a move.
    SubmitResult submit(const MoveRequest& request, int only_check_type = 0);
    /// False when the queue is full (the command is refused).
    bool has_room() const;

    /// Trajectory playback: the controller enters its playback mode and the
    /// arm moves to the first sample, then through the samples `step` seconds
    /// apart, `times` times (-1: until stopped). The queue runs as in position
    /// mode; once it is empty the arm sleeps and the mode stays until set.
    /// False when the arm cannot move now (not ready, an error, busy) or
    /// there are no samples.
    bool play_path(const std::vector<Joints>& samples, double step, int times);

    /// The set_state command: 0 starts or resumes, 3 pauses, 4 stops; false
    /// for any other value.
    bool request_state(int request);

    // Servo and velocity streams; false when ignored (wrong mode, not ready, error).
    bool servo_joints(const Joints& q);
    bool servo_pose(const Pose6& pose, bool tool_frame, bool axis_angle, bool relative);
    bool joint_velocity(const Joints& v, double duration);
    bool cartesian_velocity(const Pose6& v, bool tool_frame, double duration);

    Joints joints() const;
    Pose6 pose() const;
    Pose6 pose_aa() const;
    /// Joint speeds (rad/s) over the last step.
    Joints joint_speeds() const;
    int queued() const;
    const Kinematics& kinematics() const { return kin_; }

    void set_tcp_load(float mass, const std::array<float, 3>& center);
    void set_simulation_robot(bool on);
    /// Puts the live values into a report: joint angles, pose and speeds once
    /// the arm has been commanded, payload and simulation flag once set.
    void fill_report(ReportContent& content) const;

private:
    struct Segment;
    struct Velocity {
        bool cartesian = false;
        bool tool_frame = false;
        std::array<double, 7> v{};
        std::optional<Clock::time_point> until;
        bool active() const;
    };

    // All *_locked members run with m_ held.
    std::optional<Segment> plan_locked(const MoveRequest& r, const Joints& start, int& error) const;
    Joints planned_end_locked() const;
    void ensure_ticker_locked();
    void ticker();
    void advance_locked(Clock::time_point now);
    void run_queue_locked(double dt);
    void run_velocity_locked(double dt);
    void halt_locked(std::optional<int> error);
    void set_joints_locked(const Joints& q, double dt);
    /// The target of a Cartesian move or servo pose from the arm at `start`.
    Pose6 cartesian_target_locked(const Pose6& start, const Pose6& given, bool relative, bool tool_frame,
                                  bool axis_angle) const;
    bool accepts_locked(int mode) const;
    bool busy_locked() const;

    RobotModel& model_;
    const Kinematics kin_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Segment> queue_;
    Joints q_{};
    Joints speeds_{};
    double tcp_speed_ = 0;
    std::optional<Joints> checked_end_;  ///< dry runs of type 3 plan on from here
    Velocity velocity_;
    Clock::time_point last_tick_{};
    bool live_ = false;  ///< angles and pose have been commanded
    std::optional<std::array<float, 4>> payload_;
    std::optional<bool> simulation_robot_;
    bool stopping_ = false;
    // Trajectory playback: the path of one run, and the runs still to go (-1: no end).
    std::vector<Segment> playback_path_;
    int playback_left_ = 0;
    std::thread thread_;
};

}  // namespace vekta::sim
