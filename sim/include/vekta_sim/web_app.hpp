#pragma once
// The controller's web application, as far as clients reach it over HTTP:
//
//   POST /v2/api  {"cmd": name, "args": [...], "kwargs": {...}}
//                 -> {"code": 0 or an error code, "data": payload or error text}
//   POST /cmd     {"cmd": "vekta_list_trajs"} -> {"res": [0, [{"name", "count"}...]]}
//
// Remote API names it answers (anything else: code 1 with an error text):
//   Core.command.vekta_set_blockly_init   prepares block-program runs
//   Core.command.run_blockly              args[0].appName: a stored block program
//   Core.command.app_delete_item          args[0].parentPath: deletes a block program
//   Core.command.vekta_playback_traj      args[0]: filename, times, speed, wait
//   Core.command.vekta_delete_traj        args[0].filename
//   Core.command.vekta_set_initial_point  args[0].point: the joint angles
//   Vekta.vekta_initial_point             data: the initial point
//   Vekta.vekta_mount_degrees             data: [tilt, rotation] in degrees
//   Vekta.vekta.get_state / get_mode / get_cmdnum / get_err_warn_code
//                                         data: the robot model's values
//
// Faults, for clients' error paths: every request is answered with status
// 500, with a body that is not JSON, with code 2 and an error text, or is
// accepted and never answered (until the fault is cleared or the server stops).
//
// Limits: a request body longer than kMaxBody is refused with status 413; a
// client that sends nothing for a few seconds is dropped; stop() ends
// requests whose body is still arriving.
//
// Thread safety: every member may be called from any thread.

#include "vekta_sim/robot_model.hpp"
#include "vekta_sim/traj_store.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vekta::sim {

enum class WebFault { None, Status500, NotJson, ErrorCode, Silent };

/// "none", "status-500", "not-json", "error-code", "silent".
std::optional<WebFault> web_fault_from_name(std::string_view name);
std::vector<std::string_view> web_fault_names();

struct WebAppOptions {
    int port = 18333;  ///< 0 picks a free port
    WebFault fault = WebFault::None;
    std::vector<double> mount_degrees{0, 0};
    std::vector<std::string> blockly_apps{};  ///< block programs stored at start
};

class WebApp {
public:
    static constexpr int kErrorCode = 2;  ///< the code of the error-code fault
    /// The longest request body taken (far more than any request needs).
    static constexpr std::size_t kMaxBody = std::size_t{4} << 20;
    /// The most entries received() and runs() keep.
    static constexpr std::size_t kRecordLimit = 4096;

    WebApp(RobotModel& model, TrajStore& trajectories, WebAppOptions options = {});
    ~WebApp();  // stop()
    WebApp(const WebApp&) = delete;
    WebApp& operator=(const WebApp&) = delete;

    /// Binds `address`:port and serves on a thread of its own; throws
    /// std::system_error when the port cannot be bound.
    void start(const std::string& address);
    /// Stops serving (ending requests held by the silent fault) and joins.
    void stop();
    /// The bound port while running (and after stop), else the configured one.
    int port() const;

    void set_fault(WebFault fault);
    WebFault fault() const;
    /// Requests the silent fault is holding unanswered now.
    int held_requests() const;

    /// The remote API names received on /v2/api, in order; at most
    /// kRecordLimit, the most recent (older ones are dropped in blocks).
    std::vector<std::string> received() const;
    /// The last request body received on /v2/api, parsed (null before any).
    std::string last_body() const;
    /// The Content-Type header of the last request to `path` ("/v2/api" or
    /// "/cmd"); nothing when that request had none or none has come.
    std::optional<std::string> last_content_type(const std::string& path) const;
    /// Block programs run so far (by appName; the most recent, as received()),
    /// and those stored.
    std::vector<std::string> runs() const;
    std::set<std::string> blockly_apps() const;
    std::vector<double> initial_point() const;

private:
    struct Server;
    /// Holds the calling request while the silent fault is on; false when
    /// the server is stopping.
    bool hold_silent();
    std::string answer_api(const std::string& body, int& status);
    std::string answer_cmd(const std::string& body, int& status);

    RobotModel& model_;
    TrajStore& trajs_;
    WebAppOptions options_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    int held_ = 0;
    WebFault fault_;
    std::vector<std::string> received_;
    std::string last_body_;
    std::map<std::string, std::optional<std::string>> content_types_;  // by path
    std::vector<std::string> runs_;
    std::set<std::string> apps_;
    std::vector<double> initial_point_ = std::vector<double>(7, 0.0);
    std::unique_ptr<Server> server_;
    std::thread thread_;
    int bound_port_;
};

}  // namespace vekta::sim
