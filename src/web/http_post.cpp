#include "http_post.hpp"

#include "vekta/utils/interrupt.hpp"
#include "vekta/web/kivo.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace vekta::web {

namespace {
std::chrono::microseconds micros(double seconds) {
    // The cast drops fractions of a microsecond: 0.25 s becomes 250000.
    return std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
}
}  // namespace

struct HttpSession::Impl {
    Impl(const std::string& h, int p) : host(h), port(p), client(h, p) {}
    std::string host;
    int port;
    httplib::Client client;
};

HttpSession::HttpSession(const std::string& host, int port, HttpLimits limits)
    : impl_(std::make_unique<Impl>(host, port)) {
    auto& c = impl_->client;
    c.set_keep_alive(true);
    c.set_connection_timeout(micros(limits.connect_timeout));
    c.set_read_timeout(micros(limits.read_timeout));
    // Sending has no limit of its own and takes the read limit.
    c.set_write_timeout(micros(limits.read_timeout));
}

HttpSession::~HttpSession() = default;

HttpAnswer HttpSession::post(const std::string& path, const std::string& body, const std::string& content_type) {
    // The request runs on a thread of this call while the caller waits for
    // it interruptibly: an interrupt shuts the connection down, which ends
    // the request at once (a connect under way runs on, to its connect
    // limit). The call joins the thread either way.
    std::mutex m;
    std::condition_variable cv;
    std::optional<httplib::Result> result;
    std::exception_ptr failure;
    // An empty content type adds no header (cpp-httplib then falls back to its own default).
    std::thread request([&] {
        std::optional<httplib::Result> r;
        std::exception_ptr e;
        try {
            r.emplace(impl_->client.Post(path, body, content_type));
        } catch (...) {
            e = std::current_exception();
        }
        std::lock_guard lock(m);
        result = std::move(r);
        failure = e;
        cv.notify_one();
    });
    const auto finished = [&] { return result.has_value() || failure != nullptr; };
    WaitEnd end;
    {
        std::unique_lock lock(m);
        end = wait_interruptible(cv, lock, std::chrono::steady_clock::time_point::max(), finished);
        // stop() shuts down only a connection a request is using: a request
        // that had not opened one yet is stopped on a later round.
        while (end == WaitEnd::Interrupted && !finished()) {
            lock.unlock();
            impl_->client.stop();
            lock.lock();
            cv.wait_for(lock, INTERRUPT_POLL, finished);
        }
    }
    request.join();
    if (failure) std::rethrow_exception(failure);
    if (end == WaitEnd::Interrupted && !*result)
        throw KivoError(fmt::format("web application request to {}:{}{} interrupted", impl_->host, impl_->port, path));
    if (!*result)
        throw KivoError(fmt::format("web application request to {}:{}{} failed: {}", impl_->host, impl_->port, path,
                                    httplib::to_string(result->error())));
    return {(*result)->status, (*result)->body};
}

}  // namespace vekta::web
