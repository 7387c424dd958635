/*
 * Holds the arm's current and saved settings, its timers, counter, joint torques and
 * identification model behind one mutex, and hands out copies so no caller keeps a reference into
 * guarded data. fill_report() lays this state over a report that the caller has already filled.
 * Parts that were never set leave the caller's values alone, which the touched flags and the
 * optional counter keep track of.
 */
#include "vekta_sim/arm_config.hpp"

#include "vekta_sim/report_frames.hpp"

namespace vekta::sim {

ArmSettings ArmConfig::settings() const {
    std::lock_guard lock(m_);
    return s_;
}

void ArmConfig::save() {
    std::lock_guard lock(m_);
    saved_ = s_;
    ++saves_;
}

void ArmConfig::clean() {
    std::lock_guard lock(m_);
    // Without an earlier save() this falls back to default-constructed settings.
    s_ = saved_.value_or(ArmSettings{});
    // Marks the settings as set even if they equal the defaults, so later reports show them
    // instead of the caller's values.
    touched_ = true;
}

int ArmConfig::saves() const {
    std::lock_guard lock(m_);
    return saves_;
}

void ArmConfig::set_timer(std::int32_t tid, TimerEntry entry) {
    std::lock_guard lock(m_);
    timers_[tid] = entry;
}

bool ArmConfig::cancel_timer(std::int32_t tid) {
    std::lock_guard lock(m_);
    // False means that no timer had this id.
    return timers_.erase(tid) > 0;
}

std::map<std::int32_t, TimerEntry> ArmConfig::timers() const {
    std::lock_guard lock(m_);
    return timers_;
}

void ArmConfig::reset_counter() {
    std::lock_guard lock(m_);
    counter_ = 0;
}

void ArmConfig::increase_counter() {
    std::lock_guard lock(m_);
    // An unset counter counts as 0, so the first increase gives 1 and also makes the counter
    // appear in reports.
    counter_ = counter_.value_or(0) + 1;
}

std::optional<std::uint32_t> ArmConfig::counter() const {
    std::lock_guard lock(m_);
    return counter_;
}

void ArmConfig::set_joint_torques(const std::array<float, 7>& torques) {
    std::lock_guard lock(m_);
    torques_ = torques;
    torques_touched_ = true;
}

std::array<float, 7> ArmConfig::joint_torques() const {
    std::lock_guard lock(m_);
    return torques_;
}

IdentificationModel ArmConfig::identification() const {
    std::lock_guard lock(m_);
    return iden_;
}

void ArmConfig::set_identification(IdentificationModel model) {
    std::lock_guard lock(m_);
    iden_ = model;
}

void ArmConfig::fill_report(ReportContent& c) const {
    std::lock_guard lock(m_);
    if (counter_) c.counter = *counter_;
    // Torques go out only while report_tau_or_i is 0; otherwise the field keeps what the caller
    // put there. This check stands before the touched_ return because torques have a flag of their
    // own.
    if (torques_touched_ && s_.report_tau_or_i == 0) c.torques = torques_;
    if (!touched_) return;
    // Only entries 0 and 2 of the two limit arrays are replaced; entry 1 stays as the caller
    // filled it.
    c.tcp_limits[0] = s_.tcp_jerk;
    c.tcp_limits[2] = s_.tcp_maxacc;
    c.joint_limits[0] = s_.joint_jerk;
    c.joint_limits[2] = s_.joint_maxacc;
    c.tcp_offset = s_.tcp_offset;
    c.world_offset = s_.world_offset;
    c.collision_sensitivity = s_.collision_sensitivity;
    c.teach_sensitivity = s_.teach_sensitivity;
    c.gravity_direction = s_.gravity_direction;
    c.cgpio_reset_enable = s_.cgpio_reset_on_stop ? 1 : 0;
    c.tgpio_reset_enable = s_.tgpio_reset_on_stop ? 1 : 0;
    c.self_collision = s_.self_collision ? 1 : 0;
    c.collision_tool_type = static_cast<std::uint8_t>(s_.collision_tool_type);
    c.collision_tool_params = s_.collision_tool_params;
    c.di_modes = s_.cgpio_input_functions;
    c.do_modes = s_.cgpio_output_functions;
}

}  // namespace vekta::sim
