#pragma once
// Decoding the float lists of motion and kinematics requests, and encoding
// float answers.

#include "vekta_sim/kinematics.hpp"

#include "vekta/utils/bytes.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace vekta::sim {

/// Single-precision value `index` of a payload (4 bytes each, little-endian).
inline double f32_at(const Bytes& payload, std::size_t index) { return bytes_to_fp32(payload.data() + 4 * index); }

template <std::size_t N>
std::array<double, N> f32s_at(const Bytes& payload, std::size_t first) {
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = f32_at(payload, first + i);
    return out;
}

inline Joints joints_at(const Bytes& payload, std::size_t first) { return f32s_at<7>(payload, first); }
inline Pose6 pose_at(const Bytes& payload, std::size_t first) { return f32s_at<6>(payload, first); }

template <std::size_t N>
Bytes f32_bytes(const std::array<double, N>& values) {
    return fp32s_to_bytes(std::span<const double>(values));
}

}  // namespace vekta::sim
