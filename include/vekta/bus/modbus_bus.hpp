#pragma once
// The tool-end Modbus channel: raw Modbus RTU exchanges with the devices on
// the tool-end bus (host 9) and the control box's RS-485 bus (host 11), the
// bus rate check before every device operation, and the second command
// connection on port 503 for transparent transmission. An operation family
// of the robot object.
//
// Device logic uses modbus_exchange(): the baud check and the exchange run
// under one per-host bus lock, so two threads driving devices at different
// rates cannot rewrite the bus rate under each other's requests.
//
// Result codes: 0 success; -1 not connected; -3 a baud change raised an
// error; 1-12 channel outcomes; 20 another host answered; 21 rate not in the
// table; 22 the rate could not be set; 23 the response is too short or does
// not answer the request.

#include "vekta/robot/base.hpp"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

namespace vekta {

/// Device types of the default-rate table.
namespace BaudDevice {
inline constexpr int GRIPPER = 1;       ///< The standard gripper (tool-end bus).
inline constexpr int GLIM_GRIPPER = 2;  ///< The Glim gripper (tool-end bus).
inline constexpr int ROBOTIQ = 3;       ///< The Robotiq gripper (tool-end bus).
inline constexpr int LINEAR_TRACK = 4;  ///< The linear track (control-box bus).
}  // namespace BaudDevice

/// Options of one device exchange (modbus_exchange).
struct ModbusExchangeOptions {
    int min_res_len = 0;     ///< response bytes required after the host id
    bool ignore_log = true;  ///< no "API -> getset_tgpio_modbus_data" line
    double limit_sec = 0;    ///< spacing from the previous Modbus exchange (the track uses 0.001)
};

/// The Modbus channel to the tool-end and control-box buses: an operation
/// family of the robot object that the device families build on. Result
/// codes as the notes at the top of this header say.
///
/// Threading: operations may be called from several threads. Each host has
/// a reentrant bus lock; modbus_exchange and the device operations hold it
/// across the rate check and their exchanges, so device traffic to one host
/// never interleaves (the raw getset_tgpio_modbus_data does not take it).
/// Every exchange is one transaction on the command channel (or the port-503
/// connection) and blocks up to the channel's get timeout; a rate change
/// also pauses while the board reboots. The default rates and the check
/// switch are atomics, safe to set from any thread.
class ModbusBus : virtual public Base {
public:
    /// Detaches the channel redirect, so a channel outliving the robot object falls back to its own form.
    ~ModbusBus() override;

    // --- baud rate ---------------------------------------------------------------------------
    /// Makes sure bus `host_id` runs at `baudrate`. With `check` on, the switch
    /// being off, a rate of 0 or less, or a cached rate that already matches
    /// return 0 without traffic. Otherwise reads the board's index and, when it
    /// differs, saves the new one, reboots the board (not on host 11), clears
    /// the bus error the reboot raises and restores the arm's state, then
    /// reads the index again. 0, 21, 22 or -3.
    int checkset_modbus_baud(int baudrate, bool check = true, int host_id = VCONF::TGPIO_HOST_ID);
    /// (outcome, the board's baud index); a valid index refreshes the host's cache.
    std::pair<int, int> get_modbus_baudrate_inx(int host_id = VCONF::TGPIO_HOST_ID);
    /// Sets the tool-end rate, bypassing the cache and the switch.
    int set_tgpio_modbus_baudrate(int baud);
    /// (outcome of the index read, the cached tool-end rate or -1).
    std::pair<int, int> get_tgpio_modbus_baudrate();
    /// Tool-end Modbus timeout in milliseconds; `is_tt` overrides the flag.
    int set_tgpio_modbus_timeout(int timeout, bool is_transparent_transmission = false,
                                 std::optional<bool> is_tt = std::nullopt);

    // --- raw exchange ------------------------------------------------------------------------
    /// Sends `datas` (a Modbus RTU request without CRC, bytes 0-255, at least
    /// slave id and function) to bus `host_id`; (code, the response from the
    /// slave id on, without CRC). Transparent transmission (`is_tt` overrides
    /// the flag) may use the port-503 connection, opened on demand. Without
    /// transparent transmission a response that does not answer the request
    /// (slave, function, size) gives 23 and no bytes.
    std::pair<int, Bytes> getset_tgpio_modbus_data(std::span<const int> datas, int min_res_len = 0,
                                                   bool ignore_log = false, int host_id = VCONF::TGPIO_HOST_ID,
                                                   bool is_transparent_transmission = false, bool use_503_port = false,
                                                   std::optional<bool> is_tt = std::nullopt);
    /// Judges a pass-through reply list (code, host id, response...).
    int check_modbus_code(const RawReply& ret, int length = 2, bool only_check_code = false,
                          int host_id = VCONF::TGPIO_HOST_ID);

    // --- default rates and the check switch -----------------------------------------------------
    /// Turns the rate check before device operations on or off (overriding
    /// the session option). @return 0.
    int set_baud_checkset_enable(bool enable);
    /// Device type 1-4 (BaudDevice); 0, or -3 for another type.
    int set_checkset_default_baud(int type, int baud);
    /// (0, rate), or (-3, 0) for another type.
    std::pair<int, int> get_checkset_default_baud(int type);

    // --- port 503 ------------------------------------------------------------------------------
    /// Opens the second command connection; 0, or -1 when it cannot be opened.
    int connect_503();

    // --- for device logic -------------------------------------------------------------------------
    /// The bus lock of a host: hold it across a device operation's baud check
    /// and exchanges. Reentrant.
    std::unique_lock<std::recursive_mutex> bus_lock(int host_id);
    /// Under the host's bus lock: the baud check at `baud` (skipped when 0),
    /// then one checked exchange on the main channel. (code, response).
    std::pair<int, Bytes> modbus_exchange(int host_id, int baud, ByteView request,
                                          const ModbusExchangeOptions& options = {});
    /// The default rate of a device type (BaudDevice), -1 for another type.
    int default_baud(int type) const;

    /// Routes `channel`'s set_modbus_baudrate to the checked setting (the
    /// session does this at connect when rewrite_modbus_baudrate_method is on).
    void redirect_channel_baud(VobusCmd& channel);

protected:
    /// @cond INTERNAL
    ModbusBus();
    /// @endcond

private:
    struct RedirectTarget;
    bool is_bus_error(int host_id, int error_code) const;
    int current_error_code() const;
    /// The host's error code is its bus error, after a refresh when it was not.
    bool bus_error_after_refresh(int host_id);
    int cached_baud(int host_id) const;
    void store_baud(int host_id, int baud);
    bool checkset_enabled() const;
    /// One pass-through exchange and its checks; the response on success.
    std::pair<int, Bytes> exchange(const std::shared_ptr<VobusCmd>& ch, ByteView request, int min_res_len, int host_id,
                                   double limit_sec, bool transparent);
    /// The index write, reboot and error clean-up of a baud change; -3 on an error.
    int change_baud_index(const std::shared_ptr<VobusCmd>& ch, int index, int host_id);

    std::mutex locks_m_;
    std::map<int, std::unique_ptr<std::recursive_mutex>> bus_locks_;
    std::atomic<int> checkset_switch_{-1};             // -1: the session option
    std::array<std::atomic<int>, 4> default_bauds_{};  // 0: the session option
    std::shared_ptr<RedirectTarget> redirect_target_;
};

}  // namespace vekta
