/*
 * Builds one XML string for the converter benchmark by repeating a fixed 14-block unit until the
 * requested size is approached. Units are chained through nested next elements inside a procedure
 * definition, and a new procedure starts after 40 units. The output depends only on the requested
 * count, so repeated runs convert identical input.
 */
#include "blockly_program.hpp"

#include <fmt/format.h>

namespace vekta::bench {

namespace {

// Counts the block elements in one unit; the shadow number and the enclosing procedure definition
// are left out. Adding or removing a block in the template means changing this too.
constexpr int kBlocksPerUnit = 14;
// Caps nesting depth: each further unit sits six XML elements deeper, so 40 units reach about 234
// extra levels however large the program is.
constexpr int kUnitsPerProcedure = 40;

// One unit: a counted loop around a condition with motion and IO, a
// variable update and a procedure call; `tail` is what follows it.
std::string unit(int id, int callee, const std::string& tail) {
    // The id follows a different letter in each block, keeping block ids unique as long as callers
    // never reuse a number.
    return fmt::format(
        R"(<block type="controls_repeat_ext" id="r{0}"><value name="TIMES"><shadow type="math_number"><field name="NUM">10</field></shadow><block type="math_number" id="n{0}"><field name="NUM">2</field></block></value>)"
        R"(<statement name="DO"><block type="controls_if" id="i{0}"><mutation else="1"></mutation><value name="IF0"><block type="logic_compare" id="c{0}"><field name="OP">LT</field>)"
        R"(<value name="A"><block type="variables_get" id="g{0}"><field name="VAR" id="vx">x</field></block></value><value name="B"><block type="math_number" id="m{0}"><field name="NUM">{0}</field></block></value></block></value>)"
        R"(<statement name="DO0"><block type="move" id="v{0}"><field name="orientation">down</field><field name="wait">TRUE</field><field name="distance">5</field>)"
        R"(<next><block type="gpio_set_digital" id="d{0}"><field name="io">0</field><field name="level">HIGH</field><field name="delay">0</field></block></next></block></statement>)"
        R"(<statement name="ELSE"><block type="move_joints" id="j{0}"><field name="a1">0</field><field name="a2">10</field><field name="a3">20</field><field name="a4">0</field><field name="a5">30</field><field name="a6">0</field><field name="wait">TRUE</field></block></statement></block></statement>)"
        R"(<next><block type="variables_set" id="s{0}"><field name="VAR" id="vx">x</field><value name="VALUE"><block type="math_arithmetic" id="a{0}"><field name="OP">ADD</field>)"
        R"(<value name="A"><block type="math_number" id="p{0}"><field name="NUM">1</field></block></value><value name="B"><block type="math_number" id="q{0}"><field name="NUM">2</field></block></value></block></value>)"
        R"(<next><block type="procedures_callnoreturn" id="k{0}"><mutation name="proc{1}"></mutation>{2}</block></next></block></next></block>)",
        id, callee, tail.empty() ? std::string() : "<next>" + tail + "</next>");
}

}  // namespace

std::string blockly_program(int blocks) {
    // Rounds down, with a minimum of one unit: 500 gives 35 units, or 490 blocks plus one
    // definition.
    const int units = std::max(1, blocks / kBlocksPerUnit);
    std::string xml =
        R"(<xml xmlns="https://developers.google.com/blockly/xml"><variables><variable id="vx">x</variable></variables>)";
    int made = 0;
    int proc = 0;
    while (made < units) {
        const int n = std::min(kUnitsPerProcedure, units - made);
        // Built from the end, since each unit holds the rest of its sequence.
        std::string seq;
        // Adding made keeps numbering continuous across procedures.
        for (int i = n - 1; i >= 0; --i) seq = unit(made + i, proc + 1, seq);
        xml += fmt::format(
            R"(<block type="procedures_defnoreturn" id="f{0}"><field name="NAME">proc{0}</field><statement name="STACK">{1}</statement></block>)",
            proc + 1, seq);
        made += n;
        ++proc;
    }
    return xml + "</xml>";
}

}  // namespace vekta::bench
