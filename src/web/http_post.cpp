/*
 * Sends posts through one cpp-httplib client held in a private Impl, which keeps that library out
 * of the header. The constructor sets all limits before the first post. A missing answer becomes a
 * KivoError, while an HTTP error status is returned for the caller to judge.
 */
#include "http_post.hpp"

#include "vekta/web/kivo.hpp"

#include <fmt/format.h>
#include <httplib.h>

#include <chrono>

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
    // An empty content type adds no header (cpp-httplib then falls back to its own default).
    auto result = impl_->client.Post(path, body, content_type);
    if (!result)
        throw KivoError(fmt::format("web application request to {}:{}{} failed: {}", impl_->host, impl_->port, path,
                                    httplib::to_string(result.error())));
    return {result->status, result->body};
}

}  // namespace vekta::web
