#pragma once
// Block programs: converts the XML file of a program made in the
// controller's visual programming application into a Python 3 script that
// drives the robot through the `vekta` Python module.
//
//   vekta::blockly::BlocklyTool tool("app.xml");
//   if (!tool.to_script({.arm_address = "192.168.1.10"}, "app.py")) { /* some blocks did not convert */ }
//   std::string script = tool.codes();
//
// Every text taken from the file reaches the script as an escaped string
// literal or a checked number, so a file cannot add code of its own to the
// script. Conversion never throws for a bad file: it reports through the
// success flag, failures() and the lines it prints.
//
// A program with IO events or listening keeps serving them after its last
// statement, and also after its statements failed (the script prints
// "MainException: ..."), until the arm stops, reports an error or loses the
// connection.
//
// Running a script in-process (run_blockly_app) needs the embedded
// interpreter of the vekta_blockly_runner library (vekta/blockly/runner.hpp).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vekta::blockly {

/// Where the script's robot handle comes from.
enum class ArmSource {
    CommandLine,  ///< a VektaAPI for the address given as the script's first argument
    Address,      ///< a VektaAPI for `arm_address`
    Supplied,     ///< no line: the runner binds `arm` itself
};

/// Named options of BlocklyTool::to_script.
struct ToScriptOptions {
    ArmSource arm = ArmSource::CommandLine;  ///< Where `arm` comes from (default: the command line).
    std::string arm_address{};               ///< used with ArmSource::Address (setting it alone selects Address)
    bool init = true;                        ///< clean warnings and errors, enable motion, set mode and state
    double wait_seconds = 1;                 ///< pause after the initialisation (seconds)
    int mode = 0;            ///< controller mode set by the initialisation (default 0, position control)
    int state = 0;           ///< controller state set by the initialisation (default 0, ready)
    bool error_exit = true;  ///< end the program when the controller reports an error
    bool stop_exit = true;   ///< end the program on the stop state 4
    /// True when the run binds a `highlight_callback`: each highlighted block
    /// then calls it with its block id, and console blocks pass their colour.
    bool highlight_callback = false;
    /// Maximum loop frequency in Hz; below 0 or above 10000 means no pacing.
    std::optional<double> loop_max_frequency{};
    /// The start lines run unconditionally (the script is executed, not started as a program).
    bool is_exec = false;
};

/// A block that did not convert.
struct BlockFailureInfo {
    std::string type;          ///< the block's type attribute
    std::string id;            ///< the block's id attribute
    std::string reason;        ///< why it did not convert
    bool unsupported = false;  ///< the block type has no conversion at all
};

/// Converts one block program into a Python script (see the notes at the
/// top of this header).
///
/// Threading: an object is not safe for concurrent use; give each thread
/// its own (separate objects share nothing). Conversion runs on the
/// caller's thread, touches no network and never waits.
class BlocklyTool {
public:
    /// Reads the file at `path`. A file that cannot be read or is not XML is
    /// reported by to_script (false) and by load_error().
    explicit BlocklyTool(const std::string& path);
    /// Reads the program from memory.
    static BlocklyTool from_text(std::string_view xml);
    ~BlocklyTool();
    BlocklyTool(BlocklyTool&&) noexcept;             ///< Takes over another tool's document and script.
    BlocklyTool& operator=(BlocklyTool&&) noexcept;  ///< Takes over another tool's document and script.

    /// Converts (once: later calls reuse the script and the flag) and, when
    /// `path` is given, writes the script and a final line feed to that file
    /// (UTF-8, replacing its content). Returns true when every block was
    /// converted; a block inside more than 80 others does not convert.
    /// Throws std::runtime_error when the file cannot be written.
    bool to_script(const ToScriptOptions& options = {}, const std::optional<std::string>& path = std::nullopt);

    /// The script text (empty before the first to_script).
    const std::string& codes() const;
    /// Whether to_script has produced the script (whatever its success flag).
    bool converted() const;
    /// Why the document could not be read ("" when it was).
    const std::string& load_error() const;
    /// Blocks that did not convert, in the order met.
    std::vector<BlockFailureInfo> failures() const;
    /// The loop interval in seconds chosen by the last conversion (−1: none).
    double loop_interval() const;

    /// Statement block types with a conversion.
    static std::vector<std::string> supported_blocks();

private:
    struct Impl;
    explicit BlocklyTool(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vekta::blockly
