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

namespace vekta {

/// The root of the library's exceptions.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Raised by the session constructor and `connect` with one of four fixed
/// messages ("can not connect to port/ip None", "connect socket failed",
/// "failed to check version, close", "connect serail failed").
class ConnectError : public Error {
public:
    using Error::Error;
};

}  // namespace vekta
