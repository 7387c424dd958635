/*
 * Samples the robot's joints into a recording on a background thread, files recordings by name in
 * memory and plays them back through the model's motion. save() moves samples from recording_ to
 * files_, load() copies them on to loaded_, and play() sends loaded_ to the robot, while
 * play_stored() works from files_ directly. The data moves at once, but the outcome shows in
 * rw_status() after a configured delay. The mutex m_ guards this state, and the condition variable
 * wakes the sampler when recording ends.
 */
#include "vekta_sim/traj_store.hpp"

#include <algorithm>
#include <utility>

namespace vekta::sim {

namespace {
constexpr const char* kSuffix = ".traj";
constexpr std::size_t kSuffixLen = 5;
// Recording memory is bounded: an hour at the sampling rate.
constexpr std::size_t kMaxSamples = 360000;
}  // namespace

TrajStore::TrajStore(RobotModel& model, TrajStoreOptions options) : model_(model), options_(options) {}

TrajStore::~TrajStore() { stop_recording(); }

// Something must precede the suffix: ".traj" alone has 5 characters and fails, "a.traj" has 6 and
// passes.
bool TrajStore::valid_name(const std::string& name) {
    if (name.size() <= kSuffixLen || name.size() > kMaxName || !name.ends_with(kSuffix)) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        // Plain char may be signed. As unsigned values, bytes from 0x80 up stay above 0x20, so
        // UTF-8 names pass while ASCII control characters do not.
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u != 0x7F;
    });
}

// Does nothing while recording is on. recording_ is not cleared here, so new samples follow those
// an earlier recording left unsaved.
void TrajStore::start_recording() {
    std::lock_guard lock(m_);
    if (recording_on_) return;
    if (sampler_.joinable()) sampler_.join();  // a sampler that has already ended
    // A stop that is still joining the previous sampler must see it end:
    // each sampler runs only for its own generation. The new one waits for
    // the lock, so it sees the flag set below.
    sampler_ = std::thread([this, generation = ++generation_] { sampler(generation); });
    recording_on_ = true;
    cv_.notify_all();
}

// The thread is moved out and joined without the lock, because the sampler needs m_ to wake from
// its wait and see the flag; joining under the lock would deadlock. The samples stay in recording_
// for save().
void TrajStore::stop_recording() {
    std::thread t;
    {
        std::lock_guard lock(m_);
        recording_on_ = false;
        t.swap(sampler_);
    }
    cv_.notify_all();
    if (t.joinable()) t.join();
}

bool TrajStore::recording() const {
    std::lock_guard lock(m_);
    return recording_on_;
}

std::size_t TrajStore::recorded() const {
    std::lock_guard lock(m_);
    return recording_.size();
}

void TrajStore::sampler(std::uint64_t generation) {
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kSampleRate));
    auto next = Clock::now();
    std::unique_lock lock(m_);
    const auto mine = [&] { return recording_on_ && generation_ == generation; };
    while (mine()) {
        const Joints q = model_.motion().joints();
        // A full recording keeps its first samples and drops later ones; the thread runs on until
        // it is stopped.
        if (recording_.size() < kMaxSamples) recording_.push_back(q);
        // Counts from the planned time, not from now, so delays do not add up: with a 10 ms
        // period, a sample taken 3 ms late is followed by one due 7 ms later.
        next += period;
        cv_.wait_until(lock, next, [&] { return !mine(); });
    }
}

// No timer completes a save or load: callers holding m_ run this first, so the status changes when
// somebody looks after done_at.
void TrajStore::finish_pending_locked() const {
    if (!pending_ || Clock::now() < pending_->done_at) return;
    status_ = pending_->done_status;
    pending_.reset();
}

