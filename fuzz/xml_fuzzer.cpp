// The XML reader and its tree: any bytes are read without a crash and within
// bounded memory, whatever the nesting; a document that parses, written back
// from its tree, parses to the same tree.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/xml/xml_model.hpp"
#include "xml/xml_escape.hpp"
#include "xml/xml_reader.hpp"

namespace {

using quorvel::engine::xml::EscapeStyle;
using quorvel::engine::xml::XmlElement;

// Whether a local name reads back as itself: it begins as a name may, and
// keeps no colon ("a:b:c" has "b:c", which would lose its prefix again).
bool plain_name(std::string_view name) {
    const auto starts = [](unsigned char c) {
        return std::isalpha(c) != 0 || c == '_' || c >= 0x80;
    };
    return !name.empty() && starts(static_cast<unsigned char>(name[0])) &&
           name.find(':') == std::string_view::npos;
}

// The text escaped; a character XML cannot carry (the reader is lenient
// with the bodies it reads) leaves the tree unwritable.
std::string carried(std::string_view text, const EscapeStyle& style, bool& writable) {
    EscapeStyle kept = style;
    kept.replace_uncarriable = false;
    std::string out = quorvel::engine::xml::escaped(text, style);
    if (out != quorvel::engine::xml::escaped(text, kept)) writable = false;
    // A carriage return (from "&#13;") written as it is reads back as a line feed.
    if (text.find('\r') != std::string_view::npos) writable = false;
    return out;
}

// The tree as text: each element's own text first, then its attributes'
// values escaped, then its children. Iterative, as the tree is.
std::string written(const XmlElement& root, bool& writable) {
    using namespace quorvel::engine::xml;
    std::string out;
    struct Open {
        XmlElement element;
        std::vector<XmlElement> children;
        std::size_t next = 0;
    };
    std::vector<Open> stack;
    auto open = [&](const XmlElement& element) {
        Open entry{element, {}, 0};
        element.for_each_element([&](const XmlElement& child) {
            entry.children.push_back(child);
            return true;
        });
        if (!element.name().empty() && !plain_name(element.name())) writable = false;
        if (!element.name().empty()) {
            out += '<';
            out += element.name();
            std::set<std::string_view> names;
            for (std::size_t i = 0; i < element.attribute_count(); ++i) {
                const auto [name, value] = element.attribute(i);
                // Two prefixed attributes of one local name cannot both be
                // written under it.
                if (!names.insert(name).second) writable = false;
                // ":xmlns" is an attribute, but written as "xmlns" it would
                // declare a namespace.
                if (!plain_name(name) || name == "xmlns") writable = false;
                out += ' ';
                out += name;
                out += "=\"";
                out += carried(value, kAttributeStyle, writable);
                out += '"';
            }
            out += '>';
            out += carried(element.text(), kTextStyle, writable);
        }
        stack.push_back(std::move(entry));
    };
    open(root);
    while (!stack.empty()) {
        Open& top = stack.back();
        if (top.next < top.children.size()) {
            const XmlElement child = top.children[top.next++];
            open(child);
            continue;
        }
        if (!top.element.name().empty()) {
            out += "</";
            out += top.element.name();
            out += '>';
        }
        stack.pop_back();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::engine::xml;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The pull reader alone, to its end or its first error.
    XmlReader reader(text);
    for (std::size_t events = 0;; ++events) {
        auto event = reader.next();
        if (!event || event->kind == EventKind::EndOfInput) break;
        if (events > size + 1) __builtin_trap();  // every event consumes input
        for (const auto& attribute : event->attributes) {
            (void)normalise_attribute_value(attribute.value);
        }
        if (event->kind == EventKind::Reference) (void)resolve_reference(event->name);
    }

    auto tree = parse_xml(text);
    if (!tree) return 0;
    // A small multiple of the text, as the model promises.
    if (tree->capacity_bytes() > 64 * size + 4096) __builtin_trap();
    (void)tree->root().string_value();
    bool writable = true;
    const std::string once = written(tree->root(), writable);
    if (!writable) return 0;
    auto again = parse_xml(once);
    if (!again) __builtin_trap();
    bool rewritable = true;
    if (written(again->root(), rewritable) != once) __builtin_trap();
    return 0;
}
