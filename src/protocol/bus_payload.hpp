/*
 * Turns the ints and doubles of command callers into request bytes and gives shared shapes to
 * replies of requests that were not sent. Payload appends each field at its end and returns
 * itself, so the order of a chain is the order on the wire. Its checks throw std::invalid_argument
 * while the bytes are still local, which means a rejected request never reaches the channel.
 */
#pragma once
// Building blocks of the pass-through payloads: a request assembled field by
// field (u8, u16 big-endian, little-endian singles), each field checked
// before anything is sent.

#include "vekta/protocol/bus_commands.hpp"
#include "vekta/protocol/vobus_cmd.hpp"

#include <fmt/format.h>

#include <cmath>
#include <span>
#include <stdexcept>
#include <string_view>

namespace vekta::bus {

namespace R = VCONF::VobusReg;
namespace S = VCONF::VobusState;

inline double finite(double v, std::string_view what) {
    if (!std::isfinite(v)) throw std::invalid_argument(fmt::format("{} must be a finite number", what));
    return v;
}

template <class T>
std::span<const T> first(std::span<const T> values, std::size_t n, std::string_view what) {
    // A longer span is accepted and cut to n; the returned view still points into the caller's
    // data.
    if (values.size() < n)
        throw std::invalid_argument(fmt::format("{} needs {} values, got {}", what, n, values.size()));
    return values.first(n);
}

/// A request payload, field by field.
class Payload {
public:
    Payload& u8(long long v, std::string_view what = "byte") {
        // The wide parameter lets 300 be refused here instead of wrapping to 44 in the cast.
        if (v < 0 || v > 255) throw std::invalid_argument(fmt::format("{} must be in range(0, 256)", what));
        out_.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Payload& u8s(std::span<const int> values, std::size_t n, std::string_view what) {
        for (int v : first(values, n, what)) u8(v, what);
        return *this;
    }
    Payload& u16(long long v) {
        const Bytes b = u16_to_bytes(v);
        out_.insert(out_.end(), b.begin(), b.end());
        return *this;
    }
    Payload& f32(double v, std::string_view what = "value") {
        const Bytes b = fp32_to_bytes(static_cast<float>(finite(v, what)));
        out_.insert(out_.end(), b.begin(), b.end());
        return *this;
    }
    Payload& f32s(std::span<const double> values, std::size_t n, std::string_view what) {
        for (double v : first(values, n, what)) f32(v, what);
        return *this;
    }
    Payload& raw(ByteView bytes) {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const Bytes& bytes() const { return out_; }
    // The view points into this object, so it must be used while the Payload is alive and
    // unchanged.
    operator ByteView() const { return out_; }

private:
    Bytes out_;
};

/// A failed write of a register or Modbus command: code 8 and seven more 8s.
inline RegisterReply register_write_failed() { return {S::ERR_NOTTCP, std::vector<std::int64_t>(7, S::ERR_NOTTCP)}; }
inline RawReply modbus_write_failed() { return {S::ERR_NOTTCP, Bytes(7, S::ERR_NOTTCP)}; }

// Replies flagged with an error or a warning still bring data, so their values are read like those
// of code 0.
inline bool carries_values(int code) { return code == 0 || code == S::ERR_CODE || code == S::WAR_CODE; }

}  // namespace vekta::bus
