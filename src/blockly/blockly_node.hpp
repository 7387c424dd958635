#pragma once
// Access to the elements of a block-program document. Tags are looked up in
// the namespace of the root element: the editor writes a default namespace
// on the root (xmlns="..."), and then every element of the program carries
// it; a root written with a prefix ("b:xml") puts that prefix on every tag.

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vekta::blockly {

class BlocklyNode {
public:
    /// Reads the file at `path`; a file that cannot be read or parsed leaves
    /// the document empty, with the reason in load_error().
    explicit BlocklyNode(const std::string& path);
    /// Reads the document from memory.
    struct FromText {};
    BlocklyNode(FromText, std::string_view xml);

    bool loaded() const { return loaded_; }
    const std::string& load_error() const { return load_error_; }
    /// The root element (empty when nothing was loaded).
    pugi::xml_node root() const { return root_; }
    /// The root's namespace name ("" when none).
    const std::string& namespace_uri() const { return ns_uri_; }

    /// First direct child of `root` (the document root when empty) with `tag`.
    pugi::xml_node get_node(std::string_view tag, pugi::xml_node root = {}) const;
    using Filters = std::vector<std::pair<std::string_view, std::string_view>>;
    /// Direct children of `root` with `tag`, or with `descendant` the element
    /// itself and every element below it with that tag, in document order;
    /// then only those whose attributes equal every filter. An element that
    /// lacks a filtered attribute raises ConvertError.
    std::vector<pugi::xml_node> get_nodes(std::string_view tag, pugi::xml_node root = {}, bool descendant = false,
                                          const Filters& filters = {}) const;

    /// True when `node` is an element named `tag` in the document's namespace.
    bool is(pugi::xml_node node, std::string_view tag) const;

protected:
    void finish_load(const pugi::xml_parse_result& result);

    pugi::xml_document doc_;
    pugi::xml_node root_;
    bool loaded_ = false;
    std::string load_error_;
    std::string prefix_;  ///< "b:" when the root is written "b:xml", else ""
    std::string ns_uri_;
};

}  // namespace vekta::blockly
