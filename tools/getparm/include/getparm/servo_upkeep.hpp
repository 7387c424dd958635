#pragma once
// Pieces of the servo maintenance functions that need no controller: the two
// encoder conventions and their conversions, round-half-to-even, the PID
// presets, and the saved-register CSV rows.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vekta::getparm {

/// Indirect register access through command registers of the servo.
namespace READ_MU_CODES {
inline constexpr int READ_ADDR = 0x0A14;
inline constexpr int READ_SWITCH = 0x0A13;
inline constexpr int READ_REG_VALUE = 0x0A15;
inline constexpr int READ_KEY_ADD = 0x0A1D;
inline constexpr int READ_MU_SDAD = 0x0A1A;
inline constexpr int READ_BUFF_COUNT = 0x0A1C;
}  // namespace READ_MU_CODES
namespace READ_PLV_CODES {
inline constexpr int READ_ADDR = 0x0A18;
inline constexpr int READ_SWITCH = 0x0A17;
inline constexpr int READ_REG_VALUE = 0x0A19;
}  // namespace READ_PLV_CODES
namespace WIRTE_MU_CODES {
inline constexpr int WIRTE_ADDR = 0x0A11;
inline constexpr int WIRTE_SWITCH = 0x0A10;
inline constexpr int WIRTE_REG_VALUE = 0x0A12;
}  // namespace WIRTE_MU_CODES

/// First of the 16 registers holding the servo serial number, one character each.
inline constexpr int START_SN_ADDR = 0x0C10;
/// MU registers of the encoder configuration.
inline constexpr std::array<int, 5> kEncoderConfRegs = {17, 18, 21, 22, 30};
inline constexpr std::array<int, 5> kNewEncoderConf = {53, 4, 59, 20, 0};
inline constexpr std::array<int, 5> kOldEncoderConf = {21, 3, 59, 16, 1};
/// Registers get_old_param saves.
inline constexpr std::array<int, 7> kOldParamRegs = {0x0024, 0x0025, 0x0102, 0x0810, 0x0811, 0x0818, 0x0819};
inline constexpr const char* kConfDir = "conf";
inline constexpr const char* kConfFile = "old_reg_conf.csv";

/// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double round_half_even(double x);
/// Remainder with the sign of the divisor (as the conversions need it).
double floor_mod(double a, double m);
long long floor_mod(long long a, long long m);
/// A number as the service printouts show it: integral floats keep ".0".
std::string py_number(double v);

/// One PID preset: (address, value) pairs written in order.
using PidPreset = std::vector<std::pair<int, int>>;
/// The preset of joint 1-6; absent for any other joint.
std::optional<PidPreset> new_pid_preset(int joint);
std::optional<PidPreset> old_pid_preset(int joint);

/// One row of the saved-register file: "ID{joint}", "0x{addr:04x}", value.
std::string conf_row(int joint, int addr, long long value);

/// Register text -> value, per joint 1-6 (index 0 = joint 1).
using JointRegisters = std::array<std::map<std::string, long long>, 6>;
/// Reads the saved-register rows: rows with fewer than three fields or an
/// empty field are skipped, rows not starting with "ID" ignored, joints
/// other than 1-6 ignored, later rows win. std::invalid_argument for a joint
/// or value that is not an integer.
JointRegisters parse_conf_rows(const std::string& text);

}  // namespace vekta::getparm
