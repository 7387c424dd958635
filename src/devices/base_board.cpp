// Base board and tool-end board: version, serial number, inertial sensor and
// identification data, all through the board register pass-through.

#include "vekta/devices/base_board.hpp"

#include "vekta/utils/log.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace vekta {

namespace {

// Board registers.
constexpr int kVersionRegs[] = {0x0801, 0x0802, 0x0803};  // major, minor, revision
constexpr int kImuSwitch = 0x0606;
constexpr int kSnRead = 0x0900;
// The write bank sits 0x1000 above the read bank, the same distance that kWriteFlag adds for
// identification data. write_sn and get_sn step through seven registers from these two bases.
constexpr int kSnWrite = 0x1900;
constexpr int kAccelRegs[] = {0x0C00, 0x0C02, 0x0C04};  // x, y, z
constexpr int kIdenBase = 0x0D00;
// Six values at two 16-bit registers apiece make 12 registers per joint, so this stride has to
// change together with kIdenValues and kIdenValueStride.
constexpr int kIdenJointStride = 12;
constexpr int kIdenValueStride = 2;
constexpr int kWriteFlag = 0x1000;
constexpr int kIdenJoints = 7;
constexpr int kIdenValues = 6;
// Two characters share a register, so seven registers hold a serial number of 14 characters.
constexpr int kSnRegisters = 7;
constexpr int kToolBoard = VCONF::TGPIO_HOST_ID;

constexpr double kWritePause = 0.1;
constexpr double kSnReadPause = 0.1;
constexpr double kIdenReadPause = 0.01;

// Joint 2, value 3 gives 0x0D00 + 24 + 6 = 0x0D1E. The highest address in use, joint 6 and value
// 5, is 0x0D52, so the 0x1000 bit is still clear and the write path can set it with a plain OR.
int iden_register(int joint, int value) { return kIdenBase + kIdenJointStride * joint + kIdenValueStride * value; }

// Both ends are accepted. The public methods call this before they look at the connection, so a
// bad id throws even when the arm is offline.
void check_board(int id) {
    if (id < 0 || id > 255) throw std::invalid_argument("The board id must be in 0-255.");
}

// The four reply bytes as a big-endian single.
double as_float(std::int64_t word) { return std::bit_cast<float>(static_cast<std::uint32_t>(word)); }

}  // namespace

// Reads the three parts one by one and keeps going after a failure. If major is 1, minor fails and
// revision is 4, the text is "1.*.4" and the code comes from the last part that could not be read.
std::pair<int, std::string> BaseBoard::get_base_board_version(int board_id) {
    check_board(board_id);
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    int code = 0;
    std::vector<std::string> parts;
    for (int reg : kVersionRegs) {
        // The command object is fetched again for every register, and a null one counts as
        // NOT_CONNECTED for that part.
        const auto cmd = arm_cmd();
        const auto r = cmd ? cmd->tgpio_addr_r16(reg, board_id) : RegisterReply{APIState::NOT_CONNECTED, {0}};
        if (r.code == 0 && !r.values.empty()) {
            parts.push_back(std::to_string(r.values[0]));
        } else {
            parts.emplace_back("*");
            code = r.code;
        }
    }
    return {code, fmt::format("{}", fmt::join(parts, "."))};
}

// Any result with a nonzero code carries (1, 1, 1) as filler, so callers have to test the code
// before using the vector.
std::pair<int, std::array<double, 3>> BaseBoard::get_imu_data(int board_id) {
    check_board(board_id);
    if (auto refused = vekta_is_connected()) return {*refused, {1, 1, 1}};
    const auto cmd = arm_cmd();
    if (!cmd) return {APIState::NOT_CONNECTED, {1, 1, 1}};
    // The tool board has its sensor switched on for the reads and off again after them; other
    // boards are read directly.
    if (board_id == kToolBoard) cmd->tgpio_addr_w16(kImuSwitch, 1, board_id);
    int code = 0;
    std::array<double, 3> acc{};
    for (std::size_t i = 0; i < acc.size(); ++i) {
        // BigUnsigned delivers the 32 bits as an unsigned integer, which as_float then
        // reinterprets bit for bit instead of converting numerically.
        const auto r = cmd->tgpio_addr_r32(kAccelRegs[i], board_id, Num32Layout::BigUnsigned);
        if (r.code != 0) {
            code = r.code;
            // Going on to the next axis, rather than returning, lets the switch-off write after
            // the loop still run.
            continue;
        }
        acc[i] = as_float(r.values.at(0));
    }
    if (board_id == kToolBoard) cmd->tgpio_addr_w16(kImuSwitch, 0, board_id);
    if (code != 0) return {code, {1, 1, 1}};
    return {0, acc};
}

std::pair<int, double> BaseBoard::get_current_angle(int board_id) {
    check_board(board_id);
    if (auto refused = vekta_is_connected()) return {*refused, 0.0};
    const auto [code, acc] = get_imu_data(board_id);
    if (const auto cmd = arm_cmd()) cmd->tgpio_addr_w16(kImuSwitch, 1, board_id);
    const auto [x, y, z] = acc;
    if (code != 0 || x == 0 || y == 0 || z == 0) return {code, 0.0};
    // This is the elevation of the acceleration vector above the board's x-y plane; subtracting it
    // from 90 gives the tilt from the z axis. For (3, 4, 5) the horizontal part is 5, atan(1) is
    // 45 degrees and the result is 45. With z = -5 the elevation is -45 and the result is 135.
    const double elevation = std::atan(z / std::sqrt(std::abs(x * x + y * y))) * 180.0 / std::numbers::pi;
    return {0, 90.0 - elevation};
}

