#pragma once
// Number extraction for text commands such as "G1 X300 Y0 Z200 A180 B0 C0 F100".
//
// A number is an optional minus sign, one or more digits, and optionally a
// point with more digits after it ("5." is a number, ".5" is not). A
// parameter's value is the number right after the first occurrence of its
// letter; a letter without a number does not count. Pose (X Y Z A B C) and
// joint (I J K L M N O) letters are looked for from the third character on,
// so the command's own letter and first digit are never taken for them.
// Integers are read from the matched text as it is: a fraction where an
// integer is wanted ("G1.5", "V2.5") throws std::invalid_argument.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vekta {

/// Reads the command number and parameters out of one text command line.
/// All members are static and may be called from any thread; the only
/// shared state is the remembered V value (an atomic, one per process).
/// Throws std::invalid_argument where noted; never touches the controller.
class GcodeParser {
public:
    /// The command number after `letter` ('G', 'H', ...), or `def` (-1).
    static int get_command(std::string_view text, char letter, int def = -1);
    /// Integer V. Without a default: V when present, else the remembered
    /// value, and the result is remembered (one value per process, shared by
    /// every robot object; 0 at first). With a default: V or the default,
    /// the memory untouched.
    static long long get_int_value(std::string_view text, std::optional<long long> def = std::nullopt);
    static double get_float_value(std::string_view text, double def = 0.0);  ///< Number V, or `def` (0).
    /// D followed by an optional minus and three or four letters, digits or
    /// underscores (four when there are), read as hexadecimal; else `def`.
    /// std::invalid_argument when those characters are not hexadecimal digits
    /// (an underscore may separate digits).
    static long long get_addr(std::string_view text, long long def = 0);
    /// Speed F, or `def`.
    static std::optional<double> get_speed(std::string_view text, std::optional<double> def = std::nullopt);
    /// Acceleration Q, or `def`.
    static std::optional<double> get_acc(std::string_view text, std::optional<double> def = std::nullopt);
    /// Move time T, or `def`.
    static std::optional<double> get_mvtime(std::string_view text, std::optional<double> def = std::nullopt);
    /// Blending radius R, or `def`.
    static std::optional<double> get_radius(std::string_view text, std::optional<double> def = std::nullopt);
    /// Integer I (an IO or joint id), or `def`; std::invalid_argument for a fraction.
    static std::optional<long long> get_id(std::string_view text, std::optional<long long> def = std::nullopt);
    /// X Y Z A B C, each absent (or `def`) when not given.
    static std::array<std::optional<double>, 6> get_poses(std::string_view text,
                                                          std::optional<double> def = std::nullopt);
    /// I J K L M N O, each absent (or `def`) when not given.
    static std::array<std::optional<double>, 7> get_joints(std::string_view text,
                                                           std::optional<double> def = std::nullopt);

    /// The matched number text after the first `letter` (searched from
    /// `from`), if any.
    static std::optional<std::string> number_after(std::string_view text, char letter, std::size_t from = 0);
    static long long remembered_value();            ///< The remembered V value (0 at first).
    static void set_remembered_value(long long v);  ///< Replaces the remembered V value.
};

}  // namespace vekta
