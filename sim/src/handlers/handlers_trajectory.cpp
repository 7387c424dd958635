// Trajectory commands: recording on and off, saving and loading by name,
// playback and the read/write status, over the simulator's trajectory store.

#include "handlers/families.hpp"
#include "handlers/payload.hpp"
#include "registers.hpp"

#include <algorithm>

namespace vekta::sim {

namespace {

constexpr std::size_t kNameField = 81;  // name bytes, zero padded

/// The name field up to its first zero byte.
std::string name_of(const Bytes& p) {
    const auto end = std::find(p.begin(), p.end(), std::uint8_t{0});
    return std::string(p.begin(), end);
}

}  // namespace

void register_trajectory_handlers(HandlerRegistry& registry, TrajStore& store) {
    using P = PayloadSize;
    registry.add({reg::SET_TRAJ_RECORD, "set_record_traj", P::exactly(1), [&store](CommandContext& c) {
                      const auto on = c.request.payload[0];
                      if (!is_flag(on)) return Reply::refused();
                      if (on == 1)
                          store.start_recording();
                      else
                          store.stop_recording();
                      return Reply::ok();
                  }});
    // Saving and loading answer at once; the outcome shows in the status.
    registry.add({reg::SAVE_TRAJ, "save_traj", P::exactly(kNameField), [&store](CommandContext& c) {
                      store.save(name_of(c.request.payload));
                      return Reply::ok();
                  }});
    registry.add({reg::LOAD_TRAJ, "load_traj", P::exactly(kNameField), [&store](CommandContext& c) {
                      store.load(name_of(c.request.payload));
                      return Reply::ok();
                  }});
    // Times (and, on newer firmware, the speed factor) as little-endian 32-bit integers.
    registry.add({reg::PLAY_TRAJ, "playback_traj", P::between(4, 8), [&store](CommandContext& c) {
                      const auto& p = c.request.payload;
                      if (p.size() != 4 && p.size() != 8) return Reply::refused();
                      const int times = bytes_to_int32(p.data());
                      const int speed = p.size() == 8 ? bytes_to_int32(p.data() + 4) : 1;
                      if (speed != 1 && speed != 2 && speed != 4) return Reply::refused();
                      return store.play(times, speed) ? Reply::ok() : Reply::refused();
                  }});
    registry.add({reg::GET_TRAJ_RW_STATUS, "get_traj_rw_status", P::exactly(0), [&store](CommandContext&) {
                      return Reply::ok(Bytes{static_cast<std::uint8_t>(store.rw_status())});
                  }});
}

}  // namespace vekta::sim
