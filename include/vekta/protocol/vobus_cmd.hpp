#pragma once
// The command channel: every request is one transaction (a request frame
// naming a register, then one reply frame), serialised by the channel lock.
// Framings (TCP, serial) provide send_vobus / send_pend / check_vobus_prot;
// the generic helpers and the commands are built on those three.

#include "vekta/config/vconf.hpp"
#include "vekta/protocol/arm_commands.hpp"
#include "vekta/protocol/bus_commands.hpp"
#include "vekta/protocol/reply.hpp"
#include "vekta/utils/bytes.hpp"

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>

namespace vekta {

/// Monotonic clock in seconds (declared again, with its note, below).
double monotonic_seconds();

/// The command channel to the controller: request/reply transactions over
/// one framing (TCP or serial), the generic payload helpers every command is
/// built on, and the session and servo register commands. The arm commands
/// (VobusArmCommands) and the pass-through commands (VobusBusCommands) are
/// operations of every channel.
///
/// Results: each command returns the transaction code, alone or at the head
/// of a reply list (`VCONF::VobusState`: 0 success; 1 the controller holds an
/// error and 2 a warning, both with decoded values; 3 no reply within the
/// timeout; 4 wrong length; 6 wrong protocol id; 7 wrong register; 8 the
/// request could not be written; 10 refused). Replies to earlier requests
/// (a stale transaction number) are skipped, never returned. A read whose
/// request could not be written gives code 8 and, for most helpers, 8s as
/// values (each helper says how many).
///
/// Threading: every operation may be called from any thread. A transaction
/// holds the channel's (reentrant) lock from writing the request until its
/// reply is taken, so exchanges from several threads are serialised; a call
/// blocks while another transaction runs and then up to its own timeout
/// (the set timeout for writes, the get timeout for reads, 2 s each by
/// default, or the command's own). The timeouts, the debug flag and the
/// state flags are atomics, safe to read and set from any thread.
class VobusCmd : public VobusArmCommands, public VobusBusCommands {
public:
    virtual ~VobusCmd() = default;
    VobusCmd(const VobusCmd&) = delete;             ///< Not copyable: one channel per port.
    VobusCmd& operator=(const VobusCmd&) = delete;  ///< Not copyable.

    // --- framing ---------------------------------------------------------------
    /// Builds and writes one request; 0 on success, -1 when the write failed.
    virtual int send_vobus(std::uint8_t reg, ByteView payload) = 0;
    /// Waits for the reply to the last request: code, then n payload bytes
    /// (all of them when n is -1).
    virtual RawReply send_pend(std::uint8_t reg, int n, double timeout) = 0;
    /// Checks one reply item against the last request; 0 or a VobusState code.
    virtual int check_vobus_prot(ByteView item, std::uint8_t reg) = 0;
    /// Protocol id written into requests and expected in replies (TCP: 2, or
    /// 3 on newer firmware; the serial framing ignores it). Takes the
    /// transaction lock, so it never changes in the middle of an exchange.
    /// @return 0.
    virtual int set_prot_flag(int prot_flag) = 0;
    /// The protocol id in use.
    virtual int get_prot_flag() const = 0;

    // --- channel state -----------------------------------------------------------

    /// Sets both timeouts to `timeout` seconds; a value of 0 or less changes
    /// nothing. @return the timeouts now in force.
    ChannelTimeouts set_timeout(double timeout);
    /// First value: set timeout, second: get timeout; one value sets both.
    /// Values of 0 or less are ignored. @return the timeouts now in force.
    ChannelTimeouts set_timeout(std::span<const double> timeouts);
    /// The set and get timeouts in seconds.
    ChannelTimeouts timeouts() const;
    /// When on, every frame written and every reply taken is printed in hex on standard output.
    void set_debug(bool debug) { debug_ = debug; }
    /// Whether frame dumps are on.
    bool debug() const { return debug_; }
    /// False until a reply arrives; then whether the latest reply's state byte says the arm is ready.
    bool state_is_ready() const { return state_is_ready_; }
    /// Whether the latest reply (or the session, from reports) flagged an error or warning.
    bool has_err_warn() const { return has_err_warn_; }
    /// Set by the session from the report stream (on every frame: a plain
    /// store, since the flag orders nothing else).
    void set_has_err_warn(bool v) { has_err_warn_.store(v, std::memory_order_relaxed); }
    /// Monotonic seconds of the latest reply item taken from the port.
    double last_comm_time() const { return last_comm_time_; }
    /// Monotonic seconds of the end of the latest tool-end Modbus exchange (spaces Modbus requests).
    double last_modbus_comm_time() const { return last_modbus_comm_time_; }
    /// Records a Modbus exchange made outside this channel's pass-through command (monotonic seconds).
    void set_last_modbus_comm_time(double t) { last_modbus_comm_time_ = t; }

