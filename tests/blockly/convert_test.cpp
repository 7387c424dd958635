// The converter against block programs written the way the editor writes
// them: every emitted script compiles, and running it against a recording
// stand-in of the facade shows what the program does.

#include "script_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace vekta::blockly::test {
namespace {

using nlohmann::json;

// Matches whole elements, not substrings: a printed line with anything extra around the text does
// not count.
bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Inserts the blocks as raw markup under the default Blockly namespace, so the tests can write
// bare tags and also pass deliberately broken content.
std::string wrap(const std::string& blocks) {
    return "<xml xmlns=\"https://developers.google.com/blockly/xml\">" + blocks + "</xml>";
}

// --- every fixture ------------------------------------------------------------------------

struct FixtureCase {
    const char* file;
    // The expected result of to_script(): false as soon as one block of the fixture fails.
    bool converts;
    // Types of the failed blocks in the order they are reported. The whole list is compared, so an
    // extra or repeated failure breaks the test too.
    std::vector<std::string> failed_types;
};

TEST(BlocklyConvert, FixturesConvertToScriptsThatCompile) {
    const std::vector<FixtureCase> cases{
        {"motion.xml", true, {}},
        {"control.xml", true, {}},
        {"procedures.xml", true, {}},
        {"numbers.xml", true, {}},
        {"events.xml", true, {}},
        {"unsupported.xml", false, {"kivo_run_file"}},
        // The number field of the wait block carries code: that block fails.
        {"hostile.xml", false, {"wait"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Highlighting adds calls to the script, so each fixture is converted both ways with a
        // fresh tool, as one object converts only once.
        for (const bool highlight : {false, true}) {
            BlocklyTool tool(fixture(c.file));
            ToScriptOptions o;
            o.highlight_callback = highlight;
            EXPECT_EQ(tool.to_script(o), c.converts);
            // converted() tells that a conversion took place, not that it succeeded: for
            // unsupported.xml it is true although to_script() returned false.
            EXPECT_TRUE(tool.converted());
            std::vector<std::string> failed;
            for (const auto& f : tool.failures()) failed.push_back(f.type);
            EXPECT_EQ(failed, c.failed_types);
            // Checked for failing fixtures as well, because a block that cannot be converted must
            // still leave a script that compiles.
            const auto compiled = python_compile(tool.codes());
            EXPECT_TRUE(compiled.ok) << compiled.output << "\n" << tool.codes();
        }
    }
}

TEST(BlocklyConvert, SecondConversionReusesTextAndWritesFile) {
    BlocklyTool tool(fixture("motion.xml"));
    // ASSERT rather than EXPECT, since the rest of the test compares against the text this first
    // conversion produced.
    ASSERT_TRUE(tool.to_script({.arm = ArmSource::Address, .arm_address = "10.0.0.5"}));
    const std::string first = tool.codes();
    const auto out = std::filesystem::temp_directory_path() / "vekta_blockly_second.py";
    // Different options: the object converts once, so nothing changes.
    EXPECT_TRUE(tool.to_script({.highlight_callback = true}, out.string()));
    EXPECT_EQ(tool.codes(), first);
    // The file gets the stored text plus one closing line break, which codes() itself does not
    // carry.
    EXPECT_EQ(read_file(out.string()), first + "\n");
    std::filesystem::remove(out);
}

// --- what the programs do -----------------------------------------------------------------

TEST(BlocklyConvert, MotionProgramSkipsDisabledBlocksAndPrefersBlockOverShadow) {
    auto tool = convert_text(read_file(fixture("motion.xml")));
    // convert_text() has already converted the program, so codes() can be run without a
    // to_script() call here.
    const json run = run_fake(tool.codes());
    ASSERT_TRUE(run.at("error").is_null()) << run.dump();

    // Only the enabled move: down 20 along z, relative, waiting, radius -1.
    const auto moves = calls_of(run, "set_position");
    ASSERT_EQ(moves.size(), 1u) << run.dump();
    // In a recorded call, index 1 holds the positional arguments and index 2 the keyword
    // arguments. The move is checked through its keywords, the pause below through its first
    // positional value.
    const json& kw = moves[0].at(2);
    EXPECT_EQ(kw.at("z"), -20);
    EXPECT_EQ(kw.at("radius"), -1);
    EXPECT_EQ(kw.at("relative"), true);
    EXPECT_EQ(kw.at("wait"), true);
    EXPECT_EQ(kw.at("speed"), 80);  // set by the block before it
    // The sum is 0 only if neither key is present: a move along z must leave x and y out
    // altogether, not pass them as 0.
    EXPECT_EQ(kw.count("x") + kw.count("y"), 0u);

    // The sleep written with disabled="true" is skipped; the enabled one uses
    // the placed block (0.25 * 3), not the shadow's default 1.
    const auto pauses = calls_of(run, "set_pause_time");
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_DOUBLE_EQ(pauses[0].at(1).at(0).get<double>(), 0.75);
    EXPECT_TRUE(contains(printed_texts(run), "moved down"));
}

TEST(BlocklyConvert, ControlFlowConditionsLoopsAndVariables) {
    auto tool = convert_text(read_file(fixture("control.xml")));
    const json run = run_fake(tool.codes());
    ASSERT_TRUE(run.at("error").is_null()) << run.dump();
    const auto printed = printed_texts(run);
    // x = round(2.5) = 2 (halves to even), so 3 <= x fails; 29 is prime; the
    // loop ran 3 times (the block, not the shadow's 10).
    EXPECT_EQ(printed, std::vector<std::string>{"total=3"}) << run.dump();
    // The disabled stop inside the loop body never ran.
    EXPECT_TRUE(calls_of(run, "emergency_stop").empty());
}

TEST(BlocklyConvert, ProceduresCalledBeforeTheirDefinition) {
    auto tool = convert_text(read_file(fixture("procedures.xml")));
    const json run = run_fake(tool.codes());
    ASSERT_TRUE(run.at("error").is_null()) << run.dump();
    EXPECT_EQ(printed_texts(run), (std::vector<std::string>{"sum=9", "42"})) << tool.codes();
}

TEST(BlocklyConvert, ProcedureNamesAreNumberedWhereFirstMet) {
    // Prints x after the statements; the two definitions come last, in the given order.
    const auto program = [](const std::string& statements, const std::string& definitions) {
        // Definitions follow the calls, so the converter meets each procedure name first in a call
        // and must give the later definition the same name.
        return wrap("<variables><variable>x</variable></variables>" + statements + definitions);
    };
    // Builds a block that stores a procedure's return value in x and then continues with `next`.
    // The call sits inside an expression, unlike call_home, which is a statement of its own.
    const auto set_x_from = [](const std::string& procedure, const std::string& next) {
        return "<block type=\"variables_set\"><field name=\"VAR\">x</field><value name=\"VALUE\"><block "
               "type=\"procedures_callreturn\"><mutation name=\"" +
               procedure + "\"></mutation></block></value><next>" + next + "</next></block>";
    };
    const std::string print_x =
        "<block type=\"tool_console_with_variable\"><field name=\"c\">white</field><field name=\"m\">x=</field>"
        "<value name=\"VALUE\"><block type=\"variables_get\"><field name=\"VAR\">x</field></block></value></block>";
    const std::string call_home = "<block type=\"procedures_callnoreturn\"><mutation name=\"home\"></mutation><next>" +
                                  print_x + "</next></block>";
    // The body is a single reset block, so each run of this procedure leaves one recorded "reset"
    // call that can be counted.
    const auto def_resetting = [](const std::string& name) {
        return "<block type=\"procedures_defnoreturn\"><field name=\"NAME\">" + name +
               "</field><statement name=\"STACK\"><block type=\"reset\"/></statement></block>";
    };
    // The value 42 travels through x to the printed text, so "x=42" shows that the call reached
    // this definition and not the other one.
    const auto def_returning_42 = [](const std::string& name) {
        return "<block type=\"procedures_defreturn\"><field name=\"NAME\">" + name +
               "</field><value name=\"RETURN\"><block type=\"math_number\"><field "
               "name=\"NUM\">42</field></block></value></block>";
    };
    struct Case {
        const char* name;
        std::string xml;
        // How often the resetting procedure must run. In the first case "home" is called once,
        // giving 1; in the second "g" is defined but not called, giving 0, so a call to "f" that
        // landed in "g" would show up here.
        std::size_t resets;
    };
    const std::vector<Case> cases{
        {"expression call, statement call, both defined after",
         program(set_x_from("speed", call_home), def_resetting("home") + def_returning_42("speed")), 1},
        {"expression call, another procedure defined first",
         program(set_x_from("f", print_x), def_resetting("g") + def_returning_42("f")), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tool = convert_text(c.xml);
        ASSERT_TRUE(tool.to_script());
        const json run = run_fake(tool.codes());
        ASSERT_TRUE(run.at("error").is_null()) << run.dump();
        EXPECT_EQ(printed_texts(run), std::vector<std::string>{"x=42"}) << tool.codes();
        EXPECT_EQ(calls_of(run, "reset").size(), c.resets) << tool.codes();
    }
}

// In Python, ** binds tighter than a leading minus, so -2 ** 2 is -4. The base has to be grouped
// to give (-2) ** 2 = 4.
TEST(BlocklyConvert, PowerOfANegativeBaseKeepsItsSign) {
    const auto number = [](const char* n) {
        return std::string("<shadow type=\"math_number\"><field name=\"NUM\">") + n + "</field></shadow>";
    };
    // Negation as a block of its own, so the minus comes from an operator rather than from the
    // number's text. Ungrouped, -3 ** 2 would print -9 instead of 9.
    const auto neg = [](const std::string& operand) {
        return "<block type=\"math_single\"><field name=\"OP\">NEG</field><value name=\"NUM\">" + operand +
               "</value></block>";
    };
    struct Case {
        std::string base;
        const char* exponent;
        const char* printed;
    };
    // The odd exponent guards the other direction: (-2) ** 3 must stay -8, so simply dropping the
    // sign would fail.
    const std::vector<Case> cases{
        {number("-2"), "2", "4"},
        {neg(number("3")), "2", "9"},
        {number("-2"), "3", "-8"},
    };
    // One console block per case, in a sequence.
    std::string blocks;
    std::vector<std::string> expected;
    // Each console block is left open inside its <next>, so the next case nests in it and the
    // blocks run in order.
    for (const auto& c : cases) {
        blocks +=
            "<block type=\"tool_console_with_variable\"><field name=\"c\">white</field><field "
            "name=\"m\"></field><value name=\"VALUE\"><block type=\"math_arithmetic\"><field "
            "name=\"OP\">POWER</field><value name=\"A\">" +
            c.base + "</value><value name=\"B\">" + number(c.exponent) + "</value></block></value><next>";
        expected.emplace_back(c.printed);
    }
    // A block that prints nothing fills the innermost <next>; the loop after it closes one <next>
    // and one block for each case, three of each.
    blocks += "<block type=\"set_counter_reset\"/>";
    for (std::size_t i = 0; i < cases.size(); ++i) blocks += "</next></block>";
    auto tool = convert_text(wrap(blocks));
    ASSERT_TRUE(tool.to_script());
    const json run = run_fake(tool.codes());
    ASSERT_TRUE(run.at("error").is_null()) << run.dump();
    EXPECT_EQ(printed_texts(run), expected) << tool.codes();
}

TEST(BlocklyConvert, EditorNumberFormsAndSingleFieldBlocks) {
    // The numbers are compared as the text the script prints, so infinities and exponent forms
    // must reach Python as real numbers: 1e-07 is how Python writes that value.
    auto tool = convert_text(read_file(fixture("numbers.xml")));
    const json run = run_fake(tool.codes());
    ASSERT_TRUE(run.at("error").is_null()) << run.dump();
    // gpio_get_ci reads the controller IO cache, which exists (empty: 1) even
    // though nothing listens.
    EXPECT_EQ(printed_texts(run), (std::vector<std::string>{"values=inf,-inf,1e+21,1e-07,7", "ci=1", "single field"}));
}

TEST(BlocklyConvert, FieldTextsCannotInjectCode) {
    const auto marker = std::filesystem::path("/tmp/pwned");
    // Removed up front, so a file left by an earlier run cannot make the final check fail.
    std::filesystem::remove(marker);
    // Highlighting is switched on so that block ids, which are free text too, also end up in the
    // script.
    auto tool = convert_text(read_file(fixture("hostile.xml")), {.highlight_callback = true});
    const json run = run_fake(tool.codes());
    // One block of this fixture fails to convert, yet the remaining program must run through
    // without an error.
    ASSERT_TRUE(run.at("error").is_null()) << run.dump();
    const auto printed = printed_texts(run);
    // Texts arrive whole, quotes, backslash, line break and non-ASCII included.
    ASSERT_EQ(printed.size(), 2u) << run.dump();
    EXPECT_EQ(printed[0], "say \"hi\" \\ back\nprint(\"injected\") \u2713 \u00e9");
    EXPECT_EQ(run.at("printed").at(1).at(1), "white\", \"x");  // after the start banner
    // The odd variable name is just a name: it holds 7.
    EXPECT_EQ(printed[1], "var=7");
    // The block id reaches the callback as plain data, with its quote, parenthesis and line break
    // intact.
    EXPECT_EQ(run.at("highlighted").at(0), "h1\")\nprint(\"id");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(BlocklyConvert, HighlightCallsPrecedeHighlightedBlocksOnly) {
    const std::string xml = wrap(R"(
      <block type="tool_comment" id="k1"><field name="c">note</field>
        <statement name="DO">
          <block type="wait" id="k2"><value name="t"><shadow type="math_number"><field name="NUM">0</field></shadow></value></block>
        </statement>
        <next><block type="set_counter_reset" id="k3"/></next>
      </block>)");
    auto with = convert_text(xml, {.highlight_callback = true});
    const json run = run_fake(with.codes());
    // The comment block k1 gets no highlight call of its own, but k2 in its body and k3 after it
    // do, in the order they run.
    EXPECT_EQ(run.at("highlighted"), json({"k2", "k3"}));
    auto without = convert_text(xml);
    // at() throws on a missing key, so the list must be there and be empty.
    EXPECT_TRUE(run_fake(without.codes()).at("highlighted").empty());
}

TEST(BlocklyConvert, DigitalEventFiresOnRisingInput) {
    BlocklyTool tool(fixture("events.xml"));
    // The tool is converted once and its script reused for both cases; only the simulated inputs
    // differ.
    ASSERT_TRUE(tool.to_script({.arm = ArmSource::Supplied, .wait_seconds = 0, .is_exec = true}));
    // Input 0 goes high on the third read after the program has started (the
    // listener thread starts during setup, before the event is registered);
    // the arm stops after a while, which ends the event loop. The pattern
    // helper reads inputs 0..3 = 1,0,1,0 from position 3 (5 = 0b0101).
    const json matching = {0, {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}}};
    // The same reply as above with 0 in place of 5, so no input is set and going from this to
    // `matching` counts as a change.
    const json none_set = {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}}};
    // One reply per read, each a status code and then the two inputs: input 0 reads 0, 0 and then
    // 1. As the inner lists start with numbers, the JSON library builds arrays here and not
    // objects.
    const json tool_inputs = {{0, {0, 0}}, {0, {0, 0}}, {0, {1, 0}}};
    struct Case {
        const char* name;
        json cgpio;
    };
    const std::vector<Case> cases{
        {"controller inputs steady", {{"results", {{"get_cgpio_state", matching}}}}},
        // The program listens to the controller inputs but has no controller
        // event: their change must not stop the listener, which also serves
        // the tool input and keeps the cache the pattern helper reads.
        {"controller inputs change before the tool input",
         {{"sequences", {{"get_cgpio_state", {none_set, matching}}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json config{{"hold_sequences", true}, {"stop_after", 3.0}};
        // update() replaces whole top-level entries, so it has to come before the tool inputs are
        // added. The other way round, the second case's "sequences" would overwrite them and the
        // event could not fire.
        config.update(c.cgpio);
        config["sequences"]["get_tgpio_digital"] = tool_inputs;
        const json run = run_fake(tool.codes(), config);
        ASSERT_TRUE(run.at("error").is_null()) << run.dump();
        const auto printed = printed_texts(run);
        // Exactly one line is expected for the single change from 0 to 1; a handler that fired
        // again on later reads would raise the count.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), "input 0 high"), 1) << run.dump();
        EXPECT_TRUE(contains(printed, "pattern matched")) << run.dump();
    }
}

TEST(BlocklyConvert, EventsStillFireAfterTheProgramFailed) {
    // The program fails at once (1 % 0); its event must go on firing until the arm stops.
    const std::string xml = wrap(R"(
      <block type="event_gpio_digital" id="f1"><field name="io">0</field><field name="trigger">HIGH</field>
        <statement name="DO">
          <block type="tool_console" id="f2"><field name="c">white</field><field name="m">input 0 high</field></block>
        </statement>
      </block>
      <block type="variables_set" id="f3"><field name="VAR">x</field>
        <value name="VALUE"><block type="math_modulo" id="f4">
          <value name="DIVIDEND"><shadow type="math_number"><field name="NUM">1</field></shadow></value>
          <value name="DIVISOR"><shadow type="math_number"><field name="NUM">0</field></shadow></value>
        </block></value>
      </block>)");
    auto tool = convert_text(xml);
    ASSERT_TRUE(tool.to_script());
    // The third read brings input 0 high, which leaves time for the main program to fail first.
    const json config{{"sequences", {{"get_tgpio_digital", {{0, {0, 0}}, {0, {0, 0}}, {0, {1, 0}}}}}},
                      {"hold_sequences", true},
                      {"stop_after", 2.0}};
    const json run = run_fake(tool.codes(), config);
    // The division error must be caught inside the script and printed; it may not surface as the
    // run's own error.
    ASSERT_TRUE(run.at("error").is_null()) << run.dump();
    const auto printed = printed_texts(run);
    // Both lines are needed in this order: the report of the failure, then the event. The size is
    // asserted first because the checks below index into the list.
    ASSERT_EQ(printed.size(), 2u) << run.dump();
    EXPECT_NE(printed[0].find("MainException: "), std::string::npos) << run.dump();
    EXPECT_EQ(printed[1], "input 0 high") << run.dump();
}

// --- loop pacing ----------------------------------------------------------------------------

TEST(BlocklyConvert, LoopIntervalFromFrequency) {
    struct Case {
        // Empty means that no frequency was asked for, which differs from 0: without highlighting,
        // empty gives -1 and 0 gives 0.
        std::optional<double> frequency;
        bool highlight;
        double interval;
    };
    // A frequency of 100 gives 1 / 100 = 0.01 s. For 20000 the result is 0 rather than 0.00005,
    // and zero or negative frequencies give 0 as well. With no frequency, highlighting alone
    // brings in a pause of 0.001 s.
    for (const auto& c : std::vector<Case>{{100, false, 0.01},
                                           {20000, false, 0},
                                           {-1, false, 0},
                                           {0, false, 0},
                                           {std::nullopt, true, 0.001},
                                           {std::nullopt, false, -1}}) {
        auto tool = BlocklyTool::from_text(wrap(""));
        // The workspace is empty because the interval depends on the options alone. It is read
        // after the conversion, which is where the options are passed in.
        tool.to_script({.highlight_callback = c.highlight, .loop_max_frequency = c.frequency});
        EXPECT_DOUBLE_EQ(tool.loop_interval(), c.interval);
    }
}

TEST(BlocklyConvert, PacedNestedLoopsStillRunAndCompile) {
    const std::string xml = wrap(R"(
      <block type="controls_repeat_ext" id="r1">
        <value name="TIMES"><shadow type="math_number"><field name="NUM">2</field></shadow></value>
        <statement name="DO">
          <block type="controls_repeat_ext" id="r2">
            <value name="TIMES"><shadow type="math_number"><field name="NUM">2</field></shadow></value>
            <statement name="DO">
              <block type="tool_console" id="r3"><field name="c">white</field><field name="m">tick</field></block>
            </statement>
          </block>
        </statement>
      </block>
      <block type="controls_whileUntil" id="r4"><field name="MODE">UNTIL</field>
        <value name="BOOL"><block type="logic_boolean"><field name="BOOL">TRUE</field></block></value>
      </block>)");
    // A frequency of 100 makes the converter add pacing to the loops, which must not disturb the
    // nested bodies or the loop without a body.
    auto tool = convert_text(xml, {.loop_max_frequency = 100});
    ASSERT_TRUE(tool.to_script());
    const json run = run_fake(tool.codes());
    ASSERT_TRUE(run.at("error").is_null()) << run.dump();
    // Two outer passes of two inner ones make 4 ticks. The UNTIL loop starts with its condition
    // true and so runs zero times; treated as a while loop it would never end.
    EXPECT_EQ(printed_texts(run), std::vector<std::string>(4, "tick"));
}

// --- bad input ----------------------------------------------------------------------------

TEST(BlocklyConvert, BadDocumentsFailWithoutCrashing) {
    const std::vector<std::pair<const char*, std::string>> cases{
        {"not xml", "this is not XML <"},
        {"empty", ""},
        {"no workspace", "<?xml version=\"1.0\"?>"},
        {"unknown block", wrap("<block type=\"no_such_block\" id=\"z\"/>")},
        {"value without block or shadow", wrap("<block type=\"sleep\" id=\"z\"><value name=\"time\"></value></block>")},
        {"missing fields", wrap("<block type=\"move\" id=\"z\"><field name=\"o\">down</field></block>")},
        {"unknown comparison",
         wrap("<block type=\"controls_if\"><value name=\"IF0\"><block type=\"logic_compare\"><field "
              "name=\"OP\">); import os; (</field></block></value></block>")},
        {"break outside a loop", wrap("<block type=\"loop_break\"/>")},
        {"procedure nested in a loop",
         wrap("<block type=\"loop_run_forever\"><statement name=\"DO\"><block "
              "type=\"procedures_defnoreturn\"><field name=\"NAME\">p</field></block></statement></block>")},
        {"IO number with code",
         wrap("<block type=\"gpio_set_digital\"><field name=\"io\">0, 1); import os; (</field><field "
              "name=\"v\">HIGH</field></block>")},
        {"event IO number with code",
         wrap("<block type=\"event_gpio_digital\"><field name=\"io\">0_x(self): pass</field><field "
              "name=\"t\">HIGH</field></block>")},
    };
    // Each document must be refused through the return value, without an exception, and must still
    // leave a script that compiles, even when the XML could not be read at all.
    for (const auto& [name, xml] : cases) {
        SCOPED_TRACE(name);
        auto tool = BlocklyTool::from_text(xml);
        EXPECT_FALSE(tool.to_script());
        const auto compiled = python_compile(tool.codes());
        EXPECT_TRUE(compiled.ok) << compiled.output << "\n" << tool.codes();
    }
}

TEST(BlocklyConvert, DeepNestingFailsTheBlockButKeepsTheScriptValid) {
    // 150 nested ifs and a 100-deep expression: beyond what the script
    // language accepts, so the innermost blocks fail and the rest stays valid.
    std::string stmt = "<block type=\"set_counter_reset\"/>";
    // Built from the inside out: each pass wraps the text so far in one more if. At 150 levels the
    // script would exceed the 100 levels of indentation that CPython's tokenizer accepts.
    for (int i = 0; i < 150; ++i)
        stmt =
            "<block type=\"controls_if\"><value name=\"IF0\"><block type=\"logic_boolean\"><field "
            "name=\"B\">TRUE</field></block></value><statement name=\"DO0\">" +
            stmt + "</statement></block>";
    std::string expr = "<block type=\"math_number\"><field name=\"N\">1</field></block>";
    // The expression stands beside the nested ifs, not within them, so its depth of 100 is tested
    // on its own.
    for (int i = 0; i < 100; ++i)
        expr = "<block type=\"logic_negate\"><value name=\"BOOL\">" + expr + "</value></block>";
    const std::string xml = wrap(stmt +
                                 "<block type=\"variables_set\"><field name=\"VAR\">v</field><value "
                                 "name=\"VALUE\">" +
                                 expr + "</value></block>");
    auto tool = BlocklyTool::from_text(xml);
    EXPECT_FALSE(tool.to_script());
    const auto compiled = python_compile(tool.codes());
    EXPECT_TRUE(compiled.ok) << compiled.output;
}

TEST(BlocklyConvert, DeepNestingThatKeepsItsIndentationIsBoundedToo) {
    // Bodies walked at their block's own level: tens of thousands deep, the
    // walk must stop at the nesting bound instead of running out of stack.
    struct Case {
        // Serves as trace label and as the expected failure type. A chain is made of one type
        // throughout, so the block that hits the bound has this type at whatever depth that is.
        const char* type;
        std::string open;
        std::string close;
    };
    const std::vector<Case> cases{
        {"tool_comment", "<block type=\"tool_comment\"><field name=\"c\">n</field><statement name=\"DO\">",
         "</statement></block>"},
        {"tool_app_comment", "<block type=\"tool_app_comment\"><field name=\"c\">n</field><statement name=\"DO\">",
         "</statement></block>"},
        {"controls_if", "<block type=\"controls_if\"><statement name=\"ELSE\">", "</statement></block>"},
    };
    constexpr int kDepth = 50000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::string xml;
        // Room for all opening and closing tags, with 100 bytes spare for the innermost block,
        // avoids repeated growth of a string of several megabytes.
        xml.reserve(static_cast<std::size_t>(kDepth) * (c.open.size() + c.close.size()) + 100);
        // Opening and closing tags are appended in two passes; wrapping the text once per level
        // would copy it 50000 times.
        for (int i = 0; i < kDepth; ++i) xml += c.open;
        xml += "<block type=\"set_counter_reset\"/>";
        for (int i = 0; i < kDepth; ++i) xml += c.close;
        auto tool = BlocklyTool::from_text(wrap(xml));
        EXPECT_FALSE(tool.to_script());
        const auto failures = tool.failures();
        // One failure in total: the walk stops at the bound, and the blocks around that point must
        // not each report it again.
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].type, c.type);
        EXPECT_EQ(failures[0].reason, "blocks nested too deeply");
        const auto compiled = python_compile(tool.codes());
        EXPECT_TRUE(compiled.ok) << compiled.output;
    }
}

TEST(BlocklyConvert, PrefixedNamespaceAndBareTags) {
    // {p} marks where a namespace prefix goes, so both documents below share one body and differ
    // only in their tag names.
    const std::string body =
        "<{p}block type=\"tool_console\"><{p}field name=\"c\">white</{p}field><{p}field "
        "name=\"m\">hello</{p}field></{p}block>";
    const auto with_prefix = [&](const std::string& p) {
        std::string s = body;
        // Replaces one marker per pass until none is left. This ends because neither "" nor "b:"
        // contains the marker itself.
        for (std::size_t pos; (pos = s.find("{p}")) != std::string::npos;) s.replace(pos, 3, p);
        return s;
    };
    // The first document declares no namespace at all, the second binds it to the prefix b; both
    // must give the same program.
    for (const std::string& xml :
         {"<xml>" + with_prefix("") + "</xml>",
          "<b:xml xmlns:b=\"https://developers.google.com/blockly/xml\">" + with_prefix("b:") + "</b:xml>"}) {
        auto tool = convert_text(xml);
        ASSERT_TRUE(tool.to_script()) << xml;
        EXPECT_EQ(printed_texts(run_fake(tool.codes())), std::vector<std::string>{"hello"});
    }
}

}  // namespace
}  // namespace vekta::blockly::test
