#pragma once
// The pass-through catalogue of the command channel: register access on the
// tool-end boards (host 9, the standard gripper at bus id 8), raw Modbus RTU
// requests passed to a bus host, the controller IO module, and the
// force-torque sensor with force/impedance control. Every command is one
// transaction (or a short fixed sequence) over a generic helper of VobusCmd,
// which derives from this class.
//
// Argument errors (a byte outside 0-255, a list shorter than the command
// sends, a number that is not finite) are std::invalid_argument, raised
// before anything is sent.

#include "vekta/protocol/reply.hpp"
#include "vekta/utils/bytes.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace vekta {

class VobusCmd;

/// Register values of the tool-end boards: the transaction code and the
/// decoded value (writes carry no value). A request that could not be
/// written gives code 8 and seven more 8s.
using RegisterReply = ReplyList<std::int64_t>;

/// The controller IO module's state (register 139), analog values in volts.
struct CgpioState {
    int state = 0;       ///< module state
    int error_code = 0;  ///< module error code
    /// Digital inputs functional, inputs configuring, outputs functional, outputs configuring (bit masks).
    std::array<int, 4> digital{};
    /// Analog input 1, input 2, output 1, output 2.
    std::array<double, 4> analog{};
    /// Function of each input: 8 entries, 16 when the module reports them.
    std::vector<int> input_functions;
    /// Function of each output: 8 entries, 16 when the module reports them.
    std::vector<int> output_functions;
    /// Field-wise equality.
    bool operator==(const CgpioState&) const = default;
};

/// Decodes the IO module's state payload (at least 34 bytes; 50 with the
/// second eight lines). Returns nothing for a shorter payload.
std::optional<CgpioState> decode_cgpio_state(ByteView payload);

/// The force-torque sensor's configuration (register 212, 280 bytes).
/// Axis arrays run x, y, z, rx, ry, rz of the task frame.
struct FtSensorConfig {
    int app_status = 0;                     ///< Force mode: 0 none, 1 impedance control, 2 force control.
    int started = 0;                        ///< Sensor sampling started (1) or not (0).
    int type = 0;                           ///< Sensor type.
    int id = 0;                             ///< Sensor id.
    int frequency = 0;                      ///< Sampling frequency.
    float mass = 0;                         ///< Load mass, kg.
    float direction_bias = 0;               ///< Direction bias (reserved).
    std::array<float, 3> centre_of_mass{};  ///< Load centroid x, y, z as the controller stores it.
    std::array<float, 6> zero_offsets{};    ///< Zero offsets: forces Fx, Fy, Fz, torques Tx, Ty, Tz.
    int impedance_coord = 0;                ///< Impedance task frame: 0 base, 1 tool.
    std::array<int, 6> impedance_axes{};    ///< Impedance compliant axes: 1 compliant, 0 stiff.
    /// Impedance mass M per axis, kg.
    std::array<float, 6> m{}, k{}, b{};
    int force_coord = 0;              ///< Force-control task frame: 0 base, 1 tool.
    std::array<int, 6> force_axes{};  ///< Force-control compliant axes: 1 compliant, 0 not.
    /// Force reference per axis (forces N, torques N·m).
    std::array<float, 6> f_ref{}, limits{};
    /// Force-control proportional gain per axis.
    std::array<float, 6> kp{}, ki{}, kd{}, xe_limits{};
    /// Field-wise equality.
    bool operator==(const FtSensorConfig&) const = default;
};
/// @var FtSensorConfig::k
/// Impedance stiffness K per axis.
/// @var FtSensorConfig::b
/// Impedance damping B per axis.
/// @var FtSensorConfig::limits
/// Force-control limits per axis (reserved).
/// @var FtSensorConfig::ki
/// Force-control integral gain per axis.
/// @var FtSensorConfig::kd
/// Force-control derivative gain per axis.
/// @var FtSensorConfig::xe_limits
/// Largest force-control correction speed per axis, mm/s.

/// Decodes the 280-byte configuration payload; nothing for a shorter one.
std::optional<FtSensorConfig> decode_ft_sensor_config(ByteView payload);

