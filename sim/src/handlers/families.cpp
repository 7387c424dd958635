#include "handlers/families.hpp"

#include <array>
#include <stdexcept>
#include <string>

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

void add_family(HandlerRegistry& registry, const std::function<void(HandlerRegistry&)>& family) {
    // A register another family has would be answered by whichever came
    // last, and the other handler would be dead code nobody notices.
    HandlerRegistry own;
    family(own);
    if (const auto reg = registry.add_disjoint(own))
        throw std::logic_error("register " + std::to_string(*reg) + " (" + own.name(*reg).value_or("") +
                               ") is already handled as " + registry.name(*reg).value_or(""));
}

void register_builtin_handlers(HandlerRegistry& registry) {
    for (auto family : kHandlerFamilies) add_family(registry, family);
}

}  // namespace vekta::sim
