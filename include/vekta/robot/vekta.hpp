#pragma once
// The robot object: every operation family over exactly one session.
//
// Families derive virtually from Base, so however many of them Vekta
// combines there is one session, one state record and one command channel.
// A new family is added to the base list below; its constructor sets up its
// own fields only, and the session is initialised once, here, after all of
// them (the families construct Base with DeferInit, which does nothing).

#include "vekta/robot/base.hpp"
#include "vekta/robot/gpio.hpp"
#include "vekta/robot/motion.hpp"
#include "vekta/robot/servo.hpp"

#include <optional>
#include <string>

namespace vekta {

class Vekta : public Servo, public Motion, public GPIO {
public:
    /// Connects unless `do_not_open`; a connection that cannot be made throws
    /// ConnectError with the session's message.
    explicit Vekta(std::optional<std::string> port = std::nullopt, bool is_radian = false, bool do_not_open = false,
                   BaseOptions options = {});
    /// Disconnects before any family is torn down, so no session thread still
    /// runs into a family that is already gone.
    ~Vekta() override;
    Vekta(const Vekta&) = delete;
    Vekta& operator=(const Vekta&) = delete;
};

}  // namespace vekta
