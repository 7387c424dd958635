#pragma once
// Trajectory recording and playback: record the arm's motion while it is
// guided by hand (joint teach mode: mode 2, state 0, set by the caller
// beforehand), store the recording on the controller under a name, load a
// stored one and play it back, and list what is stored. An operation family
// of the robot object; the controller keeps everything, the client nothing.
//
// Names: a caller's name is stripped of surrounding white space and gets the
// suffix ".traj" unless it already ends with it; the full name travels as
// one byte per character and may be at most 80 characters (longer ones
// return 12 without sending). A blank name is std::invalid_argument.
//
// Result codes besides the transaction codes: -1 not connected, -2 stopped
// before or during playback, -3 listing failed, 31 save or load failed,
// 32 save or load timed out, 33 playback did not start or did not reach its
// mode within 5 s. Waits run on the caller's thread, poll every 100 ms and end
// promptly on disconnect (with -1) or a stop from another thread (-2).

#include "vekta/robot/base.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vekta {

/// One stored trajectory as the controller's web application lists it.
struct TrajectoryEntry {
    std::string name;                                         ///< Stored name, with its ".traj" suffix.
    double duration = 0;                                      ///< seconds
    bool operator==(const TrajectoryEntry&) const = default;  ///< Field by field.
};

/// The full name a caller's name is stored under: stripped, with ".traj"
/// appended unless present. std::invalid_argument for a blank name.
std::string trajectory_file_name(const std::string& name);

/// Trajectory recording and playback on the controller (an operation family of `Vekta`).
///
/// Every operation runs on the caller's thread and may be called from any
/// thread; commands are serialised by the session's command channel. The
/// waiting forms block up to their `timeout` (playback: until it ends),
/// polling every 100 ms, and end promptly on disconnect (-1) or a stop from
/// another thread (-2). Result codes are listed in the note at the top of
/// this header: 0 success, -1 not connected, 31-33 trajectory failures,
/// 1-12 transaction outcomes.
class Record : virtual public Base {
public:
    /// Lists the stored trajectories through the web application at `ip`
    /// (absent: the controller's address) on the web port of the options.
    /// (-3, []) when the web application cannot be reached or its answer
    /// cannot be read.
    std::pair<int, std::vector<TrajectoryEntry>> get_trajectories(std::optional<std::string> ip = std::nullopt);
    /// Starts recording; the transaction code.
    int start_record_trajectory();
    /// Stops recording; with a non-blank `filename` also saves under it
    /// (waiting up to 10 s) and returns a failed save's code. Without one the
    /// recording stays in the controller's memory until saved.
    int stop_record_trajectory(const std::optional<std::string>& filename = std::nullopt);
    /// Saves the recording; with `wait`, polls the read/write status for up to
    /// `timeout` seconds: 0 saved, 31 failed (or idle five times), 32 timed out.
    int save_record_trajectory(const std::string& filename, bool wait = true, double timeout = 2);
    /// Loads a stored trajectory; like saving, with a 10 s default limit.
    int load_trajectory(const std::string& filename, bool wait = true, double timeout = 10);
    /// Plays back the loaded trajectory (loading `filename` first when given)
    /// `times` times (0 or less: without end) at `double_speed` 1, 2 or 4.
    /// With `wait`, returns once the playback has ended.
    int playback_trajectory(int times = 1, const std::optional<std::string>& filename = std::nullopt, bool wait = false,
                            int double_speed = 1);
    /// (transaction code, read/write status: a VCONF::TrajState value).
    std::pair<int, int> get_trajectory_rw_status();

private:
    enum class FileOp { Save, Load };
    int traj_file_op(FileOp op, const std::string& filename, bool wait, double timeout);
    int wait_playback(int times);
};

}  // namespace vekta
