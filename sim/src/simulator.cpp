/*
 * Checks a set of options, builds one simulated robot from them and runs the servers through which
 * clients reach it. The constructor wires the model, trajectory store, buses and handlers once;
 * start() then opens the command server and whichever optional servers are enabled, and stop()
 * ends them. The command and serial servers are given the same model, handlers, faults, log and
 * counters, so they act on one shared state. The mutex m_ guards the server pointers, the bound
 * port and the socket path. A stopped simulator can be started again.
 */
#include "vekta_sim/simulator.hpp"

#include "command_server.hpp"
#include "handlers/families.hpp"
#include "serial_server.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <stdexcept>

namespace vekta::sim {

namespace {
constexpr int kMaxPort = 65535;
constexpr int kMaxByte = 255;
}  // namespace

// Goes on after a problem is found, so one message can show several; an empty list means the
// options passed. The web port is checked just when it will be used: 70000 is ignored while
// web_enabled is false.
std::vector<std::string> option_problems(const SimulatorOptions& o) {
    auto problems = identity_problems(o.identity);
    if (o.web_enabled && (o.web.port < 0 || o.web.port > kMaxPort))
        problems.push_back(fmt::format("web application port {} is out of range", o.web.port));
    // A negative report port passes, as these three are tested against the upper bound alone.
    for (int p : {o.reports.real_port, o.reports.normal_port, o.reports.rich_port})
        if (p > kMaxPort) problems.push_back(fmt::format("report port {} is out of range", p));
    if (o.command_port_503 && (*o.command_port_503 < 0 || *o.command_port_503 > kMaxPort))
        problems.push_back(fmt::format("second command port {} is out of range", *o.command_port_503));
    if (o.command_port < 0 || o.command_port > kMaxPort)
        problems.push_back(fmt::format("command port {} is out of range", o.command_port));
    if (o.address.empty()) problems.push_back("listen address is empty");
    if (o.uds && o.uds_dir.empty()) problems.push_back("local socket folder is empty");
    const auto& s = o.initial;
    if (s.state < 0 || s.state > kMaxByte) problems.push_back(fmt::format("state {} is not a byte", s.state));
    if (s.mode < 0 || s.mode > kMaxMode) problems.push_back(fmt::format("mode {} is not 0-{}", s.mode, kMaxMode));
    if (s.error_code < 0 || s.error_code > kMaxByte)
        problems.push_back(fmt::format("error code {} is not a byte", s.error_code));
    if (s.warn_code < 0 || s.warn_code > kMaxByte)
        problems.push_back(fmt::format("warning code {} is not a byte", s.warn_code));
    if (s.cmd_num < 0 || s.cmd_num > 0xFFFF)
        problems.push_back(fmt::format("command count {} is out of range", s.cmd_num));
    if (o.request_log_limit == 0) problems.push_back("request log limit must be at least 1");
    for (auto& p : servo_scenario_problems(o.servo_scenarios, o.identity.axis)) problems.push_back(std::move(p));
    return problems;
}

namespace {
// Returns its argument so that it can sit in the initializer of options_: bad options throw
// std::invalid_argument before anything is copied from them.
const SimulatorOptions& checked(const SimulatorOptions& o) {
    const auto problems = option_problems(o);
    if (!problems.empty()) throw std::invalid_argument(fmt::format("simulator options: {}", fmt::join(problems, "; ")));
    return o;
}
}  // namespace

// The later initializers read options_, the checked copy, so it has to be declared ahead of those
// members in the class: initialization follows the order of declaration, not the order written
// here. command_port() reports the configured port until start() replaces it.
Simulator::Simulator(SimulatorOptions options)
    : options_(checked(options)),
      model_(options_.identity, options_.initial),
      trajs_(model_, options_.trajectories),
      faults_(options_.faults),
      log_(options_.request_log_limit),
      serial_faults_(options_.serial_faults),
      bound_port_(options_.command_port) {
    register_builtin_handlers(handlers_);
    add_family(handlers_, [this](HandlerRegistry& r) { register_trajectory_handlers(r, trajs_); });
    install_servo_scenarios(handlers_, model_, options_.servo_scenarios);
    model_.config().set_identification(options_.identification);
    add_family(handlers_, [this](HandlerRegistry& r) { register_bus_handlers(r, buses_); });
    buses_.set_fault(options_.modbus_fault);
    buses_.add_slave(kControlBoxHost, kTrackSlave, std::make_shared<LinearTrackSlave>(options_.linear_track),
                     kTrackBaud);
    buses_.add_slave(kToolHost, kRobotiqSlave, std::make_shared<RobotiqGripper>(options_.robotiq), kRobotiqBaud);
    register_gripper_devices(buses_, options_.grippers);
}

Simulator::~Simulator() { stop(); }

// Holds m_ throughout, so the accessors wait until start-up has either finished or been undone. A
// call while already running throws std::logic_error and leaves the running servers alone.
void Simulator::start() {
    std::lock_guard lk(m_);
    if (server_) throw std::logic_error("simulator already running");
    ServerEndpoints endpoints{options_.address, options_.command_port, std::nullopt};
    if (options_.uds) endpoints.uds_dir = options_.uds_dir;
    server_ = std::make_shared<CommandServer>(ServerParts{model_, handlers_, faults_, log_, counters_}, endpoints);
    bound_port_ = server_->port();
    uds_path_ = server_->uds_path();
    // server_ is already set here, so a failure in an optional server has to undo it too;
    // otherwise running() would stay true and the next start() would throw. If the first server
    // itself throws, nothing has been assigned yet.
    try {
        if (options_.command_port_503) {
            server_503_ = std::make_shared<CommandServer>(
                ServerParts{model_, handlers_, faults_, log_, counters_},
                ServerEndpoints{options_.address, *options_.command_port_503, std::nullopt});
        }
        if (options_.serial) {
            serial_ = std::make_unique<SerialServer>(ServerParts{model_, handlers_, faults_, log_, counters_},
                                                     serial_faults_);
        }
        if (options_.reports_enabled) {
            // Changes a copy, so the stored options keep their own report address while the
            // reports listen where the command server does.
            ReportServerOptions ro = options_.reports;
            ro.address = options_.address;
            reports_ = std::make_unique<ReportServer>(model_, ro);
            reports_->start();
        }
        if (options_.web_enabled) {
            web_ = std::make_unique<WebApp>(model_, trajs_, options_.web);
            web_->start(options_.address);
        }
    } catch (...) {
        if (reports_) reports_->stop();
        reports_.reset();
        web_.reset();
        serial_.reset();
        if (server_503_) server_503_->stop();
        server_503_.reset();
        server_->stop();
        server_.reset();
        throw;
    }
}

// Null when the web application is off or the simulator is stopped. The pointer does not own the
// object, which stop() destroys, so it must not be kept beyond that call; reports() follows the
// same rule.
WebApp* Simulator::web() {
    std::lock_guard lk(m_);
    return web_.get();
}

int Simulator::web_port() const {
    std::lock_guard lk(m_);
    return web_ ? web_->port() : -1;
}

ReportServer* Simulator::reports() {
    std::lock_guard lk(m_);
    return reports_.get();
}

int Simulator::report_port(ReportStream stream) const {
    std::lock_guard lk(m_);
    return reports_ ? reports_->port(stream) : -1;
}

// Takes the servers out under the lock and stops them after releasing it, so the accessors do not
// wait for the shutdown. A second call finds null pointers and does nothing, which lets the
// destructor follow an explicit stop(). bound_port_ keeps its last value.
void Simulator::stop() {
    std::shared_ptr<CommandServer> server, server_503;
    std::unique_ptr<ReportServer> reports;
    std::unique_ptr<WebApp> web;
    std::unique_ptr<SerialServer> serial;
    {
        std::lock_guard lk(m_);
        server.swap(server_);
        server_503.swap(server_503_);
        reports.swap(reports_);
        web.swap(web_);
        serial.swap(serial_);
        uds_path_.reset();
    }
    if (web) web->stop();
    if (serial) serial->stop();
    if (reports) reports->stop();
    if (server) server->stop();
    if (server_503) server_503->stop();
}

int Simulator::command_port_503() const {
    std::lock_guard lk(m_);
    return server_503_ ? server_503_->port() : -1;
}

std::optional<std::string> Simulator::serial_path() const {
    std::lock_guard lk(m_);
    if (!serial_) return std::nullopt;
    return serial_->device_path();
}

bool Simulator::running() const {
    std::lock_guard lk(m_);
    return server_ != nullptr;
}

int Simulator::command_port() const {
    std::lock_guard lk(m_);
    return bound_port_;
}

std::optional<std::string> Simulator::uds_path() const {
    std::lock_guard lk(m_);
    return uds_path_;
}

// Keeps m_ during the call, so stop() cannot take the server out halfway.
std::size_t Simulator::close_connections() {
    std::lock_guard lk(m_);
    return server_ ? server_->close_connections() : 0;
}

// Waits on its own shared_ptr with m_ released: holding the lock for the whole timeout would block
// stop(), and the copy keeps the server object alive if stop() drops the other one. Without a
// server the answer is immediate, true just for n == 0.
bool Simulator::wait_for_open_connections(std::size_t n, Millis timeout) const {
    std::shared_ptr<CommandServer> server;
    {
        std::lock_guard lk(m_);
        server = server_;
    }
    return server ? server->wait_for_open_connections(n, timeout) : n == 0;
}

std::size_t Simulator::open_connections() const {
    std::lock_guard lk(m_);
    return server_ ? server_->open_connections() : 0;
}

}  // namespace vekta::sim
