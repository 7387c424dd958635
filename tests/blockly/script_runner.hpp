#pragma once
// Helpers for the converter tests: compile an emitted script with the system
// Python, and run it against the recording stand-in of the facade
// (fake_arm.py), reading back the calls and the printed lines.

#include "vekta/blockly/blockly_tool.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace vekta::blockly::test {

/// The fixture file of that name.
std::string fixture(const std::string& name);
/// The file's content.
std::string read_file(const std::string& path);

struct Compiled {
    bool ok = false;
    std::string output;  ///< the compiler's message when not ok
};
/// Compiles the script text with /usr/bin/python3 (nothing runs).
Compiled python_compile(const std::string& code);

/// Runs the script against the stand-in; `config` as fake_arm.py documents.
nlohmann::json run_fake(const std::string& code, const nlohmann::json& config = nlohmann::json::object());

/// Converts the XML text with the options given and the script executed the
/// way the runner executes it.
BlocklyTool convert_text(const std::string& xml, ToScriptOptions options = {});

/// Printed lines: the first argument of each print call, the start banner left out.
std::vector<std::string> printed_texts(const nlohmann::json& run);
/// The recorded calls of one operation, in order.
std::vector<nlohmann::json> calls_of(const nlohmann::json& run, const std::string& name);

}  // namespace vekta::blockly::test
