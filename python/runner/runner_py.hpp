#pragma once
// The run of a block program with Python objects for the callbacks: what the
// module's run_blockly_app binds, and what the C++ entry point calls once an
// interpreter is there.

#include "vekta/blockly/blockly_tool.hpp"

#include <pybind11/pybind11.h>

#include <string>

namespace vekta {
class Vekta;
}

namespace vekta::blockly {

/// Runs with the interpreter lock held by the caller. `highlight_callback` may
/// be None; `blockly_print` is any callable. A KeyboardInterrupt raised during
/// the run propagates (as py::error_already_set); other failures are codes.
int run_blockly_app_py(Vekta& robot, const std::string& path, int times, pybind11::object highlight_callback,
                       pybind11::object blockly_print, ToScriptOptions script);

}  // namespace vekta::blockly
