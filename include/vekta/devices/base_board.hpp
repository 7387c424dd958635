#pragma once
// The small boards behind the controller's tool-bus register pass-through:
// the arm's base board (board id 10, the default) and the tool-end board
// (id 9). Firmware version, serial number, the inertial sensor's
// acceleration and the tilt computed from it, and per-joint identification
// data stored in the board. An operation family of the robot object.
//
// Results are the pass-through commands' transaction codes (0, or 1-12) or
// NOT_CONNECTED (-1); no operation raises for controller trouble. A board id
// outside 0-255, identification data of more than 7 joints or 6 values per
// joint, and values that are not finite are std::invalid_argument, raised
// before anything is sent.

#include "vekta/robot/base.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vekta {

/// Identification data: per joint (up to 7) up to 6 values.
using IdenData = std::vector<std::vector<double>>;

/// The base board and tool-end board operations: an operation family of the
/// robot object over the shared session. Results and argument errors as the
/// notes at the top of this header say.
///
/// Threading: operations may be called from several threads; each register
/// access is one transaction on the command channel, and the multi-register
/// operations (serial number, identification data) pause between accesses
/// on the calling thread (100 ms; 10 ms between identification reads), so
/// other threads' commands may run between them. The pauses end early when
/// the session disconnects.
class BaseBoard : virtual public Base {
public:
    static constexpr int BASE_BOARD_ID = 10;  ///< Board id of the arm's base board.
    static constexpr int SN_LENGTH = 14;      ///< Characters of a board serial number.

    /// (code, "major.minor.revision"); a part whose read failed is "*" and
    /// the code is that of the last failed read.
    std::pair<int, std::string> get_base_board_version(int board_id = BASE_BOARD_ID);
    /// (code, tilt in degrees: 90 minus the elevation of the acceleration
    /// vector); 0 when a read failed or a component is 0.
    std::pair<int, double> get_current_angle(int board_id = BASE_BOARD_ID);
    /// (code, [ax, ay, az]); [1, 1, 1] when a read failed. On the tool-end
    /// board (9) the sensor is switched on before and off after the reading.
    std::pair<int, std::array<double, 3>> get_imu_data(int board_id = BASE_BOARD_ID);
    /// Writes a 14-character serial number, two characters per register,
    /// 100 ms apart; any other length writes nothing and returns 0.
    int write_sn(const std::string& sn = "", int servo_id = BASE_BOARD_ID);
    /// (code, the 14 characters); (code, "") when a read failed.
    std::pair<int, std::string> get_sn(int servo_id = BASE_BOARD_ID);
    /// Writes value j of joint i for every given value, 100 ms apart; 1 when
    /// nothing is given, else the last code (the first failing one ends it).
    int write_iden_to_base(const std::optional<IdenData>& idens, int servo_id = BASE_BOARD_ID);
    /// (0, 7 lists of 6 values), or (code, nothing) at the first failed read.
    std::pair<int, std::optional<IdenData>> read_iden_from_base(int servo_id = BASE_BOARD_ID);

protected:
    /// @cond INTERNAL
    BaseBoard() : Base(DeferInit{}) {}
    /// @endcond
};

}  // namespace vekta