/// Result of VobusBusCommands::ft_sensor_get_config.
struct FtSensorConfigReply {
    int code = 0;  ///< Transaction code (0 success, else a `VCONF::VobusState` code).
    /// Present when the code is 0, 1 or 2 (the reply is decoded).
    std::optional<FtSensorConfig> config;
    /// The raw reply payload (what a caller gets when the code is another).
    Bytes raw;
};

/// The pass-through commands of the command channel: tool-end board and
/// gripper registers, raw Modbus RTU requests to a bus host, the controller
/// IO module, and the force-torque sensor with force/impedance control.
///
/// Each operation is one transaction (a few for set_modbus_baudrate) and
/// returns the transaction code (0 success, else a `VCONF::VobusState` code:
/// 1 the controller holds an error and 2 a warning, both with decoded values;
/// 3 timeout; 4-7 a malformed reply; 8 the request could not be written;
/// 10 refused), alone or at the head of a reply list.
///
/// Threading: any thread may call any command; the channel's transaction
/// lock serialises them, so a call blocks while another transaction runs and
/// then up to the channel's set or get timeout (2 s by default). A Modbus
/// pass-through may first sleep, under the lock, until `limit_sec` has passed
/// since the channel's previous Modbus exchange; set_modbus_baudrate_old
/// pauses 0.3 s between its writes. Argument errors are
/// `std::invalid_argument`, thrown before anything is sent.
///
/// Only VobusCmd derives from this class; callers reach these operations
/// through a channel object.
class VobusBusCommands {
public:
    static constexpr int TOOL_BOARD_ID = 9;           ///< Host id of the tool IO board (`VCONF::TGPIO_HOST_ID`).
    static constexpr int GRIPPER_BUS_ID = 8;          ///< Bus id of the standard gripper (`VCONF::GRIPPER_ID`).
    static constexpr double TRACK_LIMIT_SEC = 0.001;  ///< Least spacing of linear-track Modbus exchanges, s.
    static constexpr double SAVE_PAUSE_SEC = 0.3;     ///< Pause between saving a baud index and rebooting, s.
    static constexpr int FT_CONFIG_BYTES = 280;       ///< Size of the force-torque configuration reply.

    // --- tool-end board registers ----------------------------------------------------------
    // Values are written as singles; reads decode the 4 reply bytes by `layout`.
    // All wait the channel's get timeout. `addr` must be 0-65535, `bid`
    // 0-255 and a written value finite, else std::invalid_argument.

    /// Writes a 16-bit register of board `bid` (register 127): the code alone.
    RegisterReply tgpio_addr_w16(int addr, double value, int bid = TOOL_BOARD_ID);
    /// Reads a 16-bit register of board `bid` (register 128): code and value.
    RegisterReply tgpio_addr_r16(int addr, int bid = TOOL_BOARD_ID, Num32Layout layout = Num32Layout::BigSigned);
    /// Writes a 32-bit register of board `bid` (register 129): the code alone.
    RegisterReply tgpio_addr_w32(int addr, double value, int bid = TOOL_BOARD_ID);
    /// Reads a 32-bit register of board `bid` (register 130): code and value.
    RegisterReply tgpio_addr_r32(int addr, int bid = TOOL_BOARD_ID, Num32Layout layout = Num32Layout::BigSigned);
    /// tgpio_addr_w16 on the standard gripper (bus id 8).
    RegisterReply gripper_addr_w16(int addr, double value);
    /// tgpio_addr_r16 on the standard gripper (bus id 8).
    RegisterReply gripper_addr_r16(int addr);
    /// tgpio_addr_w32 on the standard gripper (bus id 8).
    RegisterReply gripper_addr_w32(int addr, double value);
    /// tgpio_addr_r32 on the standard gripper (bus id 8).
    RegisterReply gripper_addr_r32(int addr);

