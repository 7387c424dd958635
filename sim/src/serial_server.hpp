#pragma once
// The simulated controller on a serial line: a pseudo-terminal pair opened by
// the simulator itself. Clients open the terminal side (`device_path`); the
// simulator serves requests from the other side with the same model and
// handler registry as the TCP command port.

#include "connection.hpp"

#include "vekta_sim/serial_faults.hpp"
#include "vekta_sim/serial_frame.hpp"

#include <string>
#include <thread>

namespace vekta::sim {

class SerialServer {
public:
    /// Opens the pair and starts serving; throws std::system_error.
    SerialServer(ServerParts parts, SerialFaults& faults);
    ~SerialServer();  // stop()
    SerialServer(const SerialServer&) = delete;
    SerialServer& operator=(const SerialServer&) = delete;

    const std::string& device_path() const { return path_; }
    /// Ends the serving thread and closes the pair. Idempotent.
    void stop();

private:
    void run();
    void answer(const SerialRequest& request);
    bool write_reply(Bytes frame);
    bool write_all(ByteView data);
    /// False when stopping.
    bool pause(Millis d);

    ServerParts parts_;
    SerialFaults& serial_faults_;
    UniqueFd master_;
    UniqueFd slave_;  // kept open so the line stays up between clients
    Wakeup wake_;
    std::string path_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace vekta::sim
