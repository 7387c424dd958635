// Trajectory recording and playback.

#include "arm_payload.hpp"

#include "utils/console.hpp"
#include "vekta/utils/interrupt.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vekta {

using namespace arm;

int VobusArmCommands::set_record_traj(int value) { return channel().set_nu8(R::SET_TRAJ_RECORD, {value}); }

int VobusArmCommands::traj_file(std::uint8_t reg, std::string_view name, double wait_time) {
    // A name of exactly TRAJ_NAME_MAX characters still passes. A longer one returns before
    // anything is sent and without the wait.
    if (name.size() > TRAJ_NAME_MAX) {
        console::print("name length should not exceed 80 characters!");
        return VCONF::VobusState::ERR_PARAM;
    }
    // The name is zero-padded to TRAJ_NAME_FIELD bytes. The code is held until the wait is over,
    // so a failed request takes as long as a good one.
    const int code = channel().set_nu8(reg, text_bytes(name, TRAJ_NAME_FIELD));
    // The controller needs the time to finish the file whatever it answered.
    // In slices: an interrupt ends the wait (the file is then the controller's business).
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_time);
    // The steady clock keeps the deadline unaffected by changes of the system time. A wait_time of
    // zero or less skips the loop.
    while (std::chrono::steady_clock::now() < until && !interrupt_requested()) {
        const auto left = until - std::chrono::steady_clock::now();
        // The deadline counts in doubles, so the rest is cast to the clock's own duration for
        // std::min; the last slice is then shorter than INTERRUPT_POLL.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(left), INTERRUPT_POLL));
    }
    return code;
}

int VobusArmCommands::save_traj(std::string_view name, double wait_time) {
    return traj_file(R::SAVE_TRAJ, name, wait_time);
}
int VobusArmCommands::load_traj(std::string_view name, double wait_time) {
    return traj_file(R::LOAD_TRAJ, name, wait_time);
}

int VobusArmCommands::playback_traj(int times, int speed_factor) {
    const std::array<int, 2> values{times, speed_factor};
    return channel().set_nint32(R::PLAY_TRAJ, values);
}
// Same register as playback_traj, but with a single value and no speed factor.
int VobusArmCommands::playback_traj_old(int times) {
    return channel().set_nint32(R::PLAY_TRAJ, std::span<const int>(&times, 1));
}

RawReply VobusArmCommands::get_traj_rw_status() { return channel().get_nu8(R::GET_TRAJ_RW_STATUS, 1); }

}  // namespace vekta
