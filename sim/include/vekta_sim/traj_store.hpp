#pragma once
// The controller's trajectory store: recording samples the arm's joint
// angles 100 times a second; saving files the recording under a name and
// empties the recording memory; loading picks a stored trajectory for
// playback; playback replays the loaded samples as joint moves through the
// motion model at the recorded pace (faster by the speed factor), with the
// controller in its playback mode (11).
//
// Saving and loading finish a short time after the command (the status
// reads SAVING or LOADING until then), so clients poll the read/write
// status. Trajectories live in memory only: names are never made into paths.
//
// Thread safety: every member may be called from any thread. The sampling
// thread runs while recording and is joined by stop_recording() and the
// destructor.

#include "vekta_sim/robot_model.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vekta::sim {

/// Read/write status values of the status query.
namespace TrajRwStatus {
inline constexpr int IDLE = 0;
inline constexpr int LOADING = 1;
inline constexpr int LOAD_SUCCESS = 2;
inline constexpr int LOAD_FAIL = 3;
inline constexpr int SAVING = 4;
inline constexpr int SAVE_SUCCESS = 5;
inline constexpr int SAVE_FAIL = 6;
}  // namespace TrajRwStatus

/// Ways saving and loading misbehave on purpose.
enum class TrajFault {
    None,
    Stuck,  ///< the status stays SAVING / LOADING
    Idle,   ///< the status reads IDLE after the command
    Fail,   ///< the operation ends with SAVE_FAIL / LOAD_FAIL
};

struct TrajStoreOptions {
    std::chrono::milliseconds file_delay{200};  ///< how long saving and loading take
    TrajFault fault = TrajFault::None;
};

class TrajStore {
public:
    static constexpr std::size_t kMaxName = 80;
    static constexpr double kSampleRate = 100;  ///< samples per second (the listing's count unit)

    explicit TrajStore(RobotModel& model, TrajStoreOptions options = {});
    ~TrajStore();
    TrajStore(const TrajStore&) = delete;
    TrajStore& operator=(const TrajStore&) = delete;

    /// A name the store takes: 1-80 printable characters ending in ".traj"
    /// with something before the suffix.
    static bool valid_name(const std::string& name);

    void start_recording();
    void stop_recording();
    bool recording() const;
    /// Samples in the recording memory.
    std::size_t recorded() const;

    /// Starts saving the recording under `name`; false for an invalid name
    /// (the status then reads SAVE_FAIL).
    bool save(const std::string& name);
    /// Starts loading `name`; false when it is unknown or invalid (LOAD_FAIL).
    bool load(const std::string& name);
    int rw_status() const;

    /// Plays the loaded trajectory `times` times (-1: until stopped) at
    /// `speed` times the recorded pace. False when nothing is loaded or the
    /// arm cannot move.
    bool play(int times, int speed);
    /// Plays the stored trajectory `name` without loading it first.
    bool play_stored(const std::string& name, int times, int speed);

    /// Stored trajectories: name and sample count, by name.
    std::vector<std::pair<std::string, std::size_t>> list() const;
    bool remove(const std::string& name);
    /// Stores a trajectory directly (scenarios and tests).
    void put(const std::string& name, std::vector<Joints> samples);
    std::optional<std::vector<Joints>> get(const std::string& name) const;

    void set_fault(TrajFault fault);

private:
    using Clock = std::chrono::steady_clock;
    void sampler(std::uint64_t generation);
    void finish_pending_locked() const;
    bool play_samples(const std::vector<Joints>& samples, int times, int speed);

    RobotModel& model_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    TrajStoreOptions options_;
    std::map<std::string, std::vector<Joints>> files_;
    std::vector<Joints> recording_;
    std::optional<std::vector<Joints>> loaded_;
    bool recording_on_ = false;
    std::uint64_t generation_ = 0;  // of the latest sampler started
    std::thread sampler_;

    // A save or load in progress: what it completes to, and when.
    struct Pending {
        int done_status;
        Clock::time_point done_at;
    };
    mutable std::optional<Pending> pending_;
    mutable int status_ = TrajRwStatus::IDLE;
};

}  // namespace vekta::sim
