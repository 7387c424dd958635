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
    /// Function of each input and output: 8 entries, 16 when the module reports them.
    std::vector<int> input_functions;
    std::vector<int> output_functions;
    bool operator==(const CgpioState&) const = default;
};

/// Decodes the IO module's state payload (at least 34 bytes; 50 with the
/// second eight lines). Returns nothing for a shorter payload.
std::optional<CgpioState> decode_cgpio_state(ByteView payload);

/// The force-torque sensor's configuration (register 212, 280 bytes).
struct FtSensorConfig {
    int app_status = 0;
    int started = 0;
    int type = 0;
    int id = 0;
    int frequency = 0;
    float mass = 0;
    float direction_bias = 0;
    std::array<float, 3> centre_of_mass{};
    std::array<float, 6> zero_offsets{};
    int impedance_coord = 0;
    std::array<int, 6> impedance_axes{};
    std::array<float, 6> m{}, k{}, b{};
    int force_coord = 0;
    std::array<int, 6> force_axes{};
    std::array<float, 6> f_ref{}, limits{};
    std::array<float, 6> kp{}, ki{}, kd{}, xe_limits{};
    bool operator==(const FtSensorConfig&) const = default;
};

/// Decodes the 280-byte configuration payload; nothing for a shorter one.
std::optional<FtSensorConfig> decode_ft_sensor_config(ByteView payload);

struct FtSensorConfigReply {
    int code = 0;
    /// Present when the code is 0, 1 or 2 (the reply is decoded).
    std::optional<FtSensorConfig> config;
    /// The raw reply payload (what a caller gets when the code is another).
    Bytes raw;
};

class VobusBusCommands {
public:
    static constexpr int TOOL_BOARD_ID = 9;  // TGPIO_HOST_ID
    static constexpr int GRIPPER_BUS_ID = 8; // GRIPPER_ID
    static constexpr double TRACK_LIMIT_SEC = 0.001;
    static constexpr double SAVE_PAUSE_SEC = 0.3;
    static constexpr int FT_CONFIG_BYTES = 280;

    // --- tool-end board registers ----------------------------------------------------------
    // Values are written as singles; reads decode the 4 reply bytes by `layout`.
    RegisterReply tgpio_addr_w16(int addr, double value, int bid = TOOL_BOARD_ID);
    RegisterReply tgpio_addr_r16(int addr, int bid = TOOL_BOARD_ID, Num32Layout layout = Num32Layout::BigSigned);
    RegisterReply tgpio_addr_w32(int addr, double value, int bid = TOOL_BOARD_ID);
    RegisterReply tgpio_addr_r32(int addr, int bid = TOOL_BOARD_ID, Num32Layout layout = Num32Layout::BigSigned);
    RegisterReply gripper_addr_w16(int addr, double value);
    RegisterReply gripper_addr_r16(int addr);
    RegisterReply gripper_addr_w32(int addr, double value);
    RegisterReply gripper_addr_r32(int addr);

    // --- the standard gripper over its registers ----------------------------------------------
    RegisterReply gripper_set_en(int value);
    RegisterReply gripper_set_mode(int value);
    RegisterReply gripper_set_zero();
    RegisterReply gripper_get_pos();
    RegisterReply gripper_set_pos(double pulse);
    RegisterReply gripper_set_posspd(double speed);
    RegisterReply gripper_clean_err();
    /// Two bytes of the tool-end error register (125).
    RawReply gripper_get_errcode();

    // --- tool IO ---------------------------------------------------------------------------
    /// Code, then tool input 1 and input 2 (bits 0 and 1 of the input register).
    ReplyList<int> tgpio_get_digital();
    /// ionum 1 or 2; any other ionum returns (-1, -1) without sending.
    RegisterReply tgpio_set_digital(int ionum, bool value);
    /// Volts (register value * 3.3 / 4095).
    ReplyList<double> tgpio_get_analog1();
    ReplyList<double> tgpio_get_analog2();
    /// Tool-end Modbus timeout in milliseconds (240 when transparent, else 123).
    int set_modbus_timeout(int value_ms, bool is_transparent_transmission = false);
    /// The channel's own baud setting: reads the board's index (0x0A0B) and,
    /// when it differs, saves the new index (0x1A0B), pauses 0.3 s and reboots
    /// the board. (-1, -1) for a rate not in BAUDRATES. A session may redirect
    /// this operation to its checked form (see set_modbus_baudrate_redirect);
    /// `use_old` always runs the channel's own.
    RegisterReply set_modbus_baudrate(int baud, bool use_old = false);
    RegisterReply set_modbus_baudrate_old(int baud);
    using BaudRedirect = std::function<RegisterReply(int baud)>;
    /// Installs (or with an empty function removes) the redirect.
    void set_modbus_baudrate_redirect(BaudRedirect redirect);

