#pragma once
// The linear track: a motorised rail that carries the arm, a Modbus RTU
// slave (id 1) on the control box's RS-485 bus, which the controller reaches
// as host 11. Every exchange goes through the controller's Modbus
// pass-through at least 1 ms after the previous one, after the bus rate
// check for host 11 (default_linear_track_baud, 2000000 unless changed with
// set_checkset_default_baud type 4). Every operation but
// set_linear_track_default_parmas starts with that check and returns its
// code at once, having sent nothing to the track, when it is not 0. An
// operation family of the robot object.
//
// Units: positions in millimetres (the track counts 2000 per mm), speeds in
// mm/s (6.667 counts per mm/s).
//
// Results: 0; NOT_CONNECTED (-1); the baud-check codes (21, 22, -3) and the
// reply checks (20 another host answered, 23 a short reply) of the bus; the
// channel's transaction codes (1-12, a controller error other than the
// bus fault 111 counts as success); LINEAR_TRACK_HAS_FAULT (80) when the
// track reports an error, LINEAR_TRACK_SCI_IS_LOW (81), LINEAR_TRACK_NOT_INIT
// (82) before the track went back to origin once, WAIT_FINISH_TIMEOUT (100)
// when a wait runs out, is interrupted or loses the connection, CHECK_FAILED
// (101) after more than ten failed reads in a row while waiting.
//
// On a simulation robot every operation returns 0 without bus traffic (the
// readers with the cached record). Argument errors are std::invalid_argument,
// raised before anything is sent. Operations may be called from several
// threads; each exchange holds the host's bus lock, waits do not.

