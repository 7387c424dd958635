#pragma once
// The configuration the simulated controller keeps: motion parameters,
// frames, sensitivities, gravity, reduced mode and its limits, safety
// switches, the self-collision tool model, controller IO functions and
// reset flags, timers, the user counter, and the answers of the
// identification commands. Once a command (or edit) has touched the
// settings, what the rich report carries of them is copied into every
// report (fill_report), so a setting shows up in the client's state with
// the next report; until then the report server's own content stands. save_conf keeps a copy; clean_conf returns to it
// (or to the defaults when nothing was saved). Every member is safe to call
// from any thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace vekta::sim {

struct ReportContent;

struct ReducedSettings {
    bool on = false;
    std::array<std::int32_t, 6> xyz_limits{};  ///< x max, x min, y max, y min, z max, z min (mm)
    float tcp_speed = 250;                     ///< mm/s
    float joint_speed = 1.0f;                  ///< rad/s
    std::array<float, 14> joint_ranges{};      ///< min, max per joint (rad)
    bool fence_on = false;
    bool collision_rebound = false;
    bool operator==(const ReducedSettings&) const = default;
};

struct ArmSettings {
    float tcp_jerk = 1000;
    float tcp_maxacc = 50000;
    float joint_jerk = 20;
    float joint_maxacc = 20;
    std::array<float, 6> tcp_offset{};
    std::array<float, 6> world_offset{};
    int collision_sensitivity = 3;
    int teach_sensitivity = 3;
    std::array<float, 3> gravity_direction{0, 0, -1};
    int report_tau_or_i = 0;
    int safe_level = 4;
    ReducedSettings reduced{};
    bool self_collision = true;
    int collision_tool_type = 0;
    std::array<float, 6> collision_tool_params{};
    std::array<std::uint8_t, 16> cgpio_input_functions{};
    std::array<std::uint8_t, 16> cgpio_output_functions{};
    bool cgpio_reset_on_stop = false;
    bool tgpio_reset_on_stop = false;
    bool operator==(const ArmSettings&) const = default;
};

struct TimerEntry {
    std::int32_t secs_later = 0;
    std::int32_t fun_code = 0;
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
    bool operator==(const TimerEntry&) const = default;
};

/// The identification commands: how long they take and what they find.
struct IdentificationModel {
    std::chrono::milliseconds delay{0};
    std::array<float, 4> tcp_load{0.82f, 1.5f, -2.0f, 48.0f};  ///< kg, then centre of gravity (mm)
    float friction_result = 0;                                 ///< 0 success, -1 failure
};

class ArmConfig {
public:
    ArmSettings settings() const;
    /// Edits the settings in place (handlers and tests).
    template <class F>
    void edit(F&& f) {
        std::lock_guard lock(m_);
        f(s_);
        touched_ = true;
    }

    void save();
    /// Back to the saved settings, or the defaults when none were saved.
    void clean();
    int saves() const;

    void set_timer(std::int32_t tid, TimerEntry entry);
    /// False when no timer has that id.
    bool cancel_timer(std::int32_t tid);
    std::map<std::int32_t, TimerEntry> timers() const;

    void reset_counter();
    void increase_counter();
    /// The counter once a command has touched it.
    std::optional<std::uint32_t> counter() const;

    void set_joint_torques(const std::array<float, 7>& torques);
    std::array<float, 7> joint_torques() const;

    IdentificationModel identification() const;
    void set_identification(IdentificationModel model);

    /// Copies what the reports carry into `c`.
    void fill_report(ReportContent& c) const;

private:
    mutable std::mutex m_;
    ArmSettings s_{};
    bool touched_ = false;  ///< the reports carry the settings once anything set them
    std::optional<ArmSettings> saved_;
    int saves_ = 0;
    std::map<std::int32_t, TimerEntry> timers_;
    std::optional<std::uint32_t> counter_;
    std::array<float, 7> torques_{};
    bool torques_touched_ = false;
    IdentificationModel iden_{};
};

}  // namespace vekta::sim