    /// Baud rates by the index that tool-end devices store.
    static constexpr const auto& BAUDRATES = VCONF::BAUDRATES;

    // --- generic helpers (each holds the lock for its whole transaction) -----------
    // `reg` is the register (command) number, `VCONF::VobusReg`. Singles
    // travel little-endian, 16-bit values big-endian. Writes wait the set
    // timeout, reads the get timeout, unless a timeout (seconds) is given.

    /// Sends the bytes `data`; expects no reply payload. @return the code (8: write failed).
    int set_nu8(std::uint8_t reg, ByteView data, std::optional<double> timeout = std::nullopt);
    /// As above from byte values. @throws std::invalid_argument a value outside 0-255.
    int set_nu8(std::uint8_t reg, std::initializer_list<int> data, std::optional<double> timeout = std::nullopt);
    /// Sends `data` and returns the code and `n_get` reply bytes (set timeout);
    /// a failed write gives code 8 and no bytes.
    ReplyList<std::uint8_t> getset_nu8(std::uint8_t reg, ByteView data, int n_get);
    /// Code and `n` reply bytes (all of them when n is -1); a failed write gives n 8s.
    ReplyList<std::uint8_t> get_nu8(std::uint8_t reg, int n);
    /// Sends the values as big-endian 16-bit words (each value's low 16 bits). @return the code.
    int set_nu16(std::uint8_t reg, std::span<const int> values);
    /// Code and `n` big-endian 16-bit reply values; a failed write gives 2n 8s.
    ReplyList<std::uint16_t> get_nu16(std::uint8_t reg, int n);
    /// Sends the values as singles. @return the code.
    int set_nfp32(std::uint8_t reg, std::span<const double> values);
    /// Sends the values as singles followed by `extra`; code and `rx_len` reply
    /// bytes; a failed write gives code 8 and no bytes.
    ReplyList<std::uint8_t> set_nfp32_with_bytes(std::uint8_t reg, std::span<const double> values, ByteView extra,
                                                 int rx_len = 0, std::optional<double> timeout = std::nullopt);
    /// Sends the values as little-endian signed 32-bit integers. @return the code.
    int set_nint32(std::uint8_t reg, std::span<const int> values);
    /// Code and `n` single reply values; a failed write gives 4n 8s.
    ReplyList<float> get_nfp32(std::uint8_t reg, int n, std::optional<double> timeout = std::nullopt);
    /// Sends `data`; code and `n_get` single reply values; a failed write gives code 8 and no values.
    ReplyList<float> get_nfp32_with_datas(std::uint8_t reg, ByteView data, int n_get,
                                          std::optional<double> timeout = std::nullopt);
    /// Sends the values as singles; code and `rxn` single reply values (get
    /// timeout); a failed write gives rxn 8s.
    ReplyList<float> swop_nfp32(std::uint8_t reg, std::span<const double> values, int rxn);
    /// Sends the values as singles; code and one reply byte (get timeout); a failed write gives (8, 8).
    ReplyList<std::uint8_t> is_nfp32(std::uint8_t reg, std::span<const double> values);

    // --- commands of the session and the servo registers ---------------------------------
    // `axis` is a joint 1-7, or 8 for all joints where the controller allows it.