int BaseBoard::write_sn(const std::string& sn, int servo_id) {
    check_board(servo_id);
    if (auto refused = vekta_is_connected()) return *refused;
    int code = 0;
    if (sn.size() == SN_LENGTH) {
        const auto epoch = session_epoch();
        for (int k = 0; k < kSnRegisters; ++k) {
            // The first character of a pair goes into the low byte: "AB" becomes 0x41 + 256 * 0x42
            // = 0x4241. The unsigned char casts keep bytes above 127 from turning negative and
            // spoiling the sum.
            const auto lo = static_cast<unsigned char>(sn[std::size_t(2 * k)]);
            const auto hi = static_cast<unsigned char>(sn[std::size_t(2 * k + 1)]);
            const auto cmd = arm_cmd();
            const int raw =
                cmd ? cmd->tgpio_addr_w16(kSnWrite + k, lo + 256 * hi, servo_id).code : int(APIState::NOT_CONNECTED);
            code = check_code(raw);
            sleep_in_session(kWritePause, epoch);
            // Writing stops at the first failure, which leaves the registers before it with the
            // new characters and the rest with their old ones.
            if (code != 0) {
                VLOG_ERROR("API -> write_sn -> code={}, sn={}", code, sn);
                return code;
            }
        }
    }
    if (code == 0) VLOG_INFO("API -> write_sn -> code={}, sn={}", code, sn);
    return code;
}

std::pair<int, std::string> BaseBoard::get_sn(int servo_id) {
    check_board(servo_id);
    if (auto refused = vekta_is_connected()) return {*refused, {}};
    std::string sn;
    const auto epoch = session_epoch();
    for (int k = 0; k < kSnRegisters; ++k) {
        const auto cmd = arm_cmd();
        const auto r = cmd ? cmd->tgpio_addr_r16(kSnRead + k, servo_id) : RegisterReply{APIState::NOT_CONNECTED, {0}};
        sleep_in_session(kSnReadPause, epoch);
        const auto word = r.values.empty() ? 0 : r.values[0];
        // Undoes the packing of write_sn, low byte first, so 0x4241 yields 'A' and then 'B'.
        sn.push_back(static_cast<char>(word & 0xFF));
        sn.push_back(static_cast<char>((word >> 8) & 0xFF));
        const int code = check_code(r.code);
        if (code != 0) {
            VLOG_ERROR("API -> get_sn -> code={}, sn={}", code, sn);
            // The partly read text goes to the log alone; the caller gets an empty string.
            return {code, {}};
        }
    }
    VLOG_INFO("API -> get_sn -> code={}, sn={}", 0, sn);
    return {0, sn};
}

int BaseBoard::write_iden_to_base(const std::optional<IdenData>& idens, int servo_id) {
    check_board(servo_id);
    // The whole table is checked before the first register is written, so a wrong shape or a
    // non-finite value cannot leave the board with half a table.
    if (idens && idens->size() > std::size_t(kIdenJoints))
        throw std::invalid_argument("Identification data holds at most 7 joints.");
    if (idens)
        for (const auto& joint : *idens) {
            if (joint.size() > std::size_t(kIdenValues))
                throw std::invalid_argument("Identification data holds at most 6 values per joint.");
            for (double v : joint)
                if (!std::isfinite(v)) throw std::invalid_argument("Identification values must be numbers.");
        }
    if (auto refused = vekta_is_connected()) return *refused;
    // A missing or empty table is answered with 1, and nothing is sent.
    if (!idens || idens->empty()) return 1;
    int code = 0;
    const auto epoch = session_epoch();
    for (std::size_t i = 0; i < idens->size(); ++i) {
        const auto& joint = (*idens)[i];
        for (std::size_t j = 0; j < joint.size(); ++j) {
            const auto cmd = arm_cmd();
            // Joint 1, value 0 is read at 0x0D0C and written at 0x1D0C. Rows may be shorter than
            // six values; positions without a value are not written.
            const int reg = iden_register(int(i), int(j)) | kWriteFlag;
            code = cmd ? cmd->tgpio_addr_w32(reg, joint[j], servo_id).code : int(APIState::NOT_CONNECTED);
            sleep_in_session(kWritePause, epoch);
            if (code != 0) return code;
        }
    }
    return code;
}

std::pair<int, std::optional<IdenData>> BaseBoard::read_iden_from_base(int servo_id) {
    check_board(servo_id);
    if (auto refused = vekta_is_connected()) return {*refused, std::nullopt};
    // Sized in full up front, so a successful result has 7 rows of 6 values. One failed read
    // discards the table, and the caller gets no partial data.
    IdenData out(kIdenJoints, std::vector<double>(kIdenValues, 0.0));
    const auto epoch = session_epoch();
    for (int i = 0; i < kIdenJoints; ++i)
        for (int j = 0; j < kIdenValues; ++j) {
            const auto cmd = arm_cmd();
            if (!cmd) return {APIState::NOT_CONNECTED, std::nullopt};
            const auto r = cmd->tgpio_addr_r32(iden_register(i, j), servo_id, Num32Layout::BigUnsigned);
            sleep_in_session(kIdenReadPause, epoch);
            if (r.code != 0) return {r.code, std::nullopt};
            out[std::size_t(i)][std::size_t(j)] = as_float(r.values.at(0));
        }
    return {0, std::move(out)};
}

}  // namespace vekta
