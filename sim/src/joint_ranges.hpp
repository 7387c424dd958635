#pragma once
// The mechanical joint ranges of the arm models, by joint count and the
// device type the controller reports. The simulator keeps its own copy
// rather than the client's: the client checks targets against its table
// before sending, and a fault in that table must not be mirrored here.

#include <optional>
#include <span>
#include <utility>

namespace vekta::sim {

/// (minimum, maximum) in radians.
using JointRange = std::pair<double, double>;

/// One range per joint of the model; none for models without a row (their
/// joints turn freely).
std::optional<std::span<const JointRange>> joint_ranges(int axis, int arm_type);

}  // namespace vekta::sim
