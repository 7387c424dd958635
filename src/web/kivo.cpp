/*
 * Sends named commands to the controller's web application as JSON posts and turns the answers
 * into result codes and data. The public operations build one argument object and go through
 * call_kivo_api(), which lets one exchange at a time use the session; code_of() or code_and_data()
 * then reads the outcome. An absent answer becomes APIState::API_EXCEPTION, while a failed
 * connection or an interrupt leaves as an exception.
 */
#include "vekta/web/kivo.hpp"

#include "http_post.hpp"
#include "kivo_answer.hpp"

#include "vekta/robot/api_state.hpp"
#include "vekta/utils/interrupt.hpp"
#include "vekta/utils/log.hpp"

#include <fmt/format.h>

#include <cmath>
#include <iostream>
#include <stdexcept>

namespace vekta {

namespace {
using nlohmann::json;

constexpr const char* kApiPath = "/v2/api";
constexpr int kHttpOk = 200;
constexpr std::size_t kInitialPointSize = 7;
}  // namespace

struct Kivo::Http {
    Http(const std::string& host, const KivoOptions& o)
        : session(host, o.port, {.connect_timeout = o.connect_timeout, .read_timeout = o.read_timeout}) {}
    web::HttpSession session;
};

// Without an address no session is made, and each later call ends early with an absent answer
// instead of an exception.
Kivo::Kivo(std::optional<std::string> ip, KivoOptions options) : ip_(std::move(ip)), options_(options) {
    if (!options_.ignore_warning) std::cerr << DEBUG_WARNING << std::endl;
    if (ip_ && !ip_->empty()) http_ = std::make_unique<Http>(*ip_, options_);
}

Kivo::~Kivo() = default;

// Gives the parsed answer even when its code is not 0, so the caller must check the code. The
// result is absent for a missing address or name, an HTTP status other than 200, or an empty
// answer.
std::optional<json> Kivo::call_kivo_api(const std::string& api_name, const json& args, const json& kwargs,
                                        bool show_fail_log) {
    // Wrong argument shapes throw before the address is looked at, so they show up even on an
    // object without a session.
    if (!args.is_array()) throw std::invalid_argument("args must be a JSON array");
    if (!kwargs.is_object()) throw std::invalid_argument("kwargs must be a JSON object");
    if (!http_ || api_name.empty()) {
        if (show_fail_log) VLOG_ERROR("ip or api_name is empty, ip={}, api_name={}", ip_.value_or("None"), api_name);
        return std::nullopt;
    }
    const json request{{"cmd", api_name}, {"args", args}, {"kwargs", kwargs}};
    web::HttpAnswer answer;
    {
        // Another thread's exchange may take up to its read limit: an
        // interrupt also ends the wait for this call's turn.
        std::unique_lock lock(m_);
        if (wait_interruptible(turn_, lock, std::chrono::steady_clock::time_point::max(), [&] { return !busy_; }) ==
            WaitEnd::Interrupted)
            throw KivoError(
                fmt::format("web application request {} interrupted while another one was under way", api_name));
        // Set under the same lock as the check, so two waiters cannot both take the turn. m_ is
        // then released, and busy_ alone guards the session during the post.
        busy_ = true;
    }
    // Gives the turn back on every way out, including exceptions from the post or the parsing;
    // otherwise busy_ would stay true and block later calls. It must be declared after busy_ is
    // set, as a call interrupted while waiting does not own the turn.
    struct TurnEnd {
        Kivo& k;
        ~TurnEnd() {
            {
                std::lock_guard lock(k.m_);
                k.busy_ = false;
            }
            k.turn_.notify_one();
        }
    } turn_end{*this};
    answer = http_->session.post(kApiPath, request.dump());
    if (answer.status != kHttpOk) {
        if (show_fail_log) VLOG_ERROR("request failed, http_status_code={}", answer.status);
        return std::nullopt;
    }
    auto parsed = web::parse_api_answer(answer.body);
    if (!parsed) {
        if (show_fail_log) VLOG_ERROR("request failed, empty answer, api_name={}", api_name);
        return std::nullopt;
    }
    if ((*parsed)["code"].get<int>() != 0 && show_fail_log) {
        // One branch is a temporary, so the conditional yields a copy, which the const reference
        // keeps alive to the end of the block.
        const json& data = parsed->contains("data") ? (*parsed)["data"] : json();
        VLOG_ERROR("{}", data.is_string() ? data.get<std::string>() : data.dump());
    }
    return parsed;
}

std::optional<json> Kivo::call_sdk_api(const std::string& api_name, const json& args, const json& kwargs,
                                       bool show_fail_log) {
    return call_kivo_api(fmt::format(SDK_API_FORMAT, api_name), args, kwargs, show_fail_log);
}

int Kivo::code_of(const std::optional<json>& answer) const {
    return answer ? (*answer)["code"].get<int>() : APIState::API_EXCEPTION;
}

// The fallback stands in only for an absent answer. An answer without "data" gives its own code
// with a JSON null.
std::pair<int, json> Kivo::code_and_data(const std::optional<json>& answer, json fallback) const {
    if (!answer) return {APIState::API_EXCEPTION, std::move(fallback)};
    return {(*answer)["code"].get<int>(), answer->value("data", json())};
}

int Kivo::run_blockly_app(const std::string& name, const json& options) {
    if (!options.is_object()) throw std::invalid_argument("run_blockly_app options must be a JSON object");
    // Preparing the web application is best effort: whatever goes wrong
    // here, the run request below decides the result.
    try {
        call_kivo_api(BLOCKLY_INIT, json::array({json::object()}), json::object(), false);
    } catch (const Error&) {
    }
    json arg = options;
    // Set after the options are copied, so an "appName" among them is overridden by name.
    arg["appName"] = name;
    return code_of(call_kivo_api(RUN_BLOCKLY, json::array({arg})));
}

int Kivo::delete_blockly_app(const std::string& name) {
    const json arg{{"parentPath", name}, {"selectNode", {{"type", "file"}}}};
    return code_of(call_kivo_api(APP_DELETE_ITEM, json::array({arg})));
}

int Kivo::playback_trajectory(const std::string& filename, int times, bool wait, int double_speed) {
    const json arg{{"filename", filename}, {"times", times}, {"speed", double_speed}, {"wait", wait}};
    return code_of(call_kivo_api(PLAYBACK_TRAJ, json::array({arg})));
}

int Kivo::delete_trajectory(const std::string& filename) {
    // The inner braces form an object, so the argument list sent is [{"filename": "..."}].
    return code_of(call_kivo_api(DELETE_TRAJ, json::array({json{{"filename", filename}}})));
}

int Kivo::set_initial_point(const std::vector<double>& point) {
    // JSON has no text for these; they would reach the controller as null.
    for (double v : point)
        if (!std::isfinite(v)) throw std::invalid_argument("set_initial_point: every value must be a finite number");
    return code_of(call_kivo_api(SET_INITIAL_POINT, json::array({json{{"point", point}}})));
}

std::pair<int, json> Kivo::get_initial_point() {
    // The fallback is seven zeros, so callers get a list of the same form when no answer came.
    return code_and_data(call_kivo_api(INITIAL_POINT), json(std::vector<double>(kInitialPointSize, 0.0)));
}

std::pair<int, json> Kivo::get_mount_direction() {
    return code_and_data(call_kivo_api(MOUNT_DEGREES), json::array({0, 0}));
}

}  // namespace vekta
