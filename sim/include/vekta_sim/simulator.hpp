#pragma once
// The simulated controller: a robot model behind the binary command port.
// Usable in-process from tests
//     Simulator sim(SimulatorOptions{.command_port = 0});
//     sim.start();
//     connect to sim.address():sim.command_port() ...
//     sim.stop();
// and as the vekta-sim program.

#include "vekta_sim/faults.hpp"
#include "vekta_sim/gripper_devices.hpp"
#include "vekta_sim/handler_registry.hpp"
#include "vekta_sim/identity.hpp"
#include "vekta_sim/linear_track.hpp"
#include "vekta_sim/modbus_buses.hpp"
#include "vekta_sim/report_server.hpp"
#include "vekta_sim/request_log.hpp"
#include "vekta_sim/robot_model.hpp"
#include "vekta_sim/robotiq_gripper.hpp"
#include "vekta_sim/serial_faults.hpp"
#include "vekta_sim/servo_scenarios.hpp"
#include "vekta_sim/traj_store.hpp"
#include "vekta_sim/web_app.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vekta::sim {

struct SimulatorOptions {
    std::string address = "127.0.0.1";
    int command_port = 502;  ///< 0 picks a free port; command_port() then reports it
    /// Also listen on the local stream socket "{uds_dir}/vektacontroller_uds_{port}"
    /// (removed again on stop).
    bool uds = false;
    std::string uds_dir = "/tmp";
    Identity identity{};
    InitialState initial{};
    FaultSettings faults{};
    std::size_t request_log_limit = 4096;
    /// The report streams (real, normal, rich) served beside the command port,
    /// on the simulator's address. In-process simulators serve none unless
    /// asked (the default ports are the controller's fixed ones); the program
    /// serves them by default.
    bool reports_enabled = false;
    ReportServerOptions reports{};
    /// Servo registers that misbehave on purpose (identification, reserved, silent, preset values).
    ServoScenarios servo_scenarios{};
    /// The web application (HTTP) beside the command port, on the simulator's
    /// address. Off for in-process simulators unless asked; the program serves it.
    bool web_enabled = false;
    WebAppOptions web{};
    /// How saving and loading trajectories behave.
    TrajStoreOptions trajectories{};
    /// How long the identification commands take and what they find.
    IdentificationModel identification{};
    /// Also serve the command channel on a serial line: a pseudo-terminal
    /// pair whose terminal side (serial_path()) a client opens as its device.
    bool serial = false;
    SerialFaultSettings serial_faults{};
    /// The second command port for transparent bus transmission (the
    /// controller's 503); 0 picks a free port, absent serves none.
    std::optional<int> command_port_503{};
    /// A bus fault active from the start (see ModbusBuses::set_fault).
    ModbusFault modbus_fault{};
    /// The linear track on the control-box bus (slave 1 on host 11).
    LinearTrackOptions linear_track{};
    /// The Robotiq gripper on the tool-end bus (slave 9 at 115200 baud).
    RobotiqSettings robotiq{};
    /// The gripper on the tool bus and the fault it shows.
    GripperDeviceOptions grippers{};
};

/// Why these options cannot work; empty when they can.
std::vector<std::string> option_problems(const SimulatorOptions& options);

class CommandServer;
class SerialServer;

class Simulator {
public:
    /// Throws std::invalid_argument when option_problems() finds any.
    explicit Simulator(SimulatorOptions options = {});
    ~Simulator();  // stop()
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    /// Binds and starts serving; throws std::system_error when a listener
    /// cannot be bound and std::logic_error when already running. A stopped
    /// simulator may be started again (with port 0, on a new free port).
    void start();
    /// Closes listeners and connections and joins every thread; never hangs,
    /// safe to call repeatedly.
    void stop();
    bool running() const;

    const std::string& address() const { return options_.address; }
    /// The bound command port while running (and after stop), else the configured one.
    int command_port() const;
    /// The local socket path while running with uds on.
    std::optional<std::string> uds_path() const;
    /// The device a serial client opens, while running with serial on.
    std::optional<std::string> serial_path() const;

    RobotModel& model() { return model_; }
    /// The report streams; absent unless running with reports enabled.
    ReportServer* reports();
    /// The web application; absent unless running with it enabled.
    WebApp* web();
    /// Its bound port, -1 when it is off.
    int web_port() const;
    TrajStore& trajectories() { return trajs_; }
    /// The bound port of a report stream, -1 when it is off.
    int report_port(ReportStream stream) const;
    /// Add or replace command handlers, also while running.
    HandlerRegistry& handlers() { return handlers_; }
    /// The tool-end and control-box buses: register devices, inject bus faults.
    ModbusBuses& buses() { return buses_; }
    /// The bound second command port while running, -1 when it is not served.
    int command_port_503() const;
    FaultInjector& faults() { return faults_; }
    /// Faults of the serial line only.
    SerialFaults& serial_faults() { return serial_faults_; }
    RequestLog& requests() { return log_; }
    CounterValues counters() const { return counters_.values(); }

    /// Closes every open client connection at once (the listeners stay open).
    std::size_t close_connections();
    std::size_t open_connections() const;
    /// Blocks until exactly n client connections are open; false on timeout
    /// (or when not running and n is not 0).
    bool wait_for_open_connections(std::size_t n, Millis timeout) const;

    const SimulatorOptions& options() const { return options_; }

private:
    const SimulatorOptions options_;
    RobotModel model_;
    TrajStore trajs_;
    ModbusBuses buses_;
    HandlerRegistry handlers_;
    FaultInjector faults_;
    RequestLog log_;
    Counters counters_;
    mutable std::mutex m_;
    std::shared_ptr<CommandServer> server_;  // shared with waiters, so stop() cannot pull it away
    std::shared_ptr<CommandServer> server_503_;
    std::unique_ptr<ReportServer> reports_;
    std::unique_ptr<WebApp> web_;
    SerialFaults serial_faults_;
    std::unique_ptr<SerialServer> serial_;
    int bound_port_;
    std::optional<std::string> uds_path_;
};

}  // namespace vekta::sim
