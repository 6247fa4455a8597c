#include "quorvel/engine/xml/xml_model.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "quorvel/engine/text/unicode_text.hpp"
#include "xml/xml_reader.hpp"

namespace quorvel::engine::xml {
namespace {

std::string_view local_name(std::string_view name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || colon + 1 == name.size()) return name;
    return name.substr(colon + 1);
}

bool is_namespace_declaration(std::string_view name) {
    return name == "xmlns" || name.starts_with("xmlns:");
}

// XML end-of-line handling: CR LF and a lone CR become LF.
std::string normalise_line_ends(std::string_view text) {
    if (text.find('\r') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void append_text_piece(XmlElement& element, std::string piece) {
    const std::string_view trimmed = text::trim(piece);
    if (trimmed.empty()) return;
    if (!element.text.empty()) element.text.push_back(' ');
    element.text.append(trimmed);
    element.children.push_back(XmlNode{std::move(piece)});
}

std::expected<XmlElement, XmlError> build_element(const Event& tag) {
    XmlElement element{std::string(local_name(tag.name))};
    element.attributes.reserve(tag.attributes.size());
    for (std::size_t i = 0; i < tag.attributes.size(); ++i) {
        const RawAttribute& attribute = tag.attributes[i];
        for (std::size_t j = 0; j < i; ++j) {
            if (tag.attributes[j].name == attribute.name) {
                return std::unexpected(XmlError{fmt::format(
                    "attribute `{}` appears twice in `<{}>`", attribute.name, tag.name)});
            }
        }
        if (is_namespace_declaration(attribute.name)) continue;
        auto value = normalise_attribute_value(attribute.value);
        if (!value) return std::unexpected(XmlError{std::move(value.error())});
        element.attributes.emplace_back(std::string(local_name(attribute.name)), std::move(*value));
    }
    return element;
}

XmlError at_byte(const std::string& message, std::size_t byte) {
    return XmlError{fmt::format("{} at byte {}", message, byte)};
}

}  // namespace

XmlElement::XmlElement() = default;
XmlElement::XmlElement(std::string element_name) : name(std::move(element_name)) {}
XmlElement::XmlElement(XmlElement&&) noexcept = default;
XmlElement& XmlElement::operator=(XmlElement&&) noexcept = default;

XmlElement::~XmlElement() {
    // Take the subtree apart level by level so that destroying a deeply
    // nested tree never recurses: every element reaches its destructor with
    // its children already moved out.
    if (children.empty()) return;
    std::vector<XmlNode> pending = std::move(children);
    while (!pending.empty()) {
        XmlNode node = std::move(pending.back());
        pending.pop_back();
        if (auto* element = std::get_if<XmlElement>(&node.value)) {
            for (XmlNode& child : element->children)
                pending.push_back(std::move(child));
            element->children.clear();
        }
    }
}

std::string XmlElement::string_value() const {
    struct Frame {
        const XmlElement* element;
        std::size_t next_child;
        std::size_t level;
    };
    std::string out;
    std::vector<Frame> stack{{this, 0, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next_child == frame.element->children.size()) {
            stack.pop_back();
            continue;
        }
        const XmlNode& child = frame.element->children[frame.next_child++];
        if (const auto* piece = std::get_if<std::string>(&child.value)) {
            out += *piece;
        } else if (frame.level < kStringValueDepth) {
            stack.push_back({&std::get<XmlElement>(child.value), 0, frame.level + 1});
        }
    }
    return std::string(text::trim(out));
}

std::expected<XmlElement, XmlError> parse_xml(std::string_view body) {
    XmlReader reader(body);
    XmlElement document;  // the synthetic document element
    // The open elements, innermost last, built in place in the tree: each is
    // the last child of the one before it, which takes no other child while
    // it is open, so the pointers stay valid. Elements moved down a stack
    // instead would hold a second element per level of a deep document.
    std::vector<XmlElement*> open{&document};
    for (;;) {
        auto event = reader.next();
        if (!event) return std::unexpected(at_byte(event.error().message, event.error().byte));
        switch (event->kind) {
            case EventKind::StartTag:
            case EventKind::EmptyTag: {
                auto element = build_element(*event);
                if (!element) return std::unexpected(std::move(element.error()));
                auto& siblings = open.back()->children;
                siblings.push_back(XmlNode{std::move(*element)});
                if (event->kind == EventKind::StartTag) {
                    open.push_back(&std::get<XmlElement>(siblings.back().value));
                }
                break;
            }
            case EventKind::EndTag: {
                if (open.size() <= 1)
                    return std::unexpected(XmlError{"a closing tag with nothing open"});
                // Growth leaves up to half of a list unused.
                open.back()->children.shrink_to_fit();
                open.pop_back();
                break;
            }
            case EventKind::Text:
                append_text_piece(*open.back(), normalise_line_ends(event->text));
                break;
            case EventKind::CData:
                append_text_piece(*open.back(), std::string(event->text));
                break;
            case EventKind::Reference: {
                auto resolved = resolve_reference(event->name);
                if (!resolved) return std::unexpected(at_byte(resolved.error(), event->byte));
                if (!resolved->known) {
                    return std::unexpected(XmlError{unknown_entity_message(event->name)});
                }
                append_text_piece(*open.back(), std::move(resolved->text));
                break;
            }
            case EventKind::EndOfInput: {
                if (open.size() > 1) {
                    return std::unexpected(
                        XmlError{fmt::format("{} unclosed element(s)", open.size() - 1)});
                }
                document.children.shrink_to_fit();
                const bool has_element = std::any_of(
                    document.children.begin(), document.children.end(),
                    [](const XmlNode& n) { return std::holds_alternative<XmlElement>(n.value); });
                if (!has_element) {
                    return std::unexpected(XmlError{"no elements — this is not an XML document"});
                }
                return document;
            }
        }
    }
}

std::vector<XmlModel::Entry> XmlModel::children(const XmlModelNode& node) {
    std::vector<Entry> entries;
    if (const auto* element = std::get_if<const XmlElement*>(&node)) {
        for_each_xml_child(**element, [&](std::string_view key, XmlModelNode child) {
            entries.emplace_back(std::string(key), child);
            return true;
        });
    }
    return entries;
}

}  // namespace quorvel::engine::xml
