#pragma once
// The fixed parts of the emitted script: header, the methods of RobotMain
// that do not depend on the program, and the start lines.

#include <string>
#include <string_view>

namespace vekta::blockly::script {

/// Interpreter line, licence, notice, imports, two empty lines.
std::string_view header();

/// What the fixed methods depend on.
struct Features {
    bool tgpio_digital = false;  ///< tool digital listening or events
    bool tgpio_analog = false;
    bool cgpio_state = false;    ///< controller listening or events of either kind
    bool cgpio_digital = false;  ///< controller listening or digital events
    bool cgpio_analog = false;
    /// Events of each kind: the callback lists exist only then, so the
    /// listener tests only these.
    bool tgpio_digital_events = false;
    bool tgpio_analog_events = false;
    bool cgpio_digital_events = false;
    bool cgpio_analog_events = false;
    bool any_event = false;
    bool any_listen_or_event = false;
    bool is_prime = false;
    bool cgpio_match = false;
};

/// _event_callback_handle_thread and _listen_gpio_thread, as far as needed.
std::string threads(const Features& f);
/// _cgpio_digitals_is_matchs_bin, _check_code, is_prime, pprint, is_alive.
std::string helpers(const Features& f);

}  // namespace vekta::blockly::script
