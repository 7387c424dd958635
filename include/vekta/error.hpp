#pragma once
// The library's exceptions. Operations report controller and protocol trouble
// as result codes; exceptions are for what a caller must handle: a connection
// that cannot be made, and failures of the helpers that are not result-code
// shaped (the web-application client, the block-program converter). Every one
// of them derives from vekta::Error, so one catch clause covers the library.
//
// Caller errors in arguments (wrong sequence length, out-of-range ids and
// values, non-finite numbers) are std::invalid_argument, raised before
// anything is sent.

#include <stdexcept>
#include <string>
#include <system_error>

namespace vekta {

/// The root of the library's exceptions.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Raised by the session constructor and `connect`. `what()` is one of four
/// fixed messages ("can not connect to port/ip None", "connect socket failed",
/// "failed to check version, close", "connect serail failed"); where and why
/// are members, and the session also logs them at warning level.
class ConnectError : public Error {
public:
    /// An error with only its message.
    explicit ConnectError(const std::string& message) : Error(message) {}
    /// An error with the message and where and why the connection failed.
    ConnectError(const std::string& message, std::string address, int port, std::string reason,
                 std::error_code code = {})
        : Error(message), address_(std::move(address)), port_(port), reason_(std::move(reason)), code_(code) {}

    /// The controller's address (or serial device) tried; empty when none was given.
    const std::string& address() const noexcept { return address_; }
    /// The TCP port tried; 0 when no TCP connection was tried.
    int port() const noexcept { return port_; }
    /// Why, in words (the system's reason for a refused or timed-out
    /// connection, e.g. "Connection refused"); empty when unknown.
    const std::string& reason() const noexcept { return reason_; }
    /// The system's error code behind `reason`, when there is one.
    std::error_code code() const noexcept { return code_; }
    /// "connect socket failed (192.168.1.200:502: Connection refused)"; `what()` when nothing more is known.
    std::string details() const {
        if (address_.empty() && reason_.empty()) return what();
        std::string where = address_;
        if (port_ > 0) where += ":" + std::to_string(port_);
        if (where.empty()) return std::string(what()) + " (" + reason_ + ")";
        return std::string(what()) + " (" + where + (reason_.empty() ? "" : ": " + reason_) + ")";
    }

private:
    std::string address_;
    int port_ = 0;
    std::string reason_;
    std::error_code code_;
};

}  // namespace vekta
