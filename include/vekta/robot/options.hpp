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
    int control = VCONF::SocketConf::TCP_CONTROL_PORT;
    int control_503 = VCONF::SocketConf::TCP_CONTROL_PORT_503;
    int report_normal = VCONF::SocketConf::TCP_REPORT_NORM_PORT;
    int report_rich = VCONF::SocketConf::TCP_REPORT_RICH_PORT;
    int report_real = VCONF::SocketConf::TCP_REPORT_REAL_PORT;
    int web = 18333;
};

struct BaseOptions {
    bool debug = false;
    int baudrate = VCONF::SerialConf::SERIAL_BAUD;
    std::optional<double> timeout{};
    std::optional<std::string> filters{};  // accepted, no effect
    bool enable_heartbeat = false;
    bool enable_report = true;
    std::string report_type = "rich";
    bool forbid_uds = false;
    bool check_tcp_limit = false;
    bool check_joint_limit = true;
    bool check_cmdnum_limit = true;
    int max_cmdnum = 512;  // capped at MAX_CMD_NUM
    bool check_simulation_mode = true;
    bool check_robot_sn = false;
    bool check_is_ready = true;
    bool check_is_pause = true;
    bool timed_comm = true;
    double timed_comm_interval = 30;
    bool baud_checkset = true;
    int default_gripper_baud = 2000000;
    int default_glim_baud = 2000000;
    int default_robotiq_baud = 115200;
    int default_linear_track_baud = 2000000;
    int max_callback_thread_count = 0;  // <0 dispatcher thread, >0 worker pool, 0 inline
    bool rewrite_modbus_baudrate_method = true;
    int axis = 7;  // only 5, 6 or 7 is taken
    int type = 7;  // only 3, 5, 6, 7, 8 or 11 is taken
    int only_check_type = 0;
    /// Seconds the first version check of connect may take in total: no new
    /// attempt starts after it (the one under way ends within its own command
    /// timeout). A controller that accepts the connection but never answers
    /// then fails connect with ConnectError instead of holding it for minutes.
    double version_check_timeout = 10.0;
    /// First letter of a robot serial number: the product family (Slen6 arms
    /// have their own). Friction identification refuses another family.
    char sn_family = 'V';
    char sn_family_slen6 = 'S';
    ControllerPorts ports{};
    /// Seconds the controller's web application may take to answer (trajectory
    /// listing and the facade's web-application client).
    double web_timeout = 60;
};

/// Arguments of `connect`; absent ones keep the stored values.
struct ConnectArgs {
    std::optional<std::string> port{};
    std::optional<int> baudrate{};
    std::optional<double> timeout{};
    std::optional<int> axis{};
    std::optional<int> arm_type{};
};

}  // namespace vekta
