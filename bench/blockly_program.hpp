#pragma once
// A generated block program of about n blocks, written the way the editor
// writes it: procedures of nested loops, conditions, motion and IO blocks,
// and a main sequence that calls them.

#include <string>

namespace vekta::bench {

std::string blockly_program(int blocks);

}  // namespace vekta::bench
