#pragma once
// Field values and expressions: value inputs of a block (nested expression
// blocks) turned into expression text of the emitted script.

#include "blockly_node.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vekta::blockly {

/// Parameter names of the procedure being emitted → arg_1, arg_2, ...
using ArgMap = std::vector<std::pair<std::string, std::string>>;

class BlocklyBase : public BlocklyNode {
public:
    using BlocklyNode::BlocklyNode;

    /// Text of the block's first direct field, else of the first field inside
    /// its first value; ConvertError when there is none.
    std::string get_field_value(pugi::xml_node block) const;
    /// The expression of a value's block, else the literal of its shadow.
    std::string get_block_value(pugi::xml_node value, const ArgMap* args = nullptr);
    /// The expression of a value input.
    std::string get_condition_expression(pugi::xml_node value, const ArgMap* args = nullptr);
    /// Texts of the variable elements of the root's variables elements.
    std::vector<std::string> get_variables() const;

    bool need_is_prime() const { return need_is_prime_; }
    bool need_cgpio_match() const { return need_cgpio_match_; }

protected:
    // --- element look-ups --------------------------------------------------------------
    std::vector<pugi::xml_node> fields(pugi::xml_node block) const { return get_nodes("field", block); }
    std::vector<pugi::xml_node> values(pugi::xml_node block) const { return get_nodes("value", block); }
    /// Text of field k (from 0); ConvertError beyond the fields present.
    std::string field(pugi::xml_node block, std::size_t k) const;
    /// Text of the direct field named `name`, absent when there is none.
    std::optional<std::string> named_field(pugi::xml_node block, std::string_view name) const;
    /// Value k; ConvertError beyond the values present.
    pugi::xml_node value(pugi::xml_node block, std::size_t k) const;
    /// Text of the first field anywhere inside value k.
    std::string first_field_of_value(pugi::xml_node block, std::size_t k) const;
    /// The block inside value k (ConvertError when there is none).
    pugi::xml_node block_of_value(pugi::xml_node block, std::size_t k) const;

    /// The emitted function name of a procedure: the one in the procedure
    /// table, else function_N (N = table size + 1), recorded at once so that
    /// every call and the definition of one procedure share one name.
    std::string function_name(const std::string& procedure);
    /// "name" of the call's mutation, "1" when empty.
    std::string called_procedure(pugi::xml_node block) const;
    /// Arguments of a procedure call: translated values when the mutation's
    /// arg count equals the value count, else none.
    std::string call_arguments(pugi::xml_node block, const ArgMap* args);

    /// The literal that a shadow stands for: its boolean, text or number.
    std::string shadow_literal(pugi::xml_node shadow) const;

    /// Procedure name → emitted function name.
    std::map<std::string, std::string> procedures_;
    bool need_is_prime_ = false;
    bool need_cgpio_match_ = false;

private:
    std::string translate(pugi::xml_node block, const ArgMap* args);
    std::string operand(pugi::xml_node block, std::size_t k, const ArgMap* args, const char* missing);
    std::string math_value(pugi::xml_node block, std::size_t k, const ArgMap* args);
    int expression_depth_ = 0;
};

/// The comparison operator of a field text, absent for other texts.
std::optional<std::string_view> ops_map(std::string_view text);

}  // namespace vekta::blockly
