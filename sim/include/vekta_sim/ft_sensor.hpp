#pragma once
// The force-torque sensor at the tool flange, as the controller sees it:
// sampling on or off, the force mode, the zero offsets, the settings of
// impedance and force control, and what load identification finds. The
// force acting on the sensor is set from outside (tests); readings are that
// force while sampling, less the zero offsets for the external force. Every
// member is safe to call from any thread.

#include "vekta/utils/bytes.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

namespace vekta::sim {

struct ReportContent;

using Six = std::array<float, 6>;

struct FtSensorSettings {
    int app = 0;  ///< 0 none, 1 impedance, 2 force control
    bool enabled = false;
    int type = 1;
    int id = 1;
    int frequency = 1000;
    float mass = 0;
    std::array<float, 3> centroid{};  ///< metres, as calibrated
    Six zero{};
    Six load_offsets{};
    int impedance_coord = 0;
    std::array<std::uint8_t, 6> impedance_axes{};
    Six m{}, k{}, b{};
    int force_coord = 0;
    std::array<std::uint8_t, 6> force_axes{};
    Six f_ref{}, limits{}, kp{}, ki{}, kd{}, xe_limit{};
    bool operator==(const FtSensorSettings&) const = default;
};

class FtSensorModel {
public:
    /// The force and torque acting on the sensor now.
    void set_applied(const Six& wrench);
    /// What load identification finds: mass (kg), centroid (m), force and torque offsets.
    void set_identification(const std::array<float, 10>& result);
    std::array<float, 10> identification() const;

    /// Raw reading: the applied wrench while sampling, zeros otherwise.
    Six raw() const;
    /// External force: the raw reading less the zero offsets.
    Six external() const;
    void set_zero();

    FtSensorSettings settings() const;
    template <class F>
    void edit(F&& f) {
        std::lock_guard lock(m_);
        f(s_);
        touched_ = true;
    }
    /// The 280-byte configuration reply.
    Bytes config_payload() const;
    /// Copies the readings into the rich report once the sensor was touched.
    void fill_report(ReportContent& c) const;

private:
    Six raw_locked() const;
    mutable std::mutex m_;
    FtSensorSettings s_{};
    Six applied_{};
    std::array<float, 10> iden_{0.5f, 0.01f, 0.02f, 0.03f, 0.1f, -0.2f, 0.3f, 0.01f, -0.02f, 0.03f};
    bool touched_ = false;
};

}  // namespace vekta::sim