#include "vekta/robot/base.hpp"

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vekta {

/// The track's state as last read (linear_track_status).
struct LinearTrackStatus {
    int pos = 0;                      ///< millimetres, rounded to the nearest (halves to even)
    int status = 0;                   ///< bit 0: in motion, bit 1: stopped
    int error = 0;                    ///< the track's error code, 0 none
    int is_enabled = 0;               ///< 0 or 1
    int on_zero = 0;                  ///< 1 once the track went back to origin
    int sci = 1;                      ///< the input signal
    std::array<int, 2> sco = {0, 0};  ///< output signals 0 and 1
    /// Field-wise equality.
    bool operator==(const LinearTrackStatus&) const = default;
};

/// The register window of get_linear_track_registers: addr 2592 with at
/// least 2 registers, or 2594-2599 with at least 1.
struct LinearTrackWindow {
    int addr = 0x0A20;            ///< First register; default 0x0A20 (2592), the position.
    int number_of_registers = 8;  ///< Registers to read; default 8 (the whole status block).
};

/// Named options of Track::set_linear_track_back_origin.
struct LinearTrackOriginOptions {
    bool auto_enable = true;  ///< enable the track after going back to origin
    double timeout = 10;      ///< seconds; not a positive number: 10
};

/// Named options of Track::set_linear_track_pos.
struct LinearTrackMoveOptions {
    bool auto_enable = true;  ///< enable the track first when it is not enabled
};

/// Messages of the linear track's argument errors.
namespace LinearTrackArgText {
/// A register window that get_linear_track_registers does not read.
inline constexpr const char* WINDOW =
    "parameters error, only support (addr == 0x0A20 and number_of_registers >= 2) or (0x0A22 <= addr <= 0x0A27 "
    "and number_of_registers >= 1)";
/// A serial number shorter than 14 characters.
inline constexpr const char* SN_LENGTH = "The length of SN is wrong";
}  // namespace LinearTrackArgText

class ModbusBus;

/// The linear track: an operation family of the robot object over the
/// shared session. Units, result codes and argument errors as the notes at
/// the top of this header say.
///
/// Threading: operations may be called from several threads; each exchange
/// holds the control-box bus lock, waits (at most their timeout, polling
/// every 0.1 s, ending early on disconnect or an interrupt request) block
/// only their caller. The cached record is guarded by its own mutex and is
/// safe to read from any thread.
class Track : virtual public Base {
public:
    // --- cached state ----------------------------------------------------------------------
    /// A copy of the track's state as last read.
    LinearTrackStatus linear_track_status() const;
    /// The track's error code as last read (0 none).
    int linear_track_error_code() const;
    /// Overwrites the cached error code.
    void set_linear_track_error_code(int error);

    // --- registers ---------------------------------------------------------------------------
    /// Reads the window and updates the registers in it in the cached record;
    /// (code, the cached record). std::invalid_argument for another window.
    std::pair<int, LinearTrackStatus> get_linear_track_registers(const LinearTrackWindow& window = {});
    // Each reads its register(s), updates the cache and returns (code, the
    // cached field); on a failed read the field keeps its last value.

    /// (code, position in mm).
    std::pair<int, int> get_linear_track_pos();
    /// (code, status bits: bit 0 in motion, bit 1 stopped).
    std::pair<int, int> get_linear_track_status();
    /// (code, the track's error code, 0 none).
    std::pair<int, int> get_linear_track_error();
    /// (code, 1 enabled or 0).
    std::pair<int, int> get_linear_track_is_enabled();
    /// (code, 1 once the track went back to origin).
    std::pair<int, int> get_linear_track_on_zero();
    /// (code, the input signal).
    std::pair<int, int> get_linear_track_sci();
    /// (code, output signals 0 and 1).
    std::pair<int, std::array<int, 2>> get_linear_track_sco();

    // --- motion --------------------------------------------------------------------------------
    /// Enables (or disables) the drive; LINEAR_TRACK_HAS_FAULT when the track
    /// reports an error afterwards.
    int set_linear_track_enable(bool enable);
    /// Sends the track back to origin; with `wait` waits (at most
    /// options.timeout seconds, polling every 0.1 s) until it is there. With
    /// auto_enable the track is enabled afterwards; the result is the origin's
    /// when that failed, else the enable's.
    int set_linear_track_back_origin(bool wait = true, const LinearTrackOriginOptions& options = {});
    /// Moves to `pos` (mm), first setting `speed` (mm/s) when given and
    /// different from the last one set. LINEAR_TRACK_NOT_INIT, without
    /// moving, when the track has not gone back to origin. With `wait` waits
    /// up to `timeout` seconds (absent or not positive: 100) until the motion
    /// ends. std::invalid_argument for a position or speed that is not finite
    /// or out of the track's range.
    int set_linear_track_pos(double pos, std::optional<double> speed = std::nullopt, bool wait = true,
                             std::optional<double> timeout = 100, const LinearTrackMoveOptions& options = {});
    /// mm/s; std::invalid_argument for a speed that is not finite or out of range.
    int set_linear_track_speed(double speed);
    /// Stops the track, then reads its status and error into the cache. @return the stop's code.
    int set_linear_track_stop();
    /// Clears the track's error; LINEAR_TRACK_HAS_FAULT when it still reports
    /// one afterwards (even when the clear command itself failed), else the
    /// clear command's code.
    int clean_linear_track_error();

    // --- identity and set-up ---------------------------------------------------------------------
    /// (last failing code, "major.minor.revision" with "*" for a failed part).
    std::pair<int, std::string> get_linear_track_version();
    /// (last read's code, 14 characters; "*" for one that is not a letter or digit).
    std::pair<int, std::string> get_linear_track_sn();
    /// 14 characters (fewer: std::invalid_argument "The length of SN is wrong";
    /// more: nothing is written and the result is 0).
    int set_linear_track_sn(const std::string& sn);
    /// Writes the drive's default parameters (twelve groups); the first
    /// failing code, all groups written regardless.
    int set_linear_track_default_parmas();

protected:
    /// @cond INTERNAL
    Track() : Base(DeferInit{}) {}
    /// @endcond

private:
    ModbusBus* bus();
    int baud_check();
    /// The guards and the bus rate check an operation starts with: the code
    /// to return at once, or nothing to go on.
    std::optional<int> begin_operation();
    /// Reads `n` registers from `addr`; (code, the register bytes).
    std::pair<int, Bytes> read_registers(int addr, int n);
    /// Writes 16-bit values from `addr` (function 16); `baud` 0 skips the rate check.
    int write_registers(int addr, const std::vector<int>& values, bool baud = true);
    int write_single(int addr, int value);
    /// Reads a window and decodes it into the cache; the read's code.
    int read_window(int addr, int n);
    /// The stop wait (origin false) or the origin wait.
    int wait_track(bool origin, std::optional<double> timeout);
    void set_session_enabled(bool on);
    template <class T, class F>
    std::pair<int, T> single(int addr, int n, F field);

    mutable std::mutex status_m_;
    LinearTrackStatus status_;
};

}  // namespace vekta
