// Grippers switched by the two tool outputs: the Slen6 gripper and the
// output-switched gripper status.

#include "vekta/devices/gripper.hpp"

#include "../robot/api_line.hpp"
#include "gripper_args.hpp"

namespace vekta {

using namespace gripper_detail;

// Drives a gripper through tool outputs 0 and 1 as a pair: for the Slen6 gripper 1/0 opens, 0/1
// closes and 0/0 stops. The public operations check the connection first and then hand both levels
// over here. Output 0 is written before output 1, and the second write goes out even when the
// first failed; a nonzero code of the second write wins over that of the first.
int Gripper::write_tool_pair(int level0, int level1, std::optional<double> delay_sec) {
    const int code0 = set_tgpio_digital(0, level0, delay_sec);
    const int code1 = set_tgpio_digital(1, level1, delay_sec);
    return code1 != 0 ? code1 : code0;
}

int Gripper::set_gripper_status(bool status, double delay_sec) {
    finite(delay_sec, "delay_sec");
    if (auto refused = vekta_is_connected()) return *refused;
    if (auto skipped = vekta_is_not_simulation_mode(0)) return *skipped;
    int code = 0;
    {
        // The bus lock covers only the baud check and is released before the outputs are switched.
        // A failed check leaves both outputs untouched.
        auto held = bus_lock(VCONF::TGPIO_HOST_ID);
        code = checkset_modbus_baud(default_baud(BaudDevice::GRIPPER));
    }
    if (code == 0) code = status ? write_tool_pair(1, 0, delay_sec) : write_tool_pair(0, 1, delay_sec);
    VEKTA_API_LINE(code, "API -> set_gripper_status(status={}, delay_sec={}) -> code={}", py_bool(status), delay_sec,
                   code);
    return code;
}

int Gripper::open_slen6_gripper() {
    if (auto refused = vekta_is_connected()) return *refused;
    return write_tool_pair(1, 0, std::nullopt);
}

int Gripper::close_slen6_gripper() {
    if (auto refused = vekta_is_connected()) return *refused;
    return write_tool_pair(0, 1, std::nullopt);
}

int Gripper::stop_slen6_gripper() {
    if (auto refused = vekta_is_connected()) return *refused;
    return write_tool_pair(0, 0, std::nullopt);
}

}  // namespace vekta
