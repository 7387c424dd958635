#pragma once
// The robot object: every operation family over exactly one session.
//
// Families derive virtually from Base, so however many of them Vekta
// combines there is one session, one state record and one command channel.
// A new family is added to the base list below; its constructor sets up its
// own fields only, and the session is initialised once, here, after all of
// them (the families construct Base with DeferInit, which does nothing).

#include "vekta/bus/modbus_bus.hpp"
#include "vekta/devices/base_board.hpp"
#include "vekta/devices/ft_sensor.hpp"
#include "vekta/devices/gripper.hpp"
#include "vekta/devices/linear_track.hpp"
#include "vekta/devices/robotiq.hpp"
#include "vekta/robot/base.hpp"
#include "vekta/robot/config.hpp"
#include "vekta/robot/gpio.hpp"
#include "vekta/robot/motion.hpp"
#include "vekta/robot/record.hpp"
#include "vekta/robot/servo.hpp"
#include "vekta/robot/text_commands.hpp"

#include <optional>
#include <string>

namespace vekta {

/// The robot object: every operation family over one session `Base`.
///
/// Motion (`Motion`), configuration (`Config`), servo registers (`Servo`),
/// trajectories (`Record`), IO (`GPIO`), the tool-end bus (`ModbusBus`),
/// grippers, force-torque sensor, linear track, Robotiq gripper and base
/// board, plus text commands. There is one session, one state record and one
/// command channel however many families there are. Threading, units and
/// result codes are those of `Base`: operations may be called from several
/// threads, each blocks on the caller's thread, and callbacks run as
/// `Events` describes. The facade `VektaAPI` owns one.
// ModbusBus and GPIO are virtual bases: device families build on them too.
class Vekta : public Servo,
              public Motion,
              public Config,
              public Record,
              virtual public ModbusBus,
              virtual public GPIO,
              public Gripper,
              public FtSensor,
              public Track,
              public Robotiq,
              public BaseBoard {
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

    // --- text commands -------------------------------------------------------------------------
    /// Runs one text command (upper-cased first): the selected operation's
    /// result as it is, 0 for an absent command, or (-4, "command {} is not
    /// exist") when no row matches. A non-integral command number or integer
    /// argument, and the operation's own argument errors, throw
    /// std::invalid_argument.
    CmdResult send_cmd_sync(std::optional<std::string> command = std::nullopt);
    /// Runs every line of a text-command file `times` times: 0 when done, the
    /// first negative integer result, -1 once the session is lost, -3 when
    /// the file cannot be read (nothing runs then) or a line throws.
    int run_gcode_file(const std::string& path, const GcodeFileOptions& options = {});

private:
    /// The G12 text command's pause of `seconds` on the caller's thread; a
    /// disconnect or an interrupt ends it early. Returns 0.
    friend int gcode_pause(Vekta& robot, double seconds);
};

}  // namespace vekta
