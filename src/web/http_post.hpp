#pragma once
// A JSON POST to the controller's web application, over a kept connection
// or a one-off one.

#include <memory>
#include <string>

namespace vekta::web {

struct HttpLimits {
    double connect_timeout = 5;  // seconds
    double read_timeout = 60;    // seconds
};

struct HttpAnswer {
    int status = 0;
    std::string body;
};

/// One connection to host:port, kept open between posts.
class HttpSession {
public:
    HttpSession(const std::string& host, int port, HttpLimits limits);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    /// POSTs `body` (JSON text) to `path`, with the header Content-Type
    /// `content_type` when one is given; without, the HTTP client's default
    /// applies (cpp-httplib sends text/plain for a body). Throws KivoError
    /// when no answer arrives (connection failure, read limit passed) or
    /// when an interrupt (vekta/utils/interrupt.hpp) ends the wait for it.
    HttpAnswer post(const std::string& path, const std::string& body, const std::string& content_type = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vekta::web
