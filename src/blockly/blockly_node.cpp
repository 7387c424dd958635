/*
 * Loads a block program with pugixml and finds its elements by tag. Both constructors hand the
 * parse result to finish_load, which sets the root, the error text and the namespace prefix that
 * later lookups rely on. get_node and get_nodes walk the tree and leave the tag comparison to
 * is(), so the prefix is applied in one place.
 */
#include "blockly_node.hpp"

#include "convert_error.hpp"

#include "utils/console.hpp"

#include <fmt/format.h>

namespace vekta::blockly {

BlocklyNode::BlocklyNode(const std::string& path) {
    finish_load(doc_.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto));
    if (!loaded_ && load_error_.empty()) load_error_ = "cannot read " + path;
}

BlocklyNode::BlocklyNode(FromText, std::string_view xml) {
    finish_load(doc_.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto));
}

void BlocklyNode::finish_load(const pugi::xml_parse_result& result) {
    if (!result) {
        load_error_ = fmt::format("{} at offset {}", result.description(), result.offset);
        return;
    }
    root_ = doc_.document_element();
    if (!root_) {
        load_error_ = "no root element";
        return;
    }
    // Set before the namespace is read: an undeclared prefix is only logged, and the document
    // still counts as loaded, with tags then matched without a prefix.
    loaded_ = true;
    try {
        const std::string_view name = root_.name();
        const auto colon = name.find(':');
        std::string attr = "xmlns";
        if (colon != std::string_view::npos) {
            // The colon stays in the prefix: for a root "b:xml" prefix_ is "b:" and the attribute
            // looked up is "xmlns:b".
            prefix_ = std::string(name.substr(0, colon + 1));
            attr += ":" + std::string(name.substr(0, colon));
        }
        ns_uri_ = root_.attribute(attr.c_str()).value();
        if (!prefix_.empty() && ns_uri_.empty()) throw ConvertError("prefix " + prefix_ + " is not declared");
    } catch (const std::exception& e) {
        console::printf("get namespace exception: {}", e.what());
        prefix_.clear();
        ns_uri_.clear();
    }
}

bool BlocklyNode::is(pugi::xml_node node, std::string_view tag) const {
    if (node.type() != pugi::node_element) return false;
    const std::string_view name = node.name();
    if (name.size() != prefix_.size() + tag.size()) return false;
    return name.substr(0, prefix_.size()) == prefix_ && name.substr(prefix_.size()) == tag;
}

pugi::xml_node BlocklyNode::get_node(std::string_view tag, pugi::xml_node root) const {
    // An empty handle stands for the document root, so test the result of an earlier lookup before
    // passing it on, or the search covers the top level.
    if (!root) root = root_;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
        if (is(c, tag)) return c;
    return {};
}

std::vector<pugi::xml_node> BlocklyNode::get_nodes(std::string_view tag, pugi::xml_node root, bool descendant,
                                                   const Filters& filters) const {
    if (!root) root = root_;
    std::vector<pugi::xml_node> found;
    const auto keep = [&](pugi::xml_node n) {
        if (!is(n, tag)) return;
        for (const auto& [name, value] : filters) {
            const std::string key(name);
            const pugi::xml_attribute a = n.attribute(key.c_str());
            if (!a) throw ConvertError(fmt::format("<{}> has no attribute {}", tag, name));
            // Filters are tried in order and the first mismatch ends the test, so a missing
            // attribute raises only if the filters before it matched.
            if (value != a.value()) return;
        }
        found.push_back(n);
    };
    if (!descendant) {
        for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) keep(c);
        return found;
    }
    keep(root);
    // Document order without recursion.
    pugi::xml_node n = root.first_child();
    while (n && n != root) {
        keep(n);
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n != root && !n.next_sibling()) n = n.parent();
        // Back at the start element, its whole subtree has been visited.
        if (n == root) break;
        n = n.next_sibling();
    }
    return found;
}

}  // namespace vekta::blockly
