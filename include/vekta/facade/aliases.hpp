#pragma once
// The facade's other names for some of its operations and properties. In C++
// each alias is a member of VektaAPI (those whose target exists); language
// bindings resolve names through this table, so an alias starts working as
// soon as its target is bound.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vekta {

/// One other name of a facade operation or property.
struct FacadeAlias {
    std::string_view alias;   ///< The other name.
    std::string_view target;  ///< The name it stands for.
};

/// Every alias of the facade.
inline constexpr std::array<FacadeAlias, 13> kFacadeAliases = {{
    {"get_ik", "get_inverse_kinematics"},
    {"get_fk", "get_forward_kinematics"},
    {"set_sleep_time", "set_pause_time"},
    {"register_maable_mtbrake_changed_callback", "register_mtable_mtbrake_changed_callback"},
    {"release_maable_mtbrake_changed_callback", "release_mtable_mtbrake_changed_callback"},
    {"position_offset", "tcp_offset"},
    {"get_gpio_digital", "get_tgpio_digital"},
    {"set_gpio_digital", "set_tgpio_digital"},
    {"get_gpio_analog", "get_tgpio_analog"},
    {"set_fense_mode", "set_fence_mode"},
    {"get_suction_cup", "get_vacuum_gripper"},
    {"set_suction_cup", "set_vacuum_gripper"},
    {"get_ft_senfor_config", "get_ft_sensor_config"},
}};

/// The name an alias stands for; empty for a name that is no alias.
constexpr std::optional<std::string_view> facade_alias_target(std::string_view name) {
    for (const auto& a : kFacadeAliases)
        if (a.alias == name) return a.target;
    return std::nullopt;
}

/// The error text for a name the facade does not have, e.g.
/// "'VektaAPI' has not attribute 'does_not_exist'".
inline std::string unknown_attribute_text(std::string_view class_name, std::string_view name) {
    std::string out;
    out.append("'").append(class_name).append("' has not attribute '").append(name).append("'");
    return out;
}

}  // namespace vekta