    // --- the standard gripper over its registers ----------------------------------------------
    /// Enables (1) or disables (0) the gripper motor (0x0100).
    RegisterReply gripper_set_en(int value);
    /// Control mode of the gripper (0x0101).
    RegisterReply gripper_set_mode(int value);
    /// Takes the current position as the gripper's zero (0x0817).
    RegisterReply gripper_set_zero();
    /// Code and current position in pulses (0x0702).
    RegisterReply gripper_get_pos();
    /// Target position in pulses (0x0700).
    RegisterReply gripper_set_pos(double pulse);
    /// Position-mode speed of the gripper, r/min (0x0303).
    RegisterReply gripper_set_posspd(double speed);
    /// Clears the gripper's error (0x0109).
    RegisterReply gripper_clean_err();
    /// Two bytes of the tool-end error register (125).
    RawReply gripper_get_errcode();

    // --- tool IO ---------------------------------------------------------------------------
    /// Code, then tool input 1 and input 2 (bits 0 and 1 of the input register).
    ReplyList<int> tgpio_get_digital();
    /// ionum 1 or 2; any other ionum returns (-1, -1) without sending.
    RegisterReply tgpio_set_digital(int ionum, bool value);
    /// Code and tool analog input 1 in volts (register value * 3.3 / 4095).
    ReplyList<double> tgpio_get_analog1();
    /// Code and tool analog input 2 in volts (register value * 3.3 / 4095).
    ReplyList<double> tgpio_get_analog2();
    /// Tool-end Modbus timeout in milliseconds (register 240 when transparent,
    /// else 123), sent as one 16-bit word (the value's low 16 bits). @return the code.
    int set_modbus_timeout(int value_ms, bool is_transparent_transmission = false);
    /// The channel's own baud setting: reads the board's index (0x0A0B) and,
    /// when it differs, saves the new index (0x1A0B), pauses 0.3 s and reboots
    /// the board. (-1, -1) for a rate not in BAUDRATES. A session may redirect
    /// this operation to its checked form (see set_modbus_baudrate_redirect);
    /// `use_old` always runs the channel's own.
    RegisterReply set_modbus_baudrate(int baud, bool use_old = false);
    /// The channel's own baud setting, never redirected (see set_modbus_baudrate).
    /// @return the reboot write's result after a change, else the read's code and index.
    RegisterReply set_modbus_baudrate_old(int baud);
    /// The checked form set_modbus_baudrate runs instead of the channel's own.
    using BaudRedirect = std::function<RegisterReply(int baud)>;
    /// Installs (or with an empty function removes) the redirect. Safe from
    /// any thread; a call already running keeps the redirect it started with.
    void set_modbus_baudrate_redirect(BaudRedirect redirect);

