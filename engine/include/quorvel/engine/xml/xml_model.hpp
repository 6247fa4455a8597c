#pragma once
// The in-memory form of an XML response body, for path selection: elements
// named by their local names, their attributes (namespace declarations left
// out) and their text, under one synthetic document element that may hold
// several top-level elements. Entities other than the five predefined ones
// are refused and no DTD is read, so nothing expands beyond the input.
//
// The tree is laid out flat: one 16-byte node per element and per stored
// text piece in document order (an element is followed by its whole
// subtree), names interned once, every name, value and text in one shared
// buffer. A body read this way costs a small multiple of its size, where a
// tree of separately allocated elements costs many times more; and no walk,
// build or teardown recurses, whatever the depth.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::engine::xml {

class XmlTree;

// One element of a tree, by position; valid while the tree lives.
class XmlElement {
  public:
    std::string_view name() const;  // local name; empty for the synthetic document element
    // Own text: the trimmed pieces joined with single spaces.
    std::string_view text() const;
    std::size_t attribute_count() const;
    // Local name and normalised value of the attribute at an index.
    std::pair<std::string_view, std::string_view> attribute(std::size_t index) const;

    // The untrimmed text of this element and its descendants, in document
    // order, then trimmed. Elements more than kStringValueDepth levels below
    // this one do not contribute.
    std::string string_value() const;

    // Calls on_element(child) for each child element, in order, until it
    // returns false.
    template <typename OnElement>
    void for_each_element(OnElement&& on_element) const;

    // Equal for the same element of the same tree.
    const void* identity() const;
    // Identities of the own text and of an attribute value, distinct from
    // every element's and from each other's.
    const void* text_identity() const;
    const void* attribute_identity(std::size_t index) const;

    friend bool operator==(const XmlElement&, const XmlElement&) = default;

  private:
    friend class XmlTree;
    friend class XmlTreeBuilder;
    XmlElement(const XmlTree* tree, std::uint32_t at) : tree_(tree), at_(at) {}

    const XmlTree* tree_;
    std::uint32_t at_;
};

inline constexpr std::size_t kStringValueDepth = 256;

class XmlTree {
  public:
    // The synthetic document element.
    XmlElement root() const { return XmlElement(this, 0); }

    // Bytes the tree holds on the heap, near enough for measuring.
    std::size_t capacity_bytes() const {
        return nodes_.size() * (sizeof(Node) + 1) + attributes_.size() * sizeof(Attribute) +
               names_.capacity() * sizeof(Span) + text_.capacity();
    }

  private:
    friend class XmlElement;
    friend class XmlTreeBuilder;

    // An element with own text has it as the last node of its subtree.
    enum class Kind : std::uint8_t { element, element_with_text, piece, own_text };
    static bool is_element(Kind kind) {
        return kind == Kind::element || kind == Kind::element_with_text;
    }
    struct Span {
        std::uint32_t at;
        std::uint32_t size;
    };
    // An element: a = name, b = nodes below it, c = first attribute, d =
    // attributes. A piece or own text: a = at, b = size in text_.
    struct Node {
        std::uint32_t a = 0;
        std::uint32_t b = 0;
        std::uint32_t c = 0;
        std::uint32_t d = 0;
    };
    struct Attribute {
        std::uint32_t name;
        Span value;
    };
    static_assert(sizeof(Node) == 16);

    std::string_view text(Span span) const {
        return std::string_view(text_).substr(span.at, span.size);
    }
    std::string_view name(std::uint32_t id) const { return text(names_[id]); }

    // In fixed-size blocks: a growing vector would hold up to twice the
    // nodes it needs, and copy them all at every growth.
    std::deque<Node> nodes_;
    std::deque<Kind> kinds_;
    std::deque<Attribute> attributes_;
    std::vector<Span> names_;  // by name id
    std::string text_;
};

template <typename OnElement>
void XmlElement::for_each_element(OnElement&& on_element) const {
    const std::uint32_t end = at_ + 1 + tree_->nodes_[at_].b;
    for (std::uint32_t i = at_ + 1; i < end;) {
        if (!XmlTree::is_element(tree_->kinds_[i])) {
            ++i;
            continue;
        }
        if (!on_element(XmlElement(tree_, i))) return;
        i += 1 + tree_->nodes_[i].b;
    }
}

struct XmlError {
    std::string message;
    const std::string& display() const { return message; }
};

// Parses a body into its tree, whose document element has at least one
// element child on success. The tree's positions are 32-bit: a body whose
// text does not fit is refused.
[[nodiscard]] std::expected<XmlTree, XmlError> parse_xml(std::string_view body);

// One child entry of an element as the path walker sees it.
struct XmlChild {
    enum class Kind : std::uint8_t { element, text, attribute };
    Kind kind;
    std::string_view name;  // element or attribute local name; "#text" for the own text
    XmlElement element;     // the child element, or the element that owns the text
    std::string_view text;  // own text or attribute value
    const void* identity;
};

// Calls on_child(child) for each child entry of an element, in order: child
// elements, then the own text when it is not empty, then each attribute.
// on_child returns false to stop.
template <typename OnChild>
void for_each_xml_child(const XmlElement& element, OnChild&& on_child) {
    bool go = true;
    element.for_each_element([&](const XmlElement& child) {
        go = on_child(XmlChild{XmlChild::Kind::element, child.name(), child, {}, child.identity()});
        return go;
    });
    if (!go) return;
    if (const std::string_view own = element.text(); !own.empty()) {
        if (!on_child(
                XmlChild{XmlChild::Kind::text, "#text", element, own, element.text_identity()}))
            return;
    }
    for (std::size_t i = 0; i < element.attribute_count(); ++i) {
        const auto [name, value] = element.attribute(i);
        if (!on_child(XmlChild{XmlChild::Kind::attribute, name, element, value,
                               element.attribute_identity(i)}))
            return;
    }
}

}  // namespace quorvel::engine::xml