    // --- Modbus pass-through -------------------------------------------------------------------
    /// Sends the first len_t bytes of `modbus_t` (a Modbus RTU request without
    /// CRC) to bus host `host_id`, at least limit_sec after the channel's
    /// previous Modbus exchange; on register 241 when transparent, else 124;
    /// the reply is awaited under 124. Code, then every reply payload byte
    /// (the answering host id, then the Modbus response without CRC).
    RawReply tgpio_set_modbus(ByteView modbus_t, int len_t, int host_id = TOOL_BOARD_ID, double limit_sec = 0.0,
                              bool is_transparent_transmission = false);
    RawReply tgpio_set_modbus(std::span<const int> modbus_t, int len_t, int host_id = TOOL_BOARD_ID,
                              double limit_sec = 0.0, bool is_transparent_transmission = false);
    /// Writes n registers of slave 8 from 2n value bytes (function 16).
    RawReply gripper_modbus_w16s(int addr, std::span<const int> value_bytes, int n);
    /// Reads n holding registers of slave 8 (function 3).
    RawReply gripper_modbus_r16s(int addr, int n);
    RawReply gripper_modbus_set_en(int value);
    RawReply gripper_modbus_set_mode(int value);
    RawReply gripper_modbus_set_zero();
    RawReply gripper_modbus_set_posspd(int speed);
    RawReply gripper_modbus_clean_err();
    RawReply gripper_modbus_set_pos(long long pulse);
    /// Position from a 9-element reply; otherwise value 0 and a code 0 becomes 4.
    RegisterReply gripper_modbus_get_pos();
    /// Error code from a 7-element reply; otherwise as gripper_modbus_get_pos.
    RegisterReply gripper_modbus_get_errcode();
    /// The linear track (slave 1 on host 11), spaced 1 ms apart.
    RawReply track_modbus_w16s(int addr, std::span<const int> value_bytes, int n);
    RawReply track_modbus_r16s(int addr, int n, int fcode = 3);

    // --- controller IO module ------------------------------------------------------------------
    ReplyList<std::uint16_t> cgpio_get_auxdigit();
    /// Volts (register value * 10 / 4095).
    ReplyList<double> cgpio_get_analog1();
    ReplyList<double> cgpio_get_analog2();
    /// ionum 0-15 (else std::invalid_argument).
    int cgpio_set_auxdigit(int ionum, bool value);
    /// Volts; sent as the integer part of volts / 10 * 4095.
    int cgpio_set_analog1(double volts);
    int cgpio_set_analog2(double volts);
    int cgpio_set_infun(int num, int fun);
    int cgpio_set_outfun(int num, int fun);
    /// Code 8 and no state when the request could not be written; a reply too
    /// short to decode gives code 4 (ERR_LENG).
    std::pair<int, CgpioState> cgpio_get_state();
    int cgpio_delay_set_digital(int ionum, bool on, double seconds);
    int tgpio_delay_set_digital(int ionum, bool on, double seconds);
    /// xyz: the first 3 values (millimetres); tol_r the tolerance radius.
    int cgpio_position_set_digital(int ionum, bool on, std::span<const double> xyz, double tol_r);
    int tgpio_position_set_digital(int ionum, bool on, std::span<const double> xyz, double tol_r);
    /// io_type 0 controller IO, 1 tool IO.
    int config_io_stop_reset(int io_type, bool on);
    int cgpio_position_set_analog(int ionum, double volts, std::span<const double> xyz, double tol_r);

    // --- force-torque sensor and force/impedance control -------------------------------------------
    ReplyList<float> ft_sensor_get_data(bool is_new = true);
    int ft_sensor_enable(int on);
    int ft_sensor_app_set(int code);
    RawReply ft_sensor_app_get();
    ReplyList<float> ft_sensor_iden_load();
    int ft_sensor_cali_load(std::span<const double> values);
    int ft_sensor_set_zero();
    /// c_axis: the first 6 flags; M, K, B: the first 6 values each.
    int set_impedance(int coord, std::span<const int> c_axis, std::span<const double> m, std::span<const double> k,
                      std::span<const double> b);
    int set_force_control_pid(std::span<const double> kp, std::span<const double> ki, std::span<const double> kd,
                              std::span<const double> xe_limit);
    int config_force_control(int coord, std::span<const int> c_axis, std::span<const double> f_ref,
                             std::span<const double> limits);
    int set_impedance_mbk(std::span<const double> m, std::span<const double> k, std::span<const double> b);
    int set_impedance_config(int coord, std::span<const int> c_axis);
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
