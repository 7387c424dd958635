#pragma once
// One registration function per command family, each in its own file. To add
// a family: write handlers_<family>.cpp with register_<family>_handlers(),
// declare it here and list it in kHandlerFamilies (families.cpp).

#include "vekta_sim/handler_registry.hpp"
#include "vekta_sim/traj_store.hpp"

#include <functional>

namespace vekta::sim {

/// Registers a family's handlers; throws std::logic_error when one of its
/// registers already has a handler (each register belongs to one family).
void add_family(HandlerRegistry& registry, const std::function<void(HandlerRegistry&)>& family);

void register_session_handlers(HandlerRegistry& registry);
void register_servo_handlers(HandlerRegistry& registry);
void register_motion_handlers(HandlerRegistry& registry);
void register_kinematics_handlers(HandlerRegistry& registry);
/// Recording, saving, loading and playback, over the simulator's trajectory store.
void register_trajectory_handlers(HandlerRegistry& registry, TrajStore& store);
void register_config_handlers(HandlerRegistry& registry);

class ModbusBuses;
/// The bus boards and the Modbus pass-through, answered from the simulator's buses.
void register_bus_handlers(HandlerRegistry& registry, ModbusBuses& buses);
void register_gpio_handlers(HandlerRegistry& registry);
/// The force-torque sensor and force/impedance control.
void register_ft_handlers(HandlerRegistry& registry);
/// The sensor's load identification (type 0 of the identification register).
Reply ft_sensor_iden_load(CommandContext& c);
/// The IO model with its armed outputs settled against the current pose.
IoModel& settled_io(CommandContext& c);

}  // namespace vekta::sim