    // --- Modbus pass-through -------------------------------------------------------------------
    /// Sends the first len_t bytes of `modbus_t` (a Modbus RTU request without
    /// CRC) to bus host `host_id`, at least limit_sec after the channel's
    /// previous Modbus exchange; on register 241 when transparent, else 124;
    /// the reply is awaited under 124. Code, then every reply payload byte
    /// (the answering host id, then the Modbus response without CRC). A
    /// request that could not be written gives code 8 and seven more 8s.
    /// @throws std::invalid_argument negative len_t, fewer than len_t bytes,
    ///         host_id outside 0-255, limit_sec not finite.
    RawReply tgpio_set_modbus(ByteView modbus_t, int len_t, int host_id = TOOL_BOARD_ID, double limit_sec = 0.0,
                              bool is_transparent_transmission = false);
    /// As above, the request given as byte values.
    /// @throws std::invalid_argument also for a value outside 0-255.
    RawReply tgpio_set_modbus(std::span<const int> modbus_t, int len_t, int host_id = TOOL_BOARD_ID,
                              double limit_sec = 0.0, bool is_transparent_transmission = false);
    /// Writes n registers of slave 8 from 2n value bytes (function 16).
    /// @throws std::invalid_argument n outside 1-123, fewer than 2n bytes, addr outside 0-65535.
    RawReply gripper_modbus_w16s(int addr, std::span<const int> value_bytes, int n);
    /// Reads n holding registers of slave 8 (function 3).
    /// @throws std::invalid_argument n outside 1-125, addr outside 0-65535.
    RawReply gripper_modbus_r16s(int addr, int n);
    /// Enables (1) or disables (0) the gripper motor over Modbus (0x0100).
    RawReply gripper_modbus_set_en(int value);
    /// Gripper control mode over Modbus (0x0101).
    RawReply gripper_modbus_set_mode(int value);
    /// Takes the current position as zero, over Modbus (0x0817).
    RawReply gripper_modbus_set_zero();
    /// Position-mode speed over Modbus (0x0303).
    RawReply gripper_modbus_set_posspd(int speed);
    /// Clears the gripper's error over Modbus (0x0109).
    RawReply gripper_modbus_clean_err();
    /// Target position in pulses over Modbus (0x0700, two registers, signed 32-bit).
    RawReply gripper_modbus_set_pos(long long pulse);
    /// Position from a 9-element reply; otherwise value 0 and a code 0 becomes 4.
    RegisterReply gripper_modbus_get_pos();
    /// Error code from a 7-element reply; otherwise as gripper_modbus_get_pos.
    RegisterReply gripper_modbus_get_errcode();
    /// Writes n registers of the linear track (slave 1 on host 11), spaced 1 ms
    /// apart from the previous Modbus exchange; arguments as gripper_modbus_w16s.
    RawReply track_modbus_w16s(int addr, std::span<const int> value_bytes, int n);
    /// Reads n registers of the linear track with Modbus function `fcode` (3:
    /// holding registers); n 1-125 and fcode 0-255, else std::invalid_argument.
    RawReply track_modbus_r16s(int addr, int n, int fcode = 3);

    // --- controller IO module ------------------------------------------------------------------
    // Setting commands return the code and wait the set timeout; reads wait
    // the get timeout.

    /// Code and the digital input bits of the controller IO module (register 131).
    ReplyList<std::uint16_t> cgpio_get_auxdigit();
    /// Code and controller analog input 1 in volts (register value * 10 / 4095).
    ReplyList<double> cgpio_get_analog1();
    /// Code and controller analog input 2 in volts (register value * 10 / 4095).
    ReplyList<double> cgpio_get_analog2();
    /// Sets controller digital output `ionum` 0-15 (else std::invalid_argument).
    int cgpio_set_auxdigit(int ionum, bool value);
    /// Controller analog output 1 in volts (0-10); sent as the integer part of
    /// volts / 10 * 4095. @throws std::invalid_argument volts not finite.
    int cgpio_set_analog1(double volts);
    /// Controller analog output 2 in volts; as cgpio_set_analog1.
    int cgpio_set_analog2(double volts);
    /// Function `fun` of controller input `num` (register 137).
    /// @throws std::invalid_argument num or fun outside 0-255.
    int cgpio_set_infun(int num, int fun);
    /// Function `fun` of controller output `num` (register 138).
    /// @throws std::invalid_argument num or fun outside 0-255.
    int cgpio_set_outfun(int num, int fun);
    /// Code 8 and no state when the request could not be written; a reply too
    /// short to decode gives code 4 (ERR_LENG).
    /// The IO module's state (register 139, variable length).
    std::pair<int, CgpioState> cgpio_get_state();
    /// Sets controller digital output `ionum` to `on` after `seconds` (register 142).
    /// @throws std::invalid_argument ionum outside 0-255, seconds not finite.
    int cgpio_delay_set_digital(int ionum, bool on, double seconds);
    /// Sets tool digital output `ionum` to `on` after `seconds` (register 143).
    /// @throws std::invalid_argument ionum outside 0-255, seconds not finite.
    int tgpio_delay_set_digital(int ionum, bool on, double seconds);
    /// Sets controller digital output `ionum` when the TCP comes within `tol_r`
    /// (mm) of the point `xyz` (register 144). xyz: the first 3 values (mm).
    /// @throws std::invalid_argument xyz shorter than 3, a value not finite, ionum outside 0-255.
    int cgpio_position_set_digital(int ionum, bool on, std::span<const double> xyz, double tol_r);
    /// The same for tool digital output `ionum` (register 145).
    int tgpio_position_set_digital(int ionum, bool on, std::span<const double> xyz, double tol_r);
    /// Whether outputs of io_type (0 controller IO, 1 tool IO) reset when the arm stops (register 146).
    int config_io_stop_reset(int io_type, bool on);
    /// Sets controller analog output `ionum` to `volts` when the TCP comes within
    /// `tol_r` (mm) of `xyz` (register 147); volts coded as in cgpio_set_analog1.
    int cgpio_position_set_analog(int ionum, double volts, std::span<const double> xyz, double tol_r);

