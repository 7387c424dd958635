#pragma once
// Named options of the session (and of the robot object and the facade).
// A plain struct: set what you need with designated initializers, e.g.
//   vekta::VektaAPI arm("192.168.1.10", false, false, {.enable_report = false});

#include "vekta/config/vconf.hpp"

#include <optional>
#include <string>

namespace vekta {

/// Network ports of the controller. The defaults are the controller's; a
/// simulator on loopback may listen elsewhere.
struct ControllerPorts {
    int control = VCONF::SocketConf::TCP_CONTROL_PORT;  ///< Command port (default 502).
    /// Second command port for tool-end transparent transmission (default 503).
    int control_503 = VCONF::SocketConf::TCP_CONTROL_PORT_503;
    int report_normal = VCONF::SocketConf::TCP_REPORT_NORM_PORT;  ///< Report port of "normal" reports (default 30001).
    int report_rich = VCONF::SocketConf::TCP_REPORT_RICH_PORT;    ///< Report port of "rich" reports (default 30002).
    int report_real = VCONF::SocketConf::TCP_REPORT_REAL_PORT;    ///< Report port of "real" reports (default 30003).
    /// HTTP port of the controller's web application (default 18333).
    int web = 18333;
};

/// Named options of the session, taken at construction. Every field has the
/// default shown; set only what you need.
struct BaseOptions {
    bool debug = false;  ///< Dump the command channel's frames after connecting (default false).
    /// Serial baud rate, stored only (default 2000000); the line opens at its own rate.
    int baudrate = VCONF::SerialConf::SERIAL_BAUD;
    std::optional<double> timeout{};       ///< Stored only (default absent).
    std::optional<std::string> filters{};  ///< accepted, no effect
    bool enable_heartbeat = false;  ///< Send the heartbeat frame on the command port once a second (default false).
    /// Follow a report stream (TCP) or poll the controller (serial) (default
    /// true). When false, state properties that have a query run it on every read.
    bool enable_report = true;
    /// "real", "normal", or anything else for "rich" (default): picks the report port and layout.
    std::string report_type = "rich";
    bool forbid_uds = false;  ///< Never use the controller's local stream socket, always TCP (default false).
    /// Check Cartesian orientation targets against the arm's limits locally (default false).
    bool check_tcp_limit = false;
    bool check_joint_limit = true;  ///< Check joint targets against the arm's limits locally (default true).
    /// Motion calls wait while the controller's queue holds max_cmdnum commands (default true).
    bool check_cmdnum_limit = true;
    int max_cmdnum = 512;  ///< Queue limit for check_cmdnum_limit (default 512); capped at MAX_CMD_NUM (1024).
    bool check_simulation_mode = true;  ///< Skip hardware-only operations on a simulation robot (default true).
    bool check_robot_sn = false;  ///< Read the robot serial number during the version check at connect (default false).
    bool check_is_ready = true;   ///< Refuse motion while not ready, on firmware before 1.5.20 (default true).
    bool check_is_pause = true;   ///< Motion calls wait while the arm is paused (state 3) (default true).
    bool timed_comm = true;       ///< Run the timed communication thread on TCP sessions (default true).
    double timed_comm_interval = 30;  ///< Seconds without a reply before the timed thread sends a query (default 30).
    bool baud_checkset = true;  ///< Check and set the tool-end bus baud rate before device operations (default true).
    int default_gripper_baud = 2000000;       ///< Tool-end baud rate for the standard gripper (default 2000000).
    int default_glim_baud = 2000000;          ///< Tool-end baud rate for the Glim gripper (default 2000000).
    int default_robotiq_baud = 115200;        ///< Tool-end baud rate for the Robotiq gripper (default 115200).
    int default_linear_track_baud = 2000000;  ///< Control-box bus baud rate for the linear track (default 2000000).
    int max_callback_thread_count = 0;        ///< <0 dispatcher thread, >0 worker pool, 0 inline
    /// Route the command channel's set_modbus_baudrate to the session's
    /// checked baud setting (default true).
    bool rewrite_modbus_baudrate_method = true;
    int axis = 7;             ///< Joint count until the controller tells it; only 5, 6 or 7 is taken (default 7)
    int type = 7;             ///< Arm type until the controller tells it; only 3, 5, 6, 7, 8 or 11 is taken (default 7)
    int only_check_type = 0;  ///< Motion dry-run type (OnlyCheckType, 0-3; default 0 off).
    /// Seconds the first version check of connect may take in total: no new
    /// attempt starts after it (the one under way ends within its own command
    /// timeout). A controller that accepts the connection but never answers
    /// then fails connect with ConnectError instead of holding it for minutes.
    double version_check_timeout = 10.0;
    /// First letter of a robot serial number: the product family (Slen6 arms
    /// have their own). Friction identification refuses another family.
    char sn_family = 'V';
    char sn_family_slen6 = 'S';  ///< First letter of a Slen6 arm's serial number (default 'S').
    ControllerPorts ports{};     ///< Controller ports (defaults: the controller's own).
    /// Seconds the controller's web application may take to answer (trajectory
    /// listing and the facade's web-application client).
    double web_timeout = 60;
};

/// Arguments of `connect`; absent ones keep the stored values.
struct ConnectArgs {
    std::optional<std::string> port{};  ///< IPv4 address or "localhost" (TCP), or a serial device name.
    std::optional<int> baudrate{};      ///< Stored serial baud rate.
    std::optional<double> timeout{};    ///< Stored timeout.
    std::optional<int> axis{};          ///< Joint count; only 5, 6 or 7 is taken.
    std::optional<int> arm_type{};      ///< Arm type; only 3, 5, 6, 7, 8, 9 or 11 is taken.
};

}  // namespace vekta
