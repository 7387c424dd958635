#include "handlers/families.hpp"

#include <array>

namespace vekta::sim {

namespace {
using FamilyRegistration = void (*)(HandlerRegistry&);

constexpr std::array<FamilyRegistration, 2> kHandlerFamilies = {
    &register_session_handlers,
    &register_servo_handlers,
};
}  // namespace

void register_builtin_handlers(HandlerRegistry& registry) {
    for (auto family : kHandlerFamilies) family(registry);
}

}  // namespace vekta::sim