    // --- force-torque sensor and force/impedance control -------------------------------------------
    // Axis lists run x, y, z, rx, ry, rz; `coord` is the task frame (0 base,
    // 1 tool); `c_axis` flags compliant axes (1). Lists shorter than the
    // command sends, bytes outside 0-255 and values that are not finite are
    // std::invalid_argument. This layer checks no parameter ranges.

    /// Code and the six sensor values Fx, Fy, Fz, Tx, Ty, Tz (register 200, or 150 when not `is_new`).
    ReplyList<float> ft_sensor_get_data(bool is_new = true);
    /// Starts (1) or stops (0) sensor sampling in the controller (register 201).
    int ft_sensor_enable(int on);
    /// Force mode (register 202): 0 none, 1 impedance control, 2 force control.
    int ft_sensor_app_set(int code);
    /// Code and the force mode byte (register 203).
    RawReply ft_sensor_app_get();
    /// Load identification with the sensor (up to 500 s): code and ten values
    /// (mass, centroid x, y, z, force offsets, torque offsets).
    ReplyList<float> ft_sensor_iden_load();
    /// Sends the first 10 identification values as the sensor's load compensation (register 205).
    int ft_sensor_cali_load(std::span<const double> values);
    /// Takes the sensor's current reading as zero (register 206).
    int ft_sensor_set_zero();
    /// Impedance control parameters (register 207).
    /// c_axis: the first 6 flags; M, K, B: the first 6 values each (mass, stiffness, damping).
    int set_impedance(int coord, std::span<const int> c_axis, std::span<const double> m, std::span<const double> k,
                      std::span<const double> b);
    /// Force-control PID gains per axis and the largest correction speed xe_limit (mm/s) (register 208).
    int set_force_control_pid(std::span<const double> kp, std::span<const double> ki, std::span<const double> kd,
                              std::span<const double> xe_limit);
    /// Force-control frame, compliant axes, reference forces and limits (register 209).
    int config_force_control(int coord, std::span<const int> c_axis, std::span<const double> f_ref,
                             std::span<const double> limits);
    /// Impedance mass, stiffness and damping only (register 210).
    int set_impedance_mbk(std::span<const double> m, std::span<const double> k, std::span<const double> b);
    /// Impedance frame and compliant axes only (register 211).
    int set_impedance_config(int coord, std::span<const int> c_axis);
    /// The sensor's configuration (register 212, 280 bytes): decoded when the
    /// code is 0, 1 or 2 and the reply is long enough.
    FtSensorConfigReply ft_sensor_get_config();
    /// The sensor's error code (0 when its status register reads 27).
    RegisterReply ft_sensor_get_error();

private:
    friend class VobusCmd;
    VobusBusCommands() = default;
    ~VobusBusCommands() = default;

    VobusCmd& channel();
    RegisterReply board_write(std::uint8_t reg, int bid, int addr, double value);
    RegisterReply board_read(std::uint8_t reg, int bid, int addr, Num32Layout layout);
    RawReply gripper_modbus_w16(int addr, int value);
    ReplyList<double> analog_in(std::uint8_t reg, double full_scale);
    int io_delay(std::uint8_t reg, int ionum, bool on, double seconds);
    int io_position(std::uint8_t reg, int ionum, bool on, std::span<const double> xyz, double tol_r);

    mutable std::mutex redirect_m_;
    std::shared_ptr<const BaudRedirect> redirect_;
};

}  // namespace vekta
