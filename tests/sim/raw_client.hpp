#pragma once
// A plain blocking socket client for driving the simulator byte by byte.

#include "vekta/utils/bytes.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vekta::sim::test {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

/// "00 01 0D" -> {0x00, 0x01, 0x0D}; blanks are ignored.
Bytes hex(std::string_view text);
std::string hex_of(ByteView bytes);

class RawClient {
public:
    static RawClient tcp(int port, const std::string& address = "127.0.0.1");
    static RawClient uds(const std::string& path);

    RawClient(RawClient&& other) noexcept;
    RawClient& operator=(RawClient&&) = delete;
    RawClient(const RawClient&) = delete;
    ~RawClient();

    void send(ByteView bytes);
    void send_hex(std::string_view text) { send(hex(text)); }
    /// Exactly n bytes, or empty when they do not arrive in time or the peer closes first.
    std::optional<Bytes> read_exact(std::size_t n, Millis timeout = 2000ms);
    /// One reply frame cut by its length field.
    std::optional<Bytes> read_frame(Millis timeout = 2000ms);
    /// Sends the request and reads one reply frame.
    std::optional<Bytes> exchange_hex(std::string_view request, Millis timeout = 2000ms);
    /// Text up to and including `marker` (and what came with it in the same
    /// read), or empty when it does not arrive in time.
    std::optional<std::string> read_until(std::string_view marker, Millis timeout = 2000ms);
    /// Everything until the peer closes, or empty when it does not close in time.
    std::optional<std::string> read_to_close(Millis timeout = 2000ms);
    /// True when no byte arrives for `quiet` and the connection stays open.
    bool quiet_for(Millis quiet);
    /// True when the peer closes within the timeout (pending bytes are discarded).
    bool closed_within(Millis timeout);

private:
    explicit RawClient(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace vekta::sim::test
