#pragma once
// The configuration tests' helpers: payloads built independently of the
// client, the last request of a register, and waiting for a report.

#include "eventually.hpp"
#include "robot_fixture.hpp"

#include "vekta/utils/bytes.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

namespace vekta::test {

inline Bytes le_f32s(std::initializer_list<double> values) {
    Bytes out;
    for (double v : values) {
        const auto u = std::bit_cast<std::uint32_t>(static_cast<float>(v));
        for (int s = 0; s < 32; s += 8) out.push_back(std::uint8_t(u >> s));
    }
    return out;
}

inline Bytes le_i32s(std::initializer_list<std::int32_t> values) {
    Bytes out;
    for (auto v : values) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int s = 0; s < 32; s += 8) out.push_back(std::uint8_t(u >> s));
    }
    return out;
}

inline Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline double deg(double d) { return d * std::numbers::pi / 180.0; }

class ConfigTest : public RobotTest {
protected:
    /// Payloads of every request of one register since the log was cleared.
    std::vector<Bytes> payloads(std::uint8_t reg) const {
        std::vector<Bytes> out;
        for (const auto& e : sim_->requests().entries_for(reg)) out.push_back(e.payload);
        return out;
    }
};

}  // namespace vekta::test
