#pragma once
// One registration function per command family, each in its own file. To add
// a family: write handlers_<family>.cpp with register_<family>_handlers(),
// declare it here and list it in kHandlerFamilies (families.cpp).

#include "vekta_sim/handler_registry.hpp"

namespace vekta::sim {

void register_session_handlers(HandlerRegistry& registry);
void register_servo_handlers(HandlerRegistry& registry);
void register_motion_handlers(HandlerRegistry& registry);
void register_kinematics_handlers(HandlerRegistry& registry);
void register_gpio_handlers(HandlerRegistry& registry);

}  // namespace vekta::sim
