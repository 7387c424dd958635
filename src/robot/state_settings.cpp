// Payload, the controller's simulation robot and the dry-run type of motions.

#include "vekta/robot/base.hpp"
#include "vekta/utils/log.hpp"

#include <fmt/ranges.h>

#include <cmath>
#include <stdexcept>

namespace vekta {

int Base::set_tcp_load(double weight, const std::vector<double>& center_of_gravity) {
    // Input is validated before guarded_motion is entered, so a bad payload throws without any
    // command being sent. The size test comes first because the loop below reads three elements.
    if (center_of_gravity.size() < 3) throw std::invalid_argument("center_of_gravity needs 3 values [x, y, z]");
    bool finite = std::isfinite(weight);
    // A NaN or infinity in any of the three used coordinates clears the flag for good; elements
    // past the third are ignored.
    for (std::size_t i = 0; i < 3; ++i) finite = finite && std::isfinite(center_of_gravity[i]);
    if (!finite) throw std::invalid_argument("set_tcp_load: weight and center_of_gravity must be finite numbers");
    return guarded_motion(false, [&] {
        // Firmware up to 0.2.0 takes the centre of gravity in metres.
        const double scale = version_is_ge(0, 2, 1) ? 1.0 : 0.001;
        // On old firmware a coordinate of 50 is sent as 0.05. The log lines print these scaled
        // values, not the caller's.
        const std::array<double, 3> center = {center_of_gravity[0] * scale, center_of_gravity[1] * scale,
                                              center_of_gravity[2] * scale};
        const int code = arm_cmd()->set_tcp_load(weight, center);
        if (code == 0)
            VLOG_INFO("API -> set_tcp_load -> code={}, weight={}, center={}", code, weight, center);
        else
            VLOG_ERROR("API -> set_tcp_load -> code={}, weight={}, center={}", code, weight, center);
        return code;
    });
}

int Base::set_simulation_robot(bool on_off) {
    if (auto refused = vekta_is_connected()) return *refused;
    const int code = check_code(arm_cmd()->set_simulation_robot(on_off));
    if (code == 0)
        VLOG_INFO("API -> set_simulation_robot({}) -> code={}", on_off, code);
    else
        VLOG_ERROR("API -> set_simulation_robot({}) -> code={}", on_off, code);
    return code;
}

void Base::set_only_check_type(int only_check_type) {
    // The range test relies on OFF being the lowest constant and FROM_PLANNED_KEEP the highest. A
    // value outside it becomes OFF without any error, so later motions are not treated as dry
    // runs.
    const bool known = only_check_type >= OnlyCheckType::OFF && only_check_type <= OnlyCheckType::FROM_PLANNED_KEEP;
    only_check_type_ = known ? only_check_type : OnlyCheckType::OFF;
}

}  // namespace vekta
