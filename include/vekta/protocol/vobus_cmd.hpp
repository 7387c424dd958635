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

double monotonic_seconds();

/// The arm commands (VobusArmCommands) and the pass-through commands
/// (VobusBusCommands) are operations of every channel.
class VobusCmd : public VobusArmCommands, public VobusBusCommands {
public:
    virtual ~VobusCmd() = default;
    VobusCmd(const VobusCmd&) = delete;
    VobusCmd& operator=(const VobusCmd&) = delete;

    // --- framing ---------------------------------------------------------------
    /// Builds and writes one request; 0 on success, -1 when the write failed.
    virtual int send_vobus(std::uint8_t reg, ByteView payload) = 0;
    /// Waits for the reply to the last request: code, then n payload bytes
    /// (all of them when n is -1).
    virtual RawReply send_pend(std::uint8_t reg, int n, double timeout) = 0;
    /// Checks one reply item against the last request; 0 or a VobusState code.
    virtual int check_vobus_prot(ByteView item, std::uint8_t reg) = 0;
    virtual int set_prot_flag(int prot_flag) = 0;
    virtual int get_prot_flag() const = 0;

    // --- channel state -----------------------------------------------------------
    ChannelTimeouts set_timeout(double timeout);
    /// First value: set timeout, second: get timeout; one value sets both.
    ChannelTimeouts set_timeout(std::span<const double> timeouts);
    ChannelTimeouts timeouts() const;
    void set_debug(bool debug) { debug_ = debug; }
    bool debug() const { return debug_; }
    bool state_is_ready() const { return state_is_ready_; }
    bool has_err_warn() const { return has_err_warn_; }
    void set_has_err_warn(bool v) { has_err_warn_ = v; }
    /// Monotonic seconds of the latest reply item taken from the port.
    double last_comm_time() const { return last_comm_time_; }
    double last_modbus_comm_time() const { return last_modbus_comm_time_; }
    void set_last_modbus_comm_time(double t) { last_modbus_comm_time_ = t; }

    /// Baud rates by the index that tool-end devices store.
    static constexpr const auto& BAUDRATES = VCONF::BAUDRATES;

    // --- generic helpers (each holds the lock for its whole transaction) -----------
    int set_nu8(std::uint8_t reg, ByteView data, std::optional<double> timeout = std::nullopt);
    int set_nu8(std::uint8_t reg, std::initializer_list<int> data, std::optional<double> timeout = std::nullopt);
    ReplyList<std::uint8_t> getset_nu8(std::uint8_t reg, ByteView data, int n_get);
    ReplyList<std::uint8_t> get_nu8(std::uint8_t reg, int n);
    int set_nu16(std::uint8_t reg, std::span<const int> values);
    ReplyList<std::uint16_t> get_nu16(std::uint8_t reg, int n);
    int set_nfp32(std::uint8_t reg, std::span<const double> values);
    ReplyList<std::uint8_t> set_nfp32_with_bytes(std::uint8_t reg, std::span<const double> values, ByteView extra,
                                                 int rx_len = 0, std::optional<double> timeout = std::nullopt);
    int set_nint32(std::uint8_t reg, std::span<const int> values);
    ReplyList<float> get_nfp32(std::uint8_t reg, int n, std::optional<double> timeout = std::nullopt);
    ReplyList<float> get_nfp32_with_datas(std::uint8_t reg, ByteView data, int n_get,
                                          std::optional<double> timeout = std::nullopt);
    ReplyList<float> swop_nfp32(std::uint8_t reg, std::span<const double> values, int rxn);
    ReplyList<std::uint8_t> is_nfp32(std::uint8_t reg, std::span<const double> values);

    // --- commands of the session and the servo registers ---------------------------------
    ReplyList<std::uint8_t> get_version() { return get_nu8(VCONF::VobusReg::GET_VERSION, 40); }
    ReplyList<std::uint8_t> get_robot_sn() { return get_nu8(VCONF::VobusReg::GET_ROBOT_SN, 40); }
    int motion_en(int axis, bool enable);
    int set_state(int value) { return set_nu8(VCONF::VobusReg::SET_STATE, {value}); }
    ReplyList<std::uint8_t> get_state() { return get_nu8(VCONF::VobusReg::GET_STATE, 1); }
    ReplyList<std::uint16_t> get_cmdnum() { return get_nu16(VCONF::VobusReg::GET_CMDNUM, 1); }
    ReplyList<std::uint8_t> get_err_code() { return get_nu8(VCONF::VobusReg::GET_ERROR, 2); }
    int clean_err() { return set_nu8(VCONF::VobusReg::CLEAN_ERR, ByteView{}); }
    int clean_war() { return set_nu8(VCONF::VobusReg::CLEAN_WAR, ByteView{}); }
    int set_brake(int axis, bool enable) { return set_nu8(VCONF::VobusReg::SET_BRAKE, {axis, enable ? 1 : 0}); }
    int set_mode(int mode, int detection_param = -1);

    /// Servo registers; a failed write gives eight 8s (the value slot holds 8).
    ReplyList<std::int32_t> servo_addr_w16(int axis, int addr, double value);
    ReplyList<std::int32_t> servo_addr_r16(int axis, int addr);
    ReplyList<std::int32_t> servo_addr_w32(int axis, int addr, double value);
    ReplyList<std::int32_t> servo_addr_r32(int axis, int addr);
    int servo_set_zero(int axis) { return set_nu8(VCONF::VobusReg::SERVO_ZERO, {axis}); }
    ReplyList<std::uint8_t> servo_get_dbmsg() { return get_nu8(VCONF::VobusReg::SERVO_DBMSG, 16); }
    /// Register read that works while the servo is in error.
    ReplyList<std::int32_t> servo_error_addr_r32(int axis, int addr);

    /// Takes the transaction lock (reentrant: composite commands hold it once
    /// around several transactions).
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(lock_); }

protected:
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
Bytes to_bytes_checked(std::span<const int> values);

}  // namespace vekta
