#pragma once
// Byte codecs of the controller's wire format.
//
// Frame header fields, register addresses and 16-bit payload values are
// big-endian; single-precision and 32-bit integer payload values are
// little-endian; 32-bit register read-backs are big-endian signed.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace vekta {

using Bytes = std::vector<std::uint8_t>;         ///< An owned byte string (a frame, a payload).
using ByteView = std::span<const std::uint8_t>;  ///< A view of bytes owned elsewhere.

/// @cond INTERNAL
namespace detail {
inline void append_le32(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 24));
}
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
}  // namespace detail
/// @endcond

// --- encoders ---------------------------------------------------------------

/// A single as four little-endian bytes.
inline Bytes fp32_to_bytes(float v) {
    Bytes out;
    detail::append_le32(out, std::bit_cast<std::uint32_t>(v));
    return out;
}
/// Big-endian single; kept for completeness, no command uses it.
inline Bytes fp32_to_bytes_be(float v) {
    const auto u = std::bit_cast<std::uint32_t>(v);
    return {std::uint8_t(u >> 24), std::uint8_t(u >> 16), std::uint8_t(u >> 8), std::uint8_t(u)};
}
/// The first n values as little-endian singles (all of them when n is negative).
template <class T>
Bytes fp32s_to_bytes(std::span<const T> values, int n = -1) {
    const std::size_t count = n < 0 ? values.size() : std::min<std::size_t>(std::size_t(n), values.size());
    Bytes out;
    out.reserve(count * 4);
    for (std::size_t i = 0; i < count; ++i)
        detail::append_le32(out, std::bit_cast<std::uint32_t>(static_cast<float>(values[i])));
    return out;
}
/// The first n values as little-endian singles (all of them when n is negative).
inline Bytes fp32s_to_bytes(const std::vector<double>& v, int n = -1) {
    return fp32s_to_bytes(std::span<const double>(v), n);
}

/// A signed 32-bit integer as four little-endian bytes.
inline Bytes int32_to_bytes(std::int32_t v) {
    Bytes out;
    detail::append_le32(out, static_cast<std::uint32_t>(v));
    return out;
}
/// The first n values as little-endian signed 32-bit integers (all when n is negative).
template <class T>
Bytes int32s_to_bytes(std::span<const T> values, int n = -1) {
    const std::size_t count = n < 0 ? values.size() : std::min<std::size_t>(std::size_t(n), values.size());
    Bytes out;
    out.reserve(count * 4);
    for (std::size_t i = 0; i < count; ++i)
        detail::append_le32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(values[i])));
    return out;
}

/// Value modulo 65536 as two big-endian bytes (negative values wrap).
inline Bytes u16_to_bytes(long long v) {
    const auto u = static_cast<std::uint16_t>(static_cast<unsigned long long>(v) & 0xFFFFu);
    return {std::uint8_t(u >> 8), std::uint8_t(u)};
}
/// The first n values modulo 65536 as big-endian 16-bit words (all when n is negative).
template <class T>
Bytes u16s_to_bytes(std::span<const T> values, int n = -1) {
    const std::size_t count = n < 0 ? values.size() : std::min<std::size_t>(std::size_t(n), values.size());
    Bytes out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        const auto u = static_cast<std::uint16_t>(static_cast<long long>(values[i]) & 0xFFFF);
        out.push_back(std::uint8_t(u >> 8));
        out.push_back(std::uint8_t(u));
    }
    return out;
}

// --- decoders (the caller guarantees the bytes are there) --------------------

/// Four little-endian bytes as a single.
inline float bytes_to_fp32(const std::uint8_t* p) { return std::bit_cast<float>(detail::le32(p)); }
/// n little-endian singles from 4n bytes.
inline std::vector<float> bytes_to_fp32s(const std::uint8_t* p, std::size_t n) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = bytes_to_fp32(p + 4 * i);
    return out;
}
/// Four little-endian bytes as a signed 32-bit integer.
inline std::int32_t bytes_to_int32(const std::uint8_t* p) { return static_cast<std::int32_t>(detail::le32(p)); }
/// Two big-endian bytes as an unsigned 16-bit value.
inline std::uint16_t bytes_to_u16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
/// n big-endian unsigned 16-bit values from 2n bytes.
inline std::vector<std::uint16_t> bytes_to_u16s(const std::uint8_t* p, std::size_t n) {
    std::vector<std::uint16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = bytes_to_u16(p + 2 * i);
    return out;
}
/// Two big-endian bytes as a signed 16-bit value.
inline std::int16_t bytes_to_16s(const std::uint8_t* p) { return static_cast<std::int16_t>(bytes_to_u16(p)); }
/// Four big-endian bytes as an unsigned 32-bit value.
inline std::uint32_t bytes_to_u32(const std::uint8_t* p) { return detail::be32(p); }
/// Eight big-endian bytes as an unsigned 64-bit value.
inline std::uint64_t bytes_to_u64(const std::uint8_t* p) {
    return std::uint64_t(detail::be32(p)) << 32 | detail::be32(p + 4);
}
/// Four bytes as big-endian signed 32-bit (the layout of register read-backs).
inline std::int32_t bytes_to_long_big(const std::uint8_t* p) { return static_cast<std::int32_t>(detail::be32(p)); }

/// Byte order and signedness of a four-byte value.
enum class Num32Layout {
    BigSigned,      ///< Big-endian, signed (register read-backs).
    BigUnsigned,    ///< Big-endian, unsigned.
    LittleSigned,   ///< Little-endian, signed.
    LittleUnsigned  ///< Little-endian, unsigned.
};
/// Four bytes by the given layout; big-endian signed by default.
inline long long bytes_to_num32(const std::uint8_t* p, Num32Layout layout = Num32Layout::BigSigned) {
    switch (layout) {
        case Num32Layout::BigUnsigned:
            return detail::be32(p);
        case Num32Layout::LittleSigned:
            return static_cast<std::int32_t>(detail::le32(p));
        case Num32Layout::LittleUnsigned:
            return detail::le32(p);
        case Num32Layout::BigSigned:
            break;
    }
    return static_cast<std::int32_t>(detail::be32(p));
}

// --- CRC ----------------------------------------------------------------------

/// CRC-16/MODBUS as two bytes, low byte first (the order Modbus RTU sends it).
std::array<std::uint8_t, 2> crc_modbus(ByteView data);

/// Each byte as lowercase hex of at least two digits followed by a space.
std::string to_hex(ByteView data);

}  // namespace vekta
