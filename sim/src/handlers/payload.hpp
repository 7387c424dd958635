#pragma once
// Small payload codecs shared by the handler families.

#include "vekta/utils/bytes.hpp"

#include <cstdint>

namespace vekta::sim {

/// A 32-bit register read-back: big-endian signed.
inline Bytes be32_bytes(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return {std::uint8_t(u >> 24), std::uint8_t(u >> 16), std::uint8_t(u >> 8), std::uint8_t(u)};
}

inline Bytes be16_bytes(std::uint16_t v) { return {std::uint8_t(v >> 8), std::uint8_t(v)}; }

/// A flag byte of the enable and brake commands: only 0 and 1 are taken.
inline bool is_flag(std::uint8_t b) { return b == 0 || b == 1; }

}  // namespace vekta::sim
