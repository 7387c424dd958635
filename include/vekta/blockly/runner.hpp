#pragma once
// Running a block program in-process against the caller's own robot object.
// Part of the vekta_blockly_runner library, which embeds a Python
// interpreter (the core vekta library does not need Python).
//
//   vekta::VektaAPI arm("192.168.1.10");
//   int code = vekta::blockly::run_blockly_app(arm, "demo", {.times = 2});
//
// Called from a C++ program, the first run starts an interpreter that stays
// for the life of the process; called from Python (through the vekta module)
// it runs in the interpreter that is already there.

#include "vekta/blockly/blockly_tool.hpp"

#include <functional>
#include <string>

namespace vekta {
class Vekta;
}

namespace vekta::blockly {

/// Named options of run_blockly_app.
struct RunOptions {
    /// How often the program runs; each run builds a new RobotMain (and
    /// initialises the robot again).
    int times = 1;
    /// Called with the block id before each highlighted block (any thread of
    /// the script). Empty: no highlight calls.
    std::function<void(const std::string& block_id)> highlight_callback{};
    /// The script's print function (text and, with highlighting, the colour
    /// name). Empty: the interpreter's own print.
    std::function<void(const std::string& text, const std::string& color)> blockly_print{};
    /// Conversion options; `arm` and `is_exec` are set by the run itself, and
    /// `highlight_callback` follows the callback above.
    ToScriptOptions script{};
};

/// Finds the program (`path`; else under the home folder's default projects
/// folder ".TESSARO/projects/test/vekta<joints>/app/myapp/<path>"; a folder
/// means its "app.xml"), converts it and runs it `times` times with `arm` bound
/// to the robot object's facade. The session's connection, state,
/// error/warning and count callback lists are restored afterwards, and the
/// threads the script started have ended when it returns.
/// Result: 0 NORMAL, -1 NOT_CONNECTED, -3 API_EXCEPTION (file not found and
/// other failures, logged), -11 CONVERT_FAILED (nothing ran), -12
/// RUN_BLOCKLY_EXCEPTION (the script raised; reported through the print
/// function as "run blockly app error: ...").
int run_blockly_app(Vekta& robot, const std::string& path, const RunOptions& options = {});

}  // namespace vekta::blockly
