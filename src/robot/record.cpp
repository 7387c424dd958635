// Trajectory recording, saving, loading, playback and listing.

#include "api_line.hpp"

#include "../web/http_post.hpp"
#include "../web/kivo_answer.hpp"

#include "vekta/robot/record.hpp"
#include "vekta/utils/interrupt.hpp"
#include "vekta/utils/log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace vekta {

namespace {

namespace TS = VCONF::TrajState;
using Clock = std::chrono::steady_clock;

// Records trajectories on the controller, saves, loads and plays them, and lists them over HTTP.
// Saving and loading share traj_file_op, which sends the command and then polls the status until
// success, failure or timeout. Stopping a recording can save it, and a playback can first load its
// file, both through that same path. The waits note the session epoch at their start, so a
// disconnect ends them instead of letting them run into a later session.
constexpr const char* kSuffix = ".traj";
constexpr double kPoll = 0.1;                // seconds between status samples
constexpr int kIdleLimit = 5;                // IDLE answers that end a save or load as failed
constexpr double kStopSaveTimeout = 10;      // stop_record_trajectory's save
constexpr double kPlaybackLoadTimeout = 10;  // playback_trajectory's load
constexpr double kPlaybackStartLimit = 5;    // seconds for the playback to start moving / reach its mode
constexpr int kMinEndThreshold = 10;         // sleeping samples that end a repeated playback
constexpr int kPlaybackMode = 11;
constexpr int kMoving = 1;
constexpr int kSleeping = 2;
constexpr int kStopped = 4;
constexpr int kHttpOk = 200;
constexpr const char* kListPath = "/cmd";
constexpr const char* kListCommand = "vekta_list_trajs";

// A string of blanks gives an empty result, which callers here use to treat a blank file name as
// none given.
std::string strip(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(first, last - first + 1);
}

bool ends_with_suffix(const std::string& s) { return s.ends_with(kSuffix); }

// Holds what differs between saving and loading, so that traj_file_op needs only one polling loop.
struct FileOpText {
    const char* op;    // operation name in the API line
    const char* verb;  // "Save" / "Load"
    int success;
    int fail;
};
constexpr FileOpText kSaveText{"save_record_trajectory", "Save", TS::SAVE_SUCCESS, TS::SAVE_FAIL};
constexpr FileOpText kLoadText{"load_trajectory", "Load", TS::LOAD_SUCCESS, TS::LOAD_FAIL};

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

// Throws on a blank name. Otherwise " demo " gives "demo.traj" and "demo.traj" stays as it is; the
// suffix match is case-sensitive, so "demo.TRAJ" becomes "demo.TRAJ.traj".
std::string trajectory_file_name(const std::string& name) {
    std::string full = strip(name);
    if (full.empty()) throw std::invalid_argument("The filename must be a non-blank string.");
    if (!ends_with_suffix(full)) full += kSuffix;
    return full;
}

int Record::start_record_trajectory() {
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->set_record_traj(1);
    VEKTA_API_LINE(code, "API -> start_record_trajectory -> code={}", code);
    return code;
}

int Record::stop_record_trajectory(const std::optional<std::string>& filename) {
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = arm_cmd()->set_record_traj(0);
    // A blank name skips the save instead of reaching the exception in trajectory_file_name.
    if (filename && !strip(*filename).empty()) {
        const int saved = save_record_trajectory(*filename, true, kStopSaveTimeout);
        // A failed save takes precedence over the code of the stop command, which is returned only
        // when the save succeeded or was not asked for.
        if (saved != 0) return saved;
    }
    VEKTA_API_LINE(code, "API -> stop_record_trajectory -> code={}", code);
    return code;
}

int Record::save_record_trajectory(const std::string& filename, bool wait, double timeout) {
    return traj_file_op(FileOp::Save, filename, wait, timeout);
}

int Record::load_trajectory(const std::string& filename, bool wait, double timeout) {
    return traj_file_op(FileOp::Load, filename, wait, timeout);
}

int Record::traj_file_op(FileOp op, const std::string& filename, bool wait, double timeout) {
    // Runs before the connection check, so a blank name throws even without a connection.
    const std::string full = trajectory_file_name(filename);
    const std::string shown = strip(filename);  // the log lines name it as given
    if (auto refused = vekta_is_connected()) return *refused;
    const bool save = op == FileOp::Save;
    const FileOpText& t = save ? kSaveText : kLoadText;
    auto cmd = arm_cmd();
    int code = save ? cmd->save_traj(full, 0) : cmd->load_traj(full, 0);
    VEKTA_API_LINE(code, "API -> {} -> code={}", t.op, code);
    // Saving takes the plain code check; a load reply that flags an error or
    // warning is a failure.
    if (save) code = check_code(code);
    if (code != 0) {
        VLOG_ERROR("{} {} failed, ret={}", t.verb, shown, code);
        return code;
    }
    // Without waiting, 0 means only that the command was accepted; the file operation may still be
    // running or fail later.
    if (!wait) return 0;

    const auto epoch = session_epoch();
    const auto start = Clock::now();
    int idle = 0;
    while (seconds_since(start) < timeout) {
        if (!sleep_in_session(kPoll, epoch)) return APIState::NOT_CONNECTED;
        if (interrupt_requested()) break;
        auto [status_code, status] = get_trajectory_rw_status();
        if (save) status_code = check_code(status_code);
        // A failed status read does not settle the outcome. The loop samples again until the
        // timeout.
        if (status_code != 0) continue;
        if (status == TS::IDLE) {
            // IDLE is tolerated at first, as the operation may not have started yet. The count is
            // not reset by other answers, so the fifth IDLE ends the wait, after about 0.5 s at
            // the earliest.
            if (++idle >= kIdleLimit) {
                if (save)
                    VLOG_ERROR("{} {} failed, idle", t.verb, shown);
                else
                    VLOG_INFO("{} {} failed, idle", t.verb, shown);
                return APIState::TRAJ_RW_FAILED;
            }
        } else if (status == t.success) {
            VLOG_INFO("{} {} success", t.verb, shown);
            return 0;
        } else if (status == t.fail) {
            VLOG_ERROR("{} {} failed", t.verb, shown);
            return APIState::TRAJ_RW_FAILED;
        }
    }
    // Reached when the time is up or the loop was left on an interrupt; both give the timeout
    // code.
    VLOG_WARNING("{} {} timeout", t.verb, shown);
    return APIState::TRAJ_RW_TOUT;
}

std::pair<int, int> Record::get_trajectory_rw_status() {
    if (auto refused = vekta_is_connected()) return {*refused, 0};
    const auto ret = arm_cmd()->get_traj_rw_status();
    // An empty reply gives status 0, so callers must look at the code before they trust the
    // status.
    return {ret.code, ret.values.empty() ? 0 : ret.values[0]};
}

int Record::playback_trajectory(int times, const std::optional<std::string>& filename, bool wait, int double_speed) {
    // Zero and negative counts all become -1, which wait_playback then treats as a repeated
    // playback because it is not 1.
    if (times <= 0) times = -1;
    if (auto refused = vekta_is_connected()) return *refused;
    if (filename && !strip(*filename).empty()) {
        // Waits for the load whatever the caller's wait says, since the playback must not start
        // before the file is loaded.
        const int loaded = load_trajectory(*filename, true, kPlaybackLoadTimeout);
        if (loaded != 0) return loaded;
    }
    if (state() == kStopped) return APIState::NOT_READY;
    auto cmd = arm_cmd();
    // The older command takes no speed factor, so double_speed has no effect below 1.2.11.
    const int code = version_is_ge(1, 2, 11) ? cmd->playback_traj(times, double_speed) : cmd->playback_traj_old(times);
    VEKTA_API_LINE(code, "API -> playback_trajectory -> code={}", code);
    if (wait && code == 0) {
        const int waited = wait_playback(times);
        if (waited != 0) return waited;
    }
    return code;
}

// Follows the playback through the reported state and mode.
int Record::wait_playback(int times) {
    const auto epoch = session_epoch();
    // A wait step: false ends the wait (disconnect or interrupt).
    auto pause = [&]() { return sleep_in_session(kPoll, epoch) && !interrupt_requested(); };
    // Tells the two causes of a false pause apart: a changed epoch means the session ended,
    // otherwise it was an interrupt.
    auto ended = [&]() { return session_epoch() != epoch ? APIState::NOT_CONNECTED : APIState::TRAJ_PLAYBACK_TOUT; };

    // Start: the arm begins to move. The time this takes sets how long a
    // repeated playback may sleep between runs before it counts as ended.
    int periods = 0;
    auto start = Clock::now();
    for (int s = state(); s != kMoving; s = state()) {
        if (s == kStopped) return APIState::NOT_READY;
        if (seconds_since(start) > kPlaybackStartLimit) return APIState::TRAJ_PLAYBACK_TOUT;
        if (!pause()) return ended();
        ++periods;
    }
    // A start that took 30 samples allows 30 sleeping samples between runs; one that took 3 still
    // allows 10.
    const int end_threshold = std::max(periods, kMinEndThreshold);

    // The controller switches to its playback mode.
    start = Clock::now();
    while (mode() != kPlaybackMode) {
        const int s = state();
        // Movement restarts the clock, so the 5 s limit counts only time without movement before
        // mode 11 appears.
        if (s == kMoving) start = Clock::now();
        if (s == kStopped) return APIState::NOT_READY;
        if (seconds_since(start) > kPlaybackStartLimit) return APIState::TRAJ_PLAYBACK_TOUT;
        if (!pause()) return ended();
    }

    if (!pause()) return ended();
    int sleeping_run = 0;
    int s = state();
    for (; s != kStopped; s = state()) {
        if (s == kSleeping) {
            // A single run is over at the first sleeping sample. Repeated runs sleep in between,
            // so they end only after more than end_threshold sleeping samples in a row: with 10,
            // at the eleventh.
            if (times == 1 || ++sleeping_run > end_threshold) break;
        } else {
            sleeping_run = 0;
        }
        if (!pause()) return ended();
    }
    if (s == kStopped) return APIState::NOT_READY;
    set_mode(0);
    set_state(0);
    // Comes last, so the last used targets match the place where the playback left the arm and not
    // the one before it.
    sync();
    return 0;
}

std::pair<int, std::vector<TrajectoryEntry>> Record::get_trajectories(std::optional<std::string> ip) {
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    if (!ip) {
        // The address is copied under the lock, which is released before the HTTP request, so a
        // slow answer does not hold up other users of conn_m_.
        std::lock_guard lock(conn_m_);
        ip = port_;
    }
    if (!ip || ip->empty()) return {APIState::API_EXCEPTION, {}};
    try {
        web::HttpSession session(*ip, options_.ports.web, {.read_timeout = options_.web_timeout});
        // The listing, unlike the web application's API calls, says what its body is.
        const auto answer = session.post(kListPath, nlohmann::json{{"cmd", kListCommand}}.dump(), "application/json");
        if (answer.status != kHttpOk) return {APIState::API_EXCEPTION, {}};
        const auto body = web::parse_json(answer.body, "trajectory list");
        // Expects {"res": [code, [{"name": ..., "count": ...}]]}. A missing key or index makes
        // at() throw, which the handler below turns into API_EXCEPTION.
        const auto& res = body.at("res");
        const int code = res.at(0).get<int>();
        const auto& items = res.at(1);
        // A null list would iterate as empty and pass for a valid answer, so the type is checked
        // first.
        if (!items.is_array()) return {APIState::API_EXCEPTION, {}};
        std::vector<TrajectoryEntry> entries;
        // The count is divided by 100: 250 becomes 2.5.
        for (const auto& item : items)
            entries.push_back({item.at("name").get<std::string>(), item.at("count").get<double>() / 100.0});
        // The code comes from the answer itself, so it can be non-zero even though entries were
        // read.
        return {code, std::move(entries)};
    } catch (const std::exception& e) {
        VLOG_DEBUG("get_trajectories: {}", e.what());
        return {APIState::API_EXCEPTION, {}};
    }
}

}  // namespace vekta
