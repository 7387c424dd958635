#pragma once
// Kivo: the client of the remote API of the web application that runs on the
// controller. One JSON command per HTTP POST to "/v2/api" on the web
// application's port (18333 on a controller):
//
//   {"cmd": "<remote API name>", "args": [...], "kwargs": {...}}
//
// and an answer {"code": 0 for success, "data": payload or error text}.
// The client adds no HTTP headers of its own (no Content-Type either); the
// HTTP client's defaults apply.
//
//   vekta::Kivo kivo("192.168.1.10", {.ignore_warning = true});
//   auto [code, point] = kivo.get_initial_point();
//
// Results: the operations return the answer's "code" (and "data"); when
// there is no usable answer (no address, HTTP status other than 200, an
// empty answer) they return API_EXCEPTION (-3) and log why at error level.
// A non-zero answer code is logged (its "data") and returned unchanged.
//
// Throws KivoError when the request cannot be made or answered (connection
// refused, the read limit passed, an interrupt installed with
// set_interrupt_check ended the wait: Ctrl-C in Python) or the answer is not
// a JSON object with a "code" member. The only exception is the
// initialisation step inside run_blockly_app, whose failures are ignored.
//
// Threads: calls run on the caller's thread; one HTTP connection is kept
// open and reused, and calls from several threads take turns on it.

#include "vekta/error.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vekta {

/// A web-application call that could not be made or answered usefully.
class KivoError : public Error {
public:
    using Error::Error;
};

/// Named options of the Kivo client.
struct KivoOptions {
    /// The web application's port on the controller (default 18333).
    int port = 18333;
    /// Seconds allowed to open the connection (default 5).
    double connect_timeout = 5;
    /// Seconds allowed for the answer; a web application that accepts a
    /// request and never answers ends the call with KivoError after this
    /// (default 60).
    double read_timeout = 60;
    /// Skips the start-up notice that this client is for debugging (default false).
    bool ignore_warning = false;
};

/// The client of the web application's remote API. Results and errors as
/// the notes at the top of this header say: operations return the answer's
/// code (API_EXCEPTION, -3, without a usable answer) and throw KivoError
/// when the request cannot be made or answered.
///
/// Threading: calls run on the caller's thread and block for one HTTP
/// exchange (opening the connection limited by connect_timeout, sending and
/// the answer each by read_timeout). Calls from several threads are safe;
/// they take turns on the one kept connection, so a call also waits for
/// another thread's exchange to finish. An interrupt (vekta/utils/interrupt.hpp)
/// ends the call with KivoError within INTERRUPT_POLL, whether it waits for
/// its answer or for its turn (a connect under way runs on to its limit).
class Kivo {
public:
    /// The text of the start-up notice (printed on standard error).
    static constexpr const char* DEBUG_WARNING = "don't use it for now, just for debugging";
    /// Remote API names.
    static constexpr const char* BLOCKLY_INIT = "Core.command.vekta_set_blockly_init";
    static constexpr const char* RUN_BLOCKLY = "Core.command.run_blockly";            ///< Start a block program.
    static constexpr const char* APP_DELETE_ITEM = "Core.command.app_delete_item";    ///< Delete a block program.
    static constexpr const char* PLAYBACK_TRAJ = "Core.command.vekta_playback_traj";  ///< Play a trajectory.
    static constexpr const char* DELETE_TRAJ = "Core.command.vekta_delete_traj";      ///< Delete a trajectory.
    /// Store the initial point.
    static constexpr const char* SET_INITIAL_POINT = "Core.command.vekta_set_initial_point";
    static constexpr const char* INITIAL_POINT = "Vekta.vekta_initial_point";  ///< Read the initial point.
    static constexpr const char* MOUNT_DEGREES = "Vekta.vekta_mount_degrees";  ///< Read the mount angles.
    /// call_sdk_api's name pattern, filled with the given api_name.
    static constexpr const char* SDK_API_FORMAT = "Vekta.vekta.{}";

    /// `ip`: the controller address; absent or empty disables every call.
    explicit Kivo(std::optional<std::string> ip, KivoOptions options = {});
    /// Closes the kept connection.
    ~Kivo();
    Kivo(const Kivo&) = delete;             ///< Not copyable: owns a connection.
    Kivo& operator=(const Kivo&) = delete;  ///< Not copyable.

    /// The controller address given at construction.
    const std::optional<std::string>& ip() const { return ip_; }
    /// The options given at construction.
    const KivoOptions& options() const { return options_; }

    /// Starts the stored block program `name` in the web application.
    /// `options` (a JSON object) are sent with "appName": name added.
    int run_blockly_app(const std::string& name, const nlohmann::json& options = nlohmann::json::object());
    /// Deletes the stored block program `name`.
    int delete_blockly_app(const std::string& name);
    /// Plays back the stored trajectory `filename` inside the web application.
    /// With `wait` the web application answers only when the playback has
    /// ended, so a playback longer than KivoOptions::read_timeout (60 s by
    /// default) ends the call with KivoError; raise that option (the facade's
    /// web_timeout) for long ones.
    int playback_trajectory(const std::string& filename, int times = 1, bool wait = false, int double_speed = 1);
    /// Deletes the stored trajectory `filename`.
    int delete_trajectory(const std::string& filename);
    /// Stores the initial point (joint angles).
    int set_initial_point(const std::vector<double>& point);
    /// (code, the answer's "data": the initial point, or an error text);
    /// (-3, seven zeros) without a usable answer.
    std::pair<int, nlohmann::json> get_initial_point();
    /// (code, "data": the two mount angles); (-3, [0, 0]) without a usable answer.
    std::pair<int, nlohmann::json> get_mount_direction();

    /// One remote call of `api_name` with positional `args` (a JSON array)
    /// and named `kwargs` (a JSON object). The answer object whatever its
    /// code; absent when there is no usable answer (logged at error level
    /// unless `show_fail_log` is false). std::invalid_argument when args is
    /// not an array or kwargs not an object.
    std::optional<nlohmann::json> call_kivo_api(const std::string& api_name,
                                                const nlohmann::json& args = nlohmann::json::array(),
                                                const nlohmann::json& kwargs = nlohmann::json::object(),
                                                bool show_fail_log = true);
    /// call_kivo_api of "Vekta.vekta.{api_name}".
    std::optional<nlohmann::json> call_sdk_api(const std::string& api_name,
                                               const nlohmann::json& args = nlohmann::json::array(),
                                               const nlohmann::json& kwargs = nlohmann::json::object(),
                                               bool show_fail_log = true);

private:
    /// The answer's code, or API_EXCEPTION for an absent answer.
    int code_of(const std::optional<nlohmann::json>& answer) const;
    std::pair<int, nlohmann::json> code_and_data(const std::optional<nlohmann::json>& answer,
                                                 nlohmann::json fallback) const;

    struct Http;
    std::optional<std::string> ip_;
    KivoOptions options_;
    // One request at a time on the kept connection: busy_ while one is under way.
    std::mutex m_;
    std::condition_variable turn_;
    bool busy_ = false;
    std::unique_ptr<Http> http_;
};

}  // namespace vekta
