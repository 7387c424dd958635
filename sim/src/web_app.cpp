/*
 * Answers JSON commands posted to /v2/api and /cmd from the robot model, the trajectory store and
 * a few lists kept in memory. start() wraps both routes in one handler that reads the body, notes
 * the content type, applies the chosen fault and then calls answer_api or answer_cmd for the
 * reply. HTTP workers and callers of the accessors share the state under m_, and cv_ wakes waiting
 * requests when the fault changes or the server stops. stop() releases those requests before it
 * joins the listening thread.
 */
#include "vekta_sim/web_app.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <system_error>
#include <utility>

namespace vekta::sim {

namespace {
using nlohmann::json;

constexpr int kOk = 200;
constexpr int kBadRequest = 400;
constexpr int kTooLarge = 413;
constexpr int kServerError = 500;
constexpr int kUnavailable = 503;
// Goes into the "code" member of the JSON body, separate from the HTTP status: a well-formed
// command that fails still answers 200.
constexpr int kCodeFailed = 1;
constexpr auto kPlaybackPoll = std::chrono::milliseconds(20);
constexpr auto kPlaybackWaitLimit = std::chrono::minutes(10);
// A client that stops sending holds a worker (and stop()) no longer than this.
constexpr auto kIoTimeout = std::chrono::seconds(2);
constexpr time_t kKeepAliveSeconds = 2;

// Appends to a record of requests, dropping the oldest quarter when full (in
// blocks, so a long run does not shift the record on every request).
template <class T>
void keep_recent(std::vector<T>& record, T value) {
    // Signed, to suit iterator arithmetic. With a limit of 1000, the call that finds 1000 entries
    // erases the oldest 250 and leaves 751 after the append. Callers hold m_.
    constexpr auto limit = static_cast<std::ptrdiff_t>(WebApp::kRecordLimit);
    if (record.size() >= WebApp::kRecordLimit) record.erase(record.begin(), record.begin() + limit / 4);
    record.push_back(std::move(value));
}

constexpr std::array<std::pair<std::string_view, WebFault>, 5> kFaultNames{{
    {"none", WebFault::None},
    {"status-500", WebFault::Status500},
    {"not-json", WebFault::NotJson},
    {"error-code", WebFault::ErrorCode},
    {"silent", WebFault::Silent},
}};

// Without an argument the reply is {"code":0,"data":null}, so "data" is present even when there is
// nothing to return.
json ok(json data = nullptr) { return {{"code", 0}, {"data", std::move(data)}}; }
json failed(const std::string& text, int code = kCodeFailed) { return {{"code", code}, {"data", text}}; }

/// The first positional argument as an object (absent, or not an object: empty).
json first_arg(const json& request) {
    // find, not operator[]: on a const object a missing key is undefined behaviour.
    const auto args = request.find("args");
    if (args != request.end() && args->is_array() && !args->empty() && (*args)[0].is_object()) return (*args)[0];
    return json::object();
}

// "demo" and "demo.traj" both become "demo.traj", so clients may leave the ending out. The match
// is case sensitive: "a.TRAJ" becomes "a.TRAJ.traj".
std::string traj_name(std::string name) {
    if (!name.ends_with(".traj")) name += ".traj";
    return name;
}

// All or nothing: one element that is not a finite number rejects the whole list. An empty array
// gives an empty vector, not nullopt, so the caller has to check the length.
std::optional<std::vector<double>> numbers(const json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<double> out;
    for (const auto& v : value) {
        if (!v.is_number() || !std::isfinite(v.get<double>())) return std::nullopt;
        out.push_back(v.get<double>());
    }
    return out;
}
}  // namespace

std::optional<WebFault> web_fault_from_name(std::string_view name) {
    for (auto [n, f] : kFaultNames)
        if (n == name) return f;
    return std::nullopt;
}

// The views point at string literals in kFaultNames and stay valid after the vector is gone.
std::vector<std::string_view> web_fault_names() {
    std::vector<std::string_view> out;
    for (auto [n, f] : kFaultNames) out.push_back(n);
    return out;
}

struct WebApp::Server {
    httplib::Server http;
};

// The later initialisers read options_, because the parameter has been moved from. Members
// initialise in declaration order, so options_ has to stay declared ahead of fault_, apps_ and
// bound_port_.
WebApp::WebApp(RobotModel& model, TrajStore& trajectories, WebAppOptions options)
    : model_(model),
      trajs_(trajectories),
      options_(std::move(options)),
      fault_(options_.fault),
      apps_(options_.blockly_apps.begin(), options_.blockly_apps.end()),
      bound_port_(options_.port) {}

WebApp::~WebApp() { stop(); }

// Does nothing when already running, even if the address differs. A failed bind throws before
// server_ is set, so start() can be called again.
void WebApp::start(const std::string& address) {
    std::lock_guard lock(m_);
    if (server_) return;
    // Needed for a restart after stop(): left true, it would end each body read and answer 503.
    stopping_ = false;
    auto server = std::make_unique<Server>();
    server->http.set_read_timeout(kIoTimeout);
    server->http.set_write_timeout(kIoTimeout);
    server->http.set_keep_alive_timeout(kKeepAliveSeconds);
    server->http.set_payload_max_length(kMaxBody);
    // A body announced too long is refused before any of it is read (the
    // library would otherwise read it all to discard it).
    server->http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // A chunked body has no announced length; it passes here and is measured while it is read.
        if (!req.has_header("Content-Length")) return httplib::Server::HandlerResponse::Unhandled;
        const auto length = req.get_header_value<std::uint64_t>("Content-Length");
        if (length <= kMaxBody) return httplib::Server::HandlerResponse::Unhandled;
        res.status = kTooLarge;
        // The body is still unread on the connection, and keeping it open would let those bytes be
        // taken for the next request.
        res.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
    });
    // Turns a member function (body in, JSON text out, status by reference) into a route handler.
    // The steps before the call are the same for both routes.
    auto handle = [this](auto answer) {
        return [this, answer](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& content) {
            // The body is read here, piece by piece, so a stop ends a client
            // that sends it slowly and a chunked body cannot grow past the limit.
            std::string request_body;
            bool too_large = false;
            const bool read = content([&](const char* data, std::size_t n) {
                // Checked before appending, so request_body never exceeds kMaxBody; a body of
                // exactly that size is accepted.
                if (request_body.size() + n > kMaxBody) {
                    too_large = true;
                    return false;
                }
                request_body.append(data, n);
                std::lock_guard held(m_);
                return !stopping_;
            });
            // The read also fails when stop() was called or the client timed out or hung up; those
            // cases get 503.
            if (!read) {
                res.status = too_large ? kTooLarge : kUnavailable;
                res.set_header("Connection", "close");
                return;
            }
            {
                std::lock_guard held(m_);
                // Stored before the silent hold, so it can be seen while the request is still
                // waiting. A request without the header overwrites an earlier value with nullopt.
                content_types_[req.path] =
                    req.has_header("Content-Type") ? std::optional(req.get_header_value("Content-Type")) : std::nullopt;
            }
            if (!hold_silent()) {
                res.status = kUnavailable;
                return;
            }
            // Read after the hold, so a request released by a change from silent to status-500
            // gets the 500. A faulted request never reaches the answer function: its command is
            // neither run nor recorded.
            switch (fault()) {
                case WebFault::Status500:
                    res.status = kServerError;
                    res.set_content("Internal Server Error", "text/plain");
                    return;
                case WebFault::NotJson:
                    res.set_content("<html><body>busy</body></html>", "text/html");
                    return;
                case WebFault::ErrorCode:
                    res.set_content(failed("simulated failure", kErrorCode).dump(), "application/json");
                    return;
                default:
                    break;
            }
            int status = kOk;
            std::string body;
            try {
                body = (this->*answer)(request_body, status);
            } catch (const json::exception& e) {  // a member of the wrong type
                // For example, "times":"two" makes value() throw in answer_api, which ends here as
                // a 400.
                status = kBadRequest;
                body = failed(e.what()).dump();
            }
            res.status = status;
            res.set_content(body, "application/json");
        };
    };
    server->http.Post("/v2/api", handle(&WebApp::answer_api));
    server->http.Post("/cmd", handle(&WebApp::answer_cmd));
    // Binding happens on the calling thread, so a failure reaches the caller as an exception and
    // port() is right once start() returns.
    const int port = options_.port == 0 ? server->http.bind_to_any_port(address)
                                        : (server->http.bind_to_port(address, options_.port) ? options_.port : -1);
    if (port < 0)
        throw std::system_error(errno ? errno : EADDRINUSE, std::generic_category(),
                                "web application port " + std::to_string(options_.port));
    bound_port_ = port;
    server_ = std::move(server);
    // The thread captures the raw pointer because stop() empties server_ while the loop is still
    // running; stop() keeps the object alive until the join.
    thread_ = std::thread([s = server_.get()] { s->http.listen_after_bind(); });
    // A stop before the loop runs would be missed by the HTTP server (and its
    // thread would never end): return once it serves.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // m_ stays held during this wait, so an early request blocks at its first lock until start()
    // returns.
    while (!server_->http.is_running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Takes the server and thread out under the lock, so a repeated call finds nothing to do. The join
// runs without m_, because handlers need it to finish.
void WebApp::stop() {
    std::unique_ptr<Server> server;
    std::thread thread;
    {
        std::lock_guard lock(m_);
        stopping_ = true;
        server.swap(server_);
        thread.swap(thread_);
    }
    cv_.notify_all();
    if (server) server->http.stop();
    if (thread.joinable()) thread.join();
}

// The configured port until a bind succeeds, then the bound one, which is kept after stop().
int WebApp::port() const {
    std::lock_guard lock(m_);
    return bound_port_;
}

void WebApp::set_fault(WebFault fault) {
    {
        std::lock_guard lock(m_);
        fault_ = fault;
    }
    cv_.notify_all();
}

WebFault WebApp::fault() const {
    std::lock_guard lock(m_);
    return fault_;
}

// Blocks while the fault is silent; false means the server is stopping. When there is nothing to
// wait for, the lock is never released, so held_requests() does not see the brief increment.
bool WebApp::hold_silent() {
    std::unique_lock lock(m_);
    ++held_;
    cv_.wait(lock, [&] { return stopping_ || fault_ != WebFault::Silent; });
    --held_;
    return !stopping_;
}

int WebApp::held_requests() const {
    std::lock_guard lock(m_);
    return held_;
}

std::vector<std::string> WebApp::received() const {
    std::lock_guard lock(m_);
    return received_;
}
std::string WebApp::last_body() const {
    std::lock_guard lock(m_);
    return last_body_;
}
// nullopt means either that no request reached the path or that the latest one had no
// Content-Type.
std::optional<std::string> WebApp::last_content_type(const std::string& path) const {
    std::lock_guard lock(m_);
    const auto it = content_types_.find(path);
    return it == content_types_.end() ? std::nullopt : it->second;
}
std::vector<std::string> WebApp::runs() const {
    std::lock_guard lock(m_);
    return runs_;
}
std::set<std::string> WebApp::blockly_apps() const {
    std::lock_guard lock(m_);
    return apps_;
}
std::vector<double> WebApp::initial_point() const {
    std::lock_guard lock(m_);
    return initial_point_;
}

std::string WebApp::answer_api(const std::string& body, int& status) {
    const json request = json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        status = kBadRequest;
        return failed("request is not a JSON object with a \"cmd\" text").dump();
    }
    const std::string cmd = request["cmd"];
    const json arg = first_arg(request);
    {
        std::lock_guard lock(m_);
        // Recorded before dispatch, so unknown and failing commands appear in received() too.
        keep_recent(received_, cmd);
        last_body_ = body;
    }

    if (cmd == "Core.command.vekta_set_blockly_init") return ok().dump();
    if (cmd == "Core.command.run_blockly" || cmd == "Core.command.app_delete_item") {
        const char* key = cmd == "Core.command.run_blockly" ? "appName" : "parentPath";
        if (!arg.contains(key) || !arg[key].is_string()) return failed(std::string("missing ") + key).dump();
        const std::string name = arg[key];
        // Held from the lookup to the change, so a concurrent delete cannot remove the app between
        // the two.
        std::lock_guard lock(m_);
        if (!apps_.contains(name)) return failed("app not found: " + name).dump();
        if (cmd == "Core.command.run_blockly")
            keep_recent(runs_, name);
        else
            apps_.erase(name);
        return ok().dump();
    }
    if (cmd == "Core.command.vekta_playback_traj" || cmd == "Core.command.vekta_delete_traj") {
        if (!arg.contains("filename") || !arg["filename"].is_string()) return failed("missing filename").dump();
        const std::string name = traj_name(arg["filename"]);
        if (cmd == "Core.command.vekta_delete_traj")
            return trajs_.remove(name) ? ok().dump() : failed("trajectory not found: " + name).dump();
        const int times = arg.value("times", 1);
        const int speed = arg.value("speed", 1);
        // Zero and negative counts are all passed as -1: both 0 and -3 become -1.
        if (!trajs_.play_stored(name, times <= 0 ? -1 : times, speed)) return failed("cannot play back " + name).dump();
        // Polls the model because nothing here signals the end of a motion. wait_for releases m_
        // between checks, so other requests proceed and stop() can interrupt the wait.
        if (arg.value("wait", false)) {
            const auto until = std::chrono::steady_clock::now() + kPlaybackWaitLimit;
            std::unique_lock lock(m_);
            while (!stopping_ && model_.state() == ControllerState::MOVING && std::chrono::steady_clock::now() < until)
                cv_.wait_for(lock, kPlaybackPoll);
        }
        return ok().dump();
    }
    if (cmd == "Core.command.vekta_set_initial_point") {
        const auto point = arg.contains("point") ? numbers(arg["point"]) : std::nullopt;
        // A rejected point leaves the stored one unchanged.
        if (!point || point->size() != initial_point_.size()) return failed("point must be 7 joint angles").dump();
        std::lock_guard lock(m_);
        initial_point_ = *point;
        return ok().dump();
    }
    // initial_point() locks m_ itself, so it is called with no lock held.
    if (cmd == "Vekta.vekta_initial_point") return ok(initial_point()).dump();
    if (cmd == "Vekta.vekta_mount_degrees") return ok(options_.mount_degrees).dump();
    if (cmd == "Vekta.vekta.get_state") return ok(model_.state()).dump();
    if (cmd == "Vekta.vekta.get_mode") return ok(model_.mode()).dump();
    if (cmd == "Vekta.vekta.get_cmdnum") return ok(model_.cmd_num()).dump();
    if (cmd == "Vekta.vekta.get_err_warn_code")
        return ok(json::array({model_.error_code(), model_.warn_code()})).dump();
    return failed("unknown command: " + cmd).dump();
}

// Replies in another shape, {"res":[code, payload]}, and does not add to received() or
// last_body().
std::string WebApp::answer_cmd(const std::string& body, int& status) {
    const json request = json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object() || request.value("cmd", std::string()) != "vekta_list_trajs") {
        status = kBadRequest;
        return json{{"res", json::array({kCodeFailed, "unknown command"})}}.dump();
    }
    // Starts as an array so that an empty store yields [] and not null.
    json items = json::array();
    for (const auto& [name, count] : trajs_.list()) items.push_back({{"name", name}, {"count", count}});
    return json{{"res", json::array({0, std::move(items)})}}.dump();
}

}  // namespace vekta::sim