    /// Code and the 40 bytes of the controller's version text (register 1).
    ReplyList<std::uint8_t> get_version() { return get_nu8(VCONF::VobusReg::GET_VERSION, 40); }
    /// Code and the 40 bytes of the robot serial number text (register 2).
    ReplyList<std::uint8_t> get_robot_sn() { return get_nu8(VCONF::VobusReg::GET_ROBOT_SN, 40); }
    /// Enables or disables the motor of `axis` (register 11); waits up to the
    /// set timeout, but never less than 2 s.
    /// @return the code. @throws std::invalid_argument axis outside 0-255.
    int motion_en(int axis, bool enable);
    /// Sets the controller state byte (register 12; 0 makes a stopped arm ready, 3 pauses, 4 stops).
    /// @return the code.
    int set_state(int value) { return set_nu8(VCONF::VobusReg::SET_STATE, {value}); }
    /// Code and the controller state byte (register 13): 1 moving, 2 sleeping, 3 paused, 4 stopping.
    ReplyList<std::uint8_t> get_state() { return get_nu8(VCONF::VobusReg::GET_STATE, 1); }
    /// Code and the number of commands in the controller's queue (register 14).
    ReplyList<std::uint16_t> get_cmdnum() { return get_nu16(VCONF::VobusReg::GET_CMDNUM, 1); }
    /// Code, then the controller's error code and warning code bytes (register 15).
    ReplyList<std::uint8_t> get_err_code() { return get_nu8(VCONF::VobusReg::GET_ERROR, 2); }
    /// Clears the controller's error (register 16). @return the code.
    int clean_err() { return set_nu8(VCONF::VobusReg::CLEAN_ERR, ByteView{}); }
    /// Clears the controller's warning (register 17). @return the code.
    int clean_war() { return set_nu8(VCONF::VobusReg::CLEAN_WAR, ByteView{}); }
    /// Engages (`enable`) or releases the brake of `axis` (register 18). @return the code.
    int set_brake(int axis, bool enable) { return set_nu8(VCONF::VobusReg::SET_BRAKE, {axis, enable ? 1 : 0}); }
    /// Controller mode 0-7 (register 19); `detection_param` is sent as a second
    /// byte when 0 or more. @return the code.
    int set_mode(int mode, int detection_param = -1);

    // Servo registers; a failed write gives eight 8s (the value slot holds 8).

    /// Writes a 16-bit servo register of `axis` at `addr` (0-65535), the value sent as a single.
    ReplyList<std::int32_t> servo_addr_w16(int axis, int addr, double value);
    /// Reads a 16-bit servo register: code and the value (4 reply bytes, big-endian signed).
    ReplyList<std::int32_t> servo_addr_r16(int axis, int addr);
    /// Writes a 32-bit servo register; as servo_addr_w16.
    ReplyList<std::int32_t> servo_addr_w32(int axis, int addr, double value);
    /// Reads a 32-bit servo register; as servo_addr_r16.
    ReplyList<std::int32_t> servo_addr_r32(int axis, int addr);
    /// Takes the current position of `axis` as its zero (register 105). @return the code.
    int servo_set_zero(int axis) { return set_nu8(VCONF::VobusReg::SERVO_ZERO, {axis}); }
    /// Code and 16 bytes of servo debug messages (register 106).
    ReplyList<std::uint8_t> servo_get_dbmsg() { return get_nu8(VCONF::VobusReg::SERVO_DBMSG, 16); }
    /// Register read that works while the servo is in error.
    ReplyList<std::int32_t> servo_error_addr_r32(int axis, int addr);

    /// Takes the transaction lock (reentrant: composite commands hold it once
    /// around several transactions).
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(lock_); }

protected:
    /// @cond INTERNAL
    // Implementation hooks for the framings; callers never use them.
    VobusCmd() = default;
    friend class VobusBusCommands;  // its composite commands use transact()

    /// Writes the request and waits for the reply under the lock; empty when
    /// the write failed.
    std::optional<RawReply> transact(std::uint8_t reg, ByteView payload, int n, double timeout);
    /// Debug frame dump on standard output.
    void debug_print(std::string_view label, ByteView data) const;
    void note_reply_state(std::uint8_t state_byte) { state_is_ready_ = (state_byte & 0x10) == 0; }
    /// Step 5-6 of the reply check: state bits, then the caller's size check.
    int check_state_bits(std::uint8_t state_byte);
    void touch_comm_time();
    void touch_reply_time() { last_comm_time_ = monotonic_seconds(); }
    /// @endcond

private:
    ReplyList<std::int32_t> servo_write(std::uint8_t reg, int axis, int addr, double value);
    ReplyList<std::int32_t> servo_read(std::uint8_t reg, int axis, int addr);

    std::recursive_mutex lock_;
    std::atomic<double> set_timeout_{VCONF::VobusConf::SET_TIMEOUT / 1000.0};
    std::atomic<double> get_timeout_{VCONF::VobusConf::GET_TIMEOUT / 1000.0};
    std::atomic<bool> debug_{false};
    std::atomic<bool> state_is_ready_{false};
    std::atomic<bool> has_err_warn_{false};
    std::atomic<double> last_comm_time_;
    std::atomic<double> last_modbus_comm_time_;
};

/// Monotonic clock in seconds (the time base of every "last ... time").
double monotonic_seconds();

/// Checks that every value is a byte (0-255); throws std::invalid_argument.
Bytes to_bytes_checked(std::initializer_list<int> values);
/// Checks that every value is a byte (0-255); throws std::invalid_argument.
Bytes to_bytes_checked(std::span<const int> values);

}  // namespace vekta
