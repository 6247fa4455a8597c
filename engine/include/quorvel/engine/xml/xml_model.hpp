#pragma once
// The in-memory form of an XML response body, for path selection: elements
// named by their local names, their attributes (namespace declarations left
// out) and their text, under one synthetic document element that may hold
// several top-level elements. Entities other than the five predefined ones
// are refused and no DTD is read, so nothing expands beyond the input.
//
// Trees of any depth are built, walked and destroyed without recursion;
// elements are move-only so that no deep copy can recurse by accident.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvel::engine::xml {

struct XmlNode;

struct XmlElement {
    std::string name;  // local name; empty for the synthetic document element
    std::vector<std::pair<std::string, std::string>> attributes;  // local name, value
    std::vector<XmlNode> children;  // elements and untrimmed text pieces, in order
    std::string text;               // own text: the trimmed pieces joined with single spaces

    XmlElement();
    explicit XmlElement(std::string element_name);
    XmlElement(XmlElement&&) noexcept;
    XmlElement& operator=(XmlElement&&) noexcept;
    XmlElement(const XmlElement&) = delete;
    XmlElement& operator=(const XmlElement&) = delete;
    ~XmlElement();

    // The untrimmed text of this element and its descendants, in document
    // order, then trimmed. Elements more than kStringValueDepth levels below
    // this one do not contribute.
    std::string string_value() const;
};

inline constexpr std::size_t kStringValueDepth = 256;

struct XmlNode {
    std::variant<XmlElement, std::string> value;
};

struct XmlError {
    std::string message;
    const std::string& display() const { return message; }
};

// Parses a body into its synthetic document element, which has at least one
// element child on success.
[[nodiscard]] std::expected<XmlElement, XmlError> parse_xml(std::string_view body);

// A node as the path walker sees it: an element, or a text (an element's own
// text or an attribute value) borrowed from the tree.
using XmlModelNode = std::variant<const XmlElement*, const std::string*>;

// Calls on_child(key, node) for each child entry of an element, in order:
// child elements by name, then "#text" when the own text is not empty, then
// "@name" per attribute. Text nodes have none. on_child returns false to stop.
template <typename OnChild>
void for_each_xml_child(const XmlElement& element, OnChild&& on_child) {
    for (const XmlNode& child : element.children) {
        if (const auto* e = std::get_if<XmlElement>(&child.value)) {
            if (!on_child(std::string_view(e->name), XmlModelNode{e})) return;
        }
    }
    if (!element.text.empty()) {
        if (!on_child(std::string_view("#text"), XmlModelNode{&element.text})) return;
    }
    std::string key(1, '@');
    for (const auto& [name, value] : element.attributes) {
        key.resize(1);
        key.append(name);
        if (!on_child(std::string_view(key), XmlModelNode{&value})) return;
    }
}

}  // namespace quorvel::engine::xml

namespace quorvel::engine::xml {

// The node model of an XML document for path selection.
struct XmlModel {
    using Entry = std::pair<std::string, XmlModelNode>;
    // The child entries of a node as a list, in for_each_xml_child's order;
    // empty for a text node and for an element with no entries.
    static std::vector<Entry> children(const XmlModelNode& node);
};

}  // namespace quorvel::engine::xml
