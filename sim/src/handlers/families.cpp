#include "handlers/families.hpp"

#include <array>

namespace vekta::sim {

namespace {
using FamilyRegistration = void (*)(HandlerRegistry&);

constexpr std::array kHandlerFamilies = {
    FamilyRegistration{&register_session_handlers}, FamilyRegistration{&register_servo_handlers},
    FamilyRegistration{&register_motion_handlers},  FamilyRegistration{&register_kinematics_handlers},
    FamilyRegistration{&register_config_handlers},  FamilyRegistration{&register_gpio_handlers},
    FamilyRegistration{&register_ft_handlers},
};
}  // namespace

void register_builtin_handlers(HandlerRegistry& registry) {
    for (auto family : kHandlerFamilies) family(registry);
}

}  // namespace vekta::sim