// Returns whether the request was accepted; the outcome shows in rw_status(). Just a bad name
// returns false. Under a fault nothing is filed and recording_ keeps its samples. A normal save
// empties it, so a sampler still running begins a fresh recording.
bool TrajStore::save(const std::string& name) {
    std::lock_guard lock(m_);
    finish_pending_locked();
    if (!valid_name(name)) {
        status_ = TrajRwStatus::SAVE_FAIL;
        return false;
    }
    const TrajFault fault = options_.fault;
    const auto done_at = Clock::now() + options_.file_delay;
    if (fault == TrajFault::Idle) {
        status_ = TrajRwStatus::IDLE;
        return true;
    }
    status_ = TrajRwStatus::SAVING;
    // Queues no result, so nothing from this save ends the SAVING status.
    if (fault == TrajFault::Stuck) return true;
    if (fault == TrajFault::Fail) {
        pending_ = Pending{TrajRwStatus::SAVE_FAIL, done_at};
        return true;
    }
    // Filed at once (a list or load right after sees it); the status follows.
    files_[name] = std::exchange(recording_, {});
    pending_ = Pending{TrajRwStatus::SAVE_SUCCESS, done_at};
    return true;
}

// An invalid name counts as a missing one. With a fault set, the return is true whether or not the
// name exists; otherwise a missing name returns false and leaves loaded_ as it was.
bool TrajStore::load(const std::string& name) {
    std::lock_guard lock(m_);
    finish_pending_locked();
    const auto it = valid_name(name) ? files_.find(name) : files_.end();
    const auto done_at = Clock::now() + options_.file_delay;
    switch (options_.fault) {
        case TrajFault::Idle:
            status_ = TrajRwStatus::IDLE;
            return true;
        case TrajFault::Stuck:
            status_ = TrajRwStatus::LOADING;
            return true;
        case TrajFault::Fail:
            status_ = TrajRwStatus::LOADING;
            pending_ = Pending{TrajRwStatus::LOAD_FAIL, done_at};
            return true;
        case TrajFault::None:
            break;
    }
    status_ = TrajRwStatus::LOADING;
    if (it == files_.end()) {
        pending_ = Pending{TrajRwStatus::LOAD_FAIL, done_at};
        return false;
    }
    // A copy, so removing or replacing the stored trajectory does not change what play() uses.
    loaded_ = it->second;
    pending_ = Pending{TrajRwStatus::LOAD_SUCCESS, done_at};
    return true;
}

int TrajStore::rw_status() const {
    std::lock_guard lock(m_);
    finish_pending_locked();
    return status_;
}

// Copies the samples first, so m_ is free again when the motion is started.
bool TrajStore::play(int times, int speed) {
    std::vector<Joints> samples;
    {
        std::lock_guard lock(m_);
        if (!loaded_ || loaded_->empty()) return false;
        samples = *loaded_;
    }
    return play_samples(samples, times, speed);
}

// Leaves loaded_ and the status untouched; a missing or empty trajectory returns false before the
// robot is asked to move.
bool TrajStore::play_stored(const std::string& name, int times, int speed) {
    const auto samples = get(name);
    return samples && !samples->empty() && play_samples(*samples, times, speed);
}

bool TrajStore::play_samples(const std::vector<Joints>& samples, int times, int speed) {
    // Speed shortens the time between samples: at 100 samples a second, speed 2 gives 1 / 200 s,
    // or 5 ms. Values below 1 count as 1, which also keeps the divisor above zero.
    const double step = 1.0 / (kSampleRate * std::max(speed, 1));
    return model_.motion().play_path(samples, step, times);
}

std::vector<std::pair<std::string, std::size_t>> TrajStore::list() const {
    std::lock_guard lock(m_);
    std::vector<std::pair<std::string, std::size_t>> out;
    for (const auto& [name, samples] : files_) out.emplace_back(name, samples.size());
    return out;
}

bool TrajStore::remove(const std::string& name) {
    std::lock_guard lock(m_);
    return files_.erase(name) > 0;
}

// Stores without checking the name or changing the status, and replaces what the name held.
void TrajStore::put(const std::string& name, std::vector<Joints> samples) {
    std::lock_guard lock(m_);
    files_[name] = std::move(samples);
}

std::optional<std::vector<Joints>> TrajStore::get(const std::string& name) const {
    std::lock_guard lock(m_);
    const auto it = files_.find(name);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

// Counts from the next save or load; a result already pending keeps its outcome.
void TrajStore::set_fault(TrajFault fault) {
    std::lock_guard lock(m_);
    options_.fault = fault;
}

}  // namespace vekta::sim
