/*
 * Turns Blockly XML value blocks into Python expression text and provides the look-ups for reading
 * such blocks. translate() picks the expression by block type and fetches operands through
 * get_condition_expression(), which calls translate() again for a nested block or writes the
 * default of a shadow as a literal. Missing parts mostly surface as ConvertError, while
 * unsupported types become "None". Translation also leaves marks on the object: function numbers
 * in procedures_ and flags for helper methods that the generated text calls.
 */
#include "blockly_base.hpp"

#include "convert_error.hpp"
#include "py_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_map>

namespace vekta::blockly {

namespace {

// Nested expression blocks become nested parentheses; the script language
// refuses about 200 of them, so deeper nesting fails the block instead.
constexpr int kMaxExpressionDepth = 40;

// Counts one level of nesting for as long as it lives, so the count falls again on a return as
// well as on an exception. Depth 40 is accepted and the 41st level throws.
struct ExprDepth {
    int& depth;
    explicit ExprDepth(int& d) : depth(d) {
        if (++depth > kMaxExpressionDepth) {
            // The destructor does not run when the constructor throws, so the count is put back by
            // hand; otherwise later blocks would start too deep.
            --depth;
            throw ConvertError("expression blocks nested too deeply");
        }
    }
    ~ExprDepth() { --depth; }
    // A copy would lower the count a second time when destroyed.
    ExprDepth(const ExprDepth&) = delete;
    ExprDepth& operator=(const ExprDepth&) = delete;
};

// The unsigned char parameter matters: std::tolower is undefined for the negative values a signed
// char can hold.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// This table and the ones below are built on first use and returned by reference; their views
// point to string literals, which live as long as the program.
const std::unordered_map<std::string_view, std::string_view>& round_ops() {
    static const std::unordered_map<std::string_view, std::string_view> m{
        {"ROUND", "round"}, {"ROUNDUP", "math.ceil"}, {"ROUNDDOWN", "math.floor"}};
    return m;
}

// NEG is not listed, because translate() writes negation itself. LOG10 is a quotient of natural
// logarithms: for 1000, about 6.908 / 2.303, which is 3.
const std::unordered_map<std::string_view, std::string_view>& single_ops() {
    // "{}" is the operand.
    static const std::unordered_map<std::string_view, std::string_view> m{
        {"ROOT", "math.sqrt({})"}, {"ABS", "abs({})"},
        {"LN", "math.log({})"},    {"LOG10", "(math.log({}) / math.log(10))"},
        {"EXP", "math.exp({})"},   {"POW10", "math.pow(10, {})"},
        {"SIN", "math.sin({})"},   {"COS", "math.cos({})"},
        {"TAN", "math.tan({})"},   {"ASIN", "math.asin({})"},
        {"ACOS", "math.acos({})"}, {"ATAN", "math.atan({})"}};
    return m;
}

const std::unordered_map<std::string_view, std::string_view>& constants() {
    static const std::unordered_map<std::string_view, std::string_view> m{{"PI", "math.pi"},
                                                                          {"E", "math.e"},
                                                                          {"GOLDEN_RATIO", "((1 + math.sqrt(5)) / 2)"},
                                                                          {"SQRT2", "math.sqrt(2)"},
                                                                          {"SQRT1_2", "math.sqrt(0.5)"},
                                                                          {"INFINITY", "float(\"inf\")"}};
    return m;
}

const std::unordered_map<std::string_view, std::string_view>& arithmetic_ops() {
    static const std::unordered_map<std::string_view, std::string_view> m{
        {"ADD", "+"}, {"MINUS", "-"}, {"MULTIPLY", "*"}, {"DIVIDE", "/"}, {"POWER", "**"}};
    return m;
}

// These blocks differ just in the method called, and both controller digital types lead to the
// same one.
const std::unordered_map<std::string_view, std::string_view>& tgpio_reads() {
    static const std::unordered_map<std::string_view, std::string_view> m{
        {"gpio_get_digital", "get_tgpio_digital"},
        {"gpio_get_analog", "get_tgpio_analog"},
        {"gpio_get_controller_digital", "get_cgpio_digital"},
        {"gpio_get_controller_digital_di", "get_cgpio_digital"},
        {"gpio_get_controller_analog", "get_cgpio_analog"}};
    return m;
}

}  // namespace

// Takes the names of the comparison field as well as operator symbols, so "NEQ" and "!==" both
// give "!=". Text outside the table gives nullopt, which translate() reports as an error.
std::optional<std::string_view> ops_map(std::string_view text) {
    static const std::array<std::pair<std::string_view, std::string_view>, 12> table{{
        {"EQ", "=="},
        {"NEQ", "!="},
        {"LT", "<"},
        {"LTE", "<="},
        {"GT", ">"},
        {"GTE", ">="},
        {"===", "=="},
        {"!==", "!="},
        {">=", ">="},
        {">", ">"},
        {"<=", "<="},
        {"<", "<"},
    }};
    for (const auto& [k, v] : table)
        if (k == text) return v;
    return std::nullopt;
}

// --- look-ups -----------------------------------------------------------------------------

std::string BlocklyBase::field(pugi::xml_node block, std::size_t k) const {
    // k counts from 0. A missing field throws, so an empty result means that the field exists
    // without text.
    const auto fs = fields(block);
    if (k >= fs.size()) throw ConvertError(fmt::format("field {} is missing", k));
    return fs[k].text().get();
}

// Absence is a normal result here, unlike in field(): nullopt when no direct child field has the
// name, an empty string when it has no text. The first match wins.
std::optional<std::string> BlocklyBase::named_field(pugi::xml_node block, std::string_view name) const {
    for (pugi::xml_node c = block.first_child(); c; c = c.next_sibling())
        if (is(c, "field") && name == c.attribute("name").value()) return std::string(c.text().get());
    return std::nullopt;
}

pugi::xml_node BlocklyBase::value(pugi::xml_node block, std::size_t k) const {
    const auto vs = values(block);
    if (k >= vs.size()) throw ConvertError(fmt::format("value {} is missing", k));
    return vs[k];
}

// Reads the raw text of the first field found under the value, without translating the block that
// holds it.
std::string BlocklyBase::first_field_of_value(pugi::xml_node block, std::size_t k) const {
    const auto fs = get_nodes("field", value(block, k), true);
    if (fs.empty()) throw ConvertError(fmt::format("value {} has no field", k));
    return fs.front().text().get();
}

// A value with just a shadow throws, since its default is not a block the caller can work on.
pugi::xml_node BlocklyBase::block_of_value(pugi::xml_node block, std::size_t k) const {
    const pugi::xml_node b = get_node("block", value(block, k));
    if (!b) throw ConvertError(fmt::format("value {} holds no block", k));
    return b;
}

// Prefers the block's own field and falls back on the first field under its first value. The text
// is returned as it stands, so callers validate or quote it before it enters the script.
std::string BlocklyBase::get_field_value(pugi::xml_node block) const {
    if (const auto f = get_node("field", block)) return f.text().get();
    const auto vs = values(block);
    if (!vs.empty()) {
        const auto fs = get_nodes("field", vs.front(), true);
        if (!fs.empty()) return fs.front().text().get();
    }
    throw ConvertError("the block has no field");
}

// Returns the names in document order with duplicates kept, and an empty list when no document is
// loaded.
std::vector<std::string> BlocklyBase::get_variables() const {
    std::vector<std::string> names;
    if (!root()) return names;
    for (const auto& vars : get_nodes("variables"))
        for (const auto& v : get_nodes("variable", vars)) names.emplace_back(v.text().get());
    return names;
}

// The text type is tested first, so a text default of TRUE becomes a quoted string and not the
// Python constant True. What is neither text nor TRUE or FALSE has to pass require_number().
std::string BlocklyBase::shadow_literal(pugi::xml_node shadow) const {
    const pugi::xml_node f = get_node("field", shadow);
    if (!f) throw ConvertError("a shadow without field");
    const std::string text = f.text().get();
    const std::string_view type = shadow.attribute("type").value();
    if (type == "text") return py_str(text);
    if (text == "TRUE") return "True";
    if (text == "FALSE") return "False";
    return require_number(text, "the default value");
}

std::string BlocklyBase::get_block_value(pugi::xml_node value_node, const ArgMap* args) {
    return get_condition_expression(value_node, args);
}

std::string BlocklyBase::get_condition_expression(pugi::xml_node value_node, const ArgMap* args) {
    // The block the user placed wins over the default the editor writes before it.
    if (const pugi::xml_node b = get_node("block", value_node)) return translate(b, args);
    const pugi::xml_node shadow = get_node("shadow", value_node);
    if (!shadow) throw ConvertError("a value without block or shadow");
    return shadow_literal(shadow);
}

// Tolerates an empty input: when value k does not exist, the text in missing takes its place.
// math_value() is the strict counterpart and throws.
std::string BlocklyBase::operand(pugi::xml_node block, std::size_t k, const ArgMap* args, const char* missing) {
    const auto vs = values(block);
    if (k >= vs.size()) return missing;
    return get_condition_expression(vs[k], args);
}

std::string BlocklyBase::math_value(pugi::xml_node block, std::size_t k, const ArgMap* args) {
    return get_block_value(value(block, k), args);
}

// Gives a procedure the same Python name on each call: the first name met becomes function_1, the
// second function_2. The number comes from the size of the map, so removing entries would hand out
// a number twice.
std::string BlocklyBase::function_name(const std::string& procedure) {
    if (const auto it = procedures_.find(procedure); it != procedures_.end()) return it->second;
    // Recorded wherever the name is first met, an expression call included:
    // otherwise a later procedure would be handed the same number.
    return procedures_.emplace(procedure, fmt::format("function_{}", procedures_.size() + 1)).first->second;
}

// pugixml gives an empty string when the mutation or its name is missing, and such a call then
// refers to the procedure "1".
std::string BlocklyBase::called_procedure(pugi::xml_node block) const {
    const pugi::xml_node m = get_node("mutation", block);
    std::string name = m.attribute("name").value();
    return name.empty() ? "1" : name;
}

// Joins the translated values with commas, in the order of the value nodes. When their number
// differs from the declared arguments, the call is written without arguments, because the values
// could no longer be matched to parameters by position.
std::string BlocklyBase::call_arguments(pugi::xml_node block, const ArgMap* args) {
    const pugi::xml_node m = get_node("mutation", block);
    const auto declared = m ? get_nodes("arg", m) : std::vector<pugi::xml_node>{};
    const auto vs = values(block);
    if (declared.empty() || declared.size() != vs.size()) return {};
    std::string out;
    for (const auto& v : vs) {
        if (!out.empty()) out += ", ";
        out += get_condition_expression(v, args);
    }
    return out;
}

// --- translation --------------------------------------------------------------------------

std::string BlocklyBase::translate(pugi::xml_node block, const ArgMap* args) {
    // Held for the whole call, so each recursive translation of an operand adds one level. Results
    // that combine operands are wrapped in parentheses or a call, which keeps their grouping
    // wherever the text is inserted.
    ExprDepth depth(expression_depth_);
    const std::string type = block.attribute("type").value();
    const auto num = [&](std::string_view what) { return require_number(get_field_value(block), what); };

    if (type == "logic_boolean") return get_field_value(block) == "TRUE" ? "True" : "False";
    // An empty side counts as 0: LT with 3 on the left and nothing on the right gives (3 < 0).
    if (type == "logic_compare") {
        const auto op = ops_map(get_field_value(block));
        if (!op) throw ConvertError("unknown comparison " + py_str(get_field_value(block)));
        return fmt::format("({} {} {})", operand(block, 0, args, "0"), *op, operand(block, 1, args, "0"));
    }
    // The field holds names such as AND, and Python needs them in lower case. An empty side counts
    // as False.
    if (type == "logic_operation") {
        const std::string op = lower(get_field_value(block));
        if (op != "and" && op != "or") throw ConvertError("unknown logic operation " + py_str(op));
        return fmt::format("({} {} {})", operand(block, 0, args, "False"), op, operand(block, 1, args, "False"));
    }
    // Has no default, unlike the two-sided logic blocks: a negation without a value throws.
    if (type == "logic_negate") return fmt::format("(not ({}))", get_condition_expression(value(block, 0), args));
    // The arm methods return a sequence, and [1] picks its second element as the reading.
    if (const auto it = tgpio_reads().find(type); it != tgpio_reads().end())
        return fmt::format("self._arm.{}({})[1]", it->second, require_index(get_field_value(block), "the IO number"));
    // Takes one bit out of a state word: input 2 reads (self._cgpio_state[3] >> 2) & 1. The
    // conditional binds loosest in Python, so it covers the whole shift and gives 1 for inputs or
    // 0 for outputs while there is no state.
    if (type == "gpio_get_ci" || type == "gpio_get_co") {
        const std::string n = require_index(get_field_value(block), "the IO number");
        return fmt::format("((self._cgpio_state[{}] >> {}) & 1 if self._cgpio_state else {})",
                           type == "gpio_get_ci" ? 3 : 5, n, type == "gpio_get_ci" ? 1 : 0);
    }
    // The IO number is an offset from the first analog entry: input 1 reads index 6 + 1, output 1
    // reads 8 + 1.
    if (type == "gpio_get_ai" || type == "gpio_get_ao") {
        const std::string n = require_index(get_field_value(block), "the IO number");
        return fmt::format("(self._cgpio_state[{} + {}] if self._cgpio_state else 0)", type == "gpio_get_ai" ? 6 : 8,
                           n);
    }
    if (type == "gpio_match_controller_digitals_bin") {
        // Records that the generated text calls this helper method, which the script then has to
        // define.
        need_cgpio_match_ = true;
        return fmt::format("self._cgpio_digitals_is_matchs_bin({})", py_str(get_field_value(block)));
    }
    if (type == "get_suction_cup") return "self._arm.get_suction_cup()[1]";
    if (type == "check_air_pump_state")
        return fmt::format("self._arm.arm.check_air_pump_state({}, timeout=float({}))", field(block, 0) == "ON" ? 1 : 0,
                           require_number(field(block, 1), "the timeout"));
    // The block type is also the name of the arm method, so it goes into the text unchanged.
    if (type == "check_glim_gripper_is_catch" || type == "check_robotiq_is_catch")
        return fmt::format("self._arm.arm.{}(timeout=float({}))", type, require_number(field(block, 0), "the timeout"));
    if (type == "math_number") return num("the number");
    if (type == "math_arithmetic") {
        // Checked before math_value(), which would throw: an incomplete calculation becomes None
        // and does not fail the block.
        if (values(block).size() < 2) return "None";
        const auto op = arithmetic_ops().find(get_field_value(block));
        if (op == arithmetic_ops().end()) return "None";
        std::string a = math_value(block, 0, args);
        // The power binds tighter than a unary minus: -2 ** 2 is -(2 ** 2).
        // Every other operator binds looser, and the exponent side reads right.
        if (op->second == "**" && a.starts_with('-')) a = "(" + a + ")";
        return fmt::format("({} {} {})", a, op->second, math_value(block, 1, args));
    }
    if (type == "math_number_property") {
        if (values(block).empty()) return "None";
        const std::string prop = get_field_value(block);
        const std::string a = math_value(block, 0, args);
        if (prop == "EVEN") return fmt::format("({} % 2 == 0)", a);
        // Holds for negative numbers too, because Python's remainder takes the sign of the
        // divisor: -3 % 2 is 1.
        if (prop == "ODD") return fmt::format("({} % 2 == 1)", a);
        if (prop == "PRIME") {
            // Like the flag for the IO match, this notes that the script needs the is_prime
            // method.
            need_is_prime_ = true;
            return fmt::format("self.is_prime({})", a);
        }
        if (prop == "WHOLE") return fmt::format("({} % 1 == 0)", a);
        if (prop == "POSITIVE") return fmt::format("({} > 0)", a);
        if (prop == "NEGATIVE") return fmt::format("({} < 0)", a);
        if (prop == "DIVISIBLE_BY") {
            const std::string b = values(block).size() > 1 ? math_value(block, 1, args) : "0";
            return fmt::format("({} % {} == 0)", a, b);
        }
        return "None";
    }
    // randint() wants integers, so both limits pass through int(), which cuts 2.7 down to 2.
    if (type == "math_random_int")
        return fmt::format("random.randint(int({}), int({}))", math_value(block, 0, args), math_value(block, 1, args));
    if (type == "math_round") {
        const auto op = round_ops().find(get_field_value(block));
        if (op == round_ops().end()) return "None";
        return fmt::format("{}({})", op->second, math_value(block, 0, args));
    }
    if (type == "math_single" || type == "math_trig") {
        const std::string op = get_field_value(block);
        const std::string a = math_value(block, 0, args);
        // A plain 5 becomes -5. A number that is already negative, or a longer expression, is
        // wrapped: -5 becomes (-(-5)). The bare form starts with a minus, which is what the power
        // case above looks for.
        if (op == "NEG") return is_plain_number(a) && a.front() != '-' ? "-" + a : fmt::format("(-({}))", a);
        const auto it = single_ops().find(op);
        if (it == single_ops().end()) return "None";
        // fmt::runtime is needed because the template is chosen at run time. Just the template is
        // parsed, so braces inside the operand are copied as they are.
        return fmt::format(fmt::runtime(it->second), a);
    }
    if (type == "math_constant") {
        const auto it = constants().find(get_field_value(block));
        return it == constants().end() ? "None" : std::string(it->second);
    }
    if (type == "math_modulo") return fmt::format("({} % {})", math_value(block, 0, args), math_value(block, 1, args));
    // The values are number, lower limit and upper limit: 12 between 0 and 10 gives min(max(12,
    // 0), 10), which is 10.
    if (type == "math_constrain")
        return fmt::format("min(max({}, {}), {})", math_value(block, 0, args), math_value(block, 1, args),
                           math_value(block, 2, args));
    if (type == "variables_get") {
        // Inside a procedure, args maps parameter names to argument text, and a parameter hides a
        // variable of the same name. Other names are read from self._variables, where a variable
        // not yet set counts as 0.
        const std::string name = get_field_value(block);
        if (args)
            for (const auto& [param, arg] : *args)
                if (param == name) return arg;
        return fmt::format("self._variables.get({}, 0)", py_str(name));
    }
    if (type == "move_var") return num("the value");
    if (type == "tool_get_date") return "datetime.datetime.now()";
    // Both sides go through str(), because Python refuses to join text and numbers with a plus.
    if (type == "tool_combination")
        return fmt::format("(str({}) + {} + str({}))", operand(block, 0, args, "\"\""), py_str(get_field_value(block)),
                           operand(block, 1, args, "\"\""));
    if (type == "procedures_callreturn") {
        // The procedure may be called before its definition has been met; function_name() assigns
        // the number here and returns the same one later.
        const std::string name = function_name(called_procedure(block));
        return fmt::format("self.{}({})", name, call_arguments(block, args));
    }
    // An unknown type still yields a valid Python expression, so the surrounding statement can be
    // written.
    return "None";
}

}  // namespace vekta::blockly
