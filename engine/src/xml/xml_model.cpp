#include "quorvel/engine/xml/xml_model.hpp"

#include <fmt/format.h>

#include <limits>
#include <unordered_map>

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

XmlError at_byte(const std::string& message, std::size_t byte) {
    return XmlError{fmt::format("{} at byte {}", message, byte)};
}

const XmlError kTooLarge{"the body is too large to read as XML"};

}  // namespace

// Fills a tree from the reader's events, with the open elements on a stack
// of positions (each open element's node is already in the tree).
class XmlTreeBuilder {
  public:
    XmlTreeBuilder() {
        tree_.names_.push_back({0, 0});  // the document element's empty name
        tree_.nodes_.emplace_back();
        tree_.kinds_.push_back(XmlTree::Kind::element);
        open_.push_back(Open{0, {0, 0}, 0, kNone});
    }

    std::expected<void, XmlError> start(const Event& tag) {
        auto name = intern(local_name(tag.name));
        if (!name) return std::unexpected(name.error());
        const auto at = static_cast<std::uint32_t>(tree_.nodes_.size());
        if (at == std::numeric_limits<std::uint32_t>::max()) return std::unexpected(kTooLarge);
        XmlTree::Node node;
        node.a = *name;
        node.c = static_cast<std::uint32_t>(tree_.attributes_.size());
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
            auto attribute_name = intern(local_name(attribute.name));
            if (!attribute_name) return std::unexpected(attribute_name.error());
            auto stored = store(*value);
            if (!stored) return std::unexpected(stored.error());
            tree_.attributes_.push_back({*attribute_name, *stored});
            ++node.d;
        }
        tree_.nodes_.push_back(node);
        tree_.kinds_.push_back(XmlTree::Kind::element);
        open_.back().in_run = false;
        open_.push_back(Open{at, {0, 0}, 0, kNone});
        return {};
    }

    // Closes the innermost element; false when only the document is open.
    bool end() {
        if (open_.size() <= 1) return false;
        close(open_.back());
        open_.pop_back();
        return true;
    }

    // A text piece of the innermost element; white space alone is not kept,
    // but inside a run, between two references, it is part of the run.
    std::expected<void, XmlError> piece(std::string_view text, bool normalise_line_ends) {
        if (text::trim(text).empty() && !(open_.back().pieces > 0 && open_.back().in_run))
            return {};
        auto span = normalise_line_ends ? store_normalised(text) : store(text);
        if (!span) return std::unexpected(span.error());
        XmlTree::Node node;
        node.a = span->at;
        node.b = span->size;
        tree_.nodes_.push_back(node);
        tree_.kinds_.push_back(XmlTree::Kind::piece);

        // The own text joins the runs of character data between child
        // elements, each trimmed, with one space; the pieces of one run (text
        // around a reference, a CDATA section next to text) are joined as
        // they stand. A single piece is its own text without a copy; further
        // ones are joined aside until the end.
        const std::string_view stored = tree_.text(*span);
        const std::string_view kept = text::trim(stored);
        const auto span_of = [&](std::string_view part) {
            return XmlTree::Span{span->at + static_cast<std::uint32_t>(part.data() - stored.data()),
                                 static_cast<std::uint32_t>(part.size())};
        };
        const std::string_view tail = stored.substr(kept.data() + kept.size() - stored.data());
        Open& open = open_.back();
        if (kept.empty()) {
            // White space inside a run ends it so far: it joins the white
            // space that ended the piece before (stored just before it), and
            // enters the text only if more of the run follows.
            open.tail = open.tail.size > 0 && open.tail.at + open.tail.size == span->at
                            ? XmlTree::Span{open.tail.at, open.tail.size + span->size}
                            : *span;
            ++open.pieces;
            return {};
        }
        if (open.pieces == 0) {
            open.first = span_of(kept);
        } else {
            if (open.joined == kNone) {
                open.joined = static_cast<std::uint32_t>(joined_.size());
                joined_.emplace_back(tree_.text(open.first));
            }
            std::string& joined = joined_[open.joined];
            if (open.in_run) {
                joined += tree_.text(open.tail);
                joined += stored.substr(0, stored.size() - tail.size());
            } else {
                joined += ' ';
                joined += kept;
            }
        }
        open.tail = span_of(tail);
        open.in_run = true;
        ++open.pieces;
        return {};
    }

    std::expected<XmlTree, XmlError> finish() {
        if (open_.size() > 1) {
            return std::unexpected(
                XmlError{fmt::format("{} unclosed element(s)", open_.size() - 1)});
        }
        close(open_.back());
        bool has_element = false;
        tree_.root().for_each_element([&](const XmlElement&) {
            has_element = true;
            return false;
        });
        if (!has_element)
            return std::unexpected(XmlError{"no elements — this is not an XML document"});
        if (!joined_failed_) {
            tree_.text_.shrink_to_fit();
            tree_.names_.shrink_to_fit();
            return std::move(tree_);
        }
        return std::unexpected(kTooLarge);
    }

  private:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    struct Open {
        std::uint32_t at;
        XmlTree::Span first;  // the first piece, trimmed
        std::uint32_t pieces;
        std::uint32_t joined;      // index into joined_, or kNone
        bool in_run = false;       // no child element since the last piece
        XmlTree::Span tail{0, 0};  // the white space that ends the last piece
    };

    // Ends an element: its own text becomes its last node, and its subtree
    // size is known.
    void close(const Open& open) {
        if (open.pieces > 0) {
            XmlTree::Span own = open.first;
            if (open.joined != kNone) {
                auto stored = store(joined_[open.joined]);
                joined_.pop_back();  // the innermost open element's is always the last
                if (stored)
                    own = *stored;
                else
                    joined_failed_ = true;
            }
            XmlTree::Node node;
            node.a = own.at;
            node.b = own.size;
            tree_.nodes_.push_back(node);
            tree_.kinds_.push_back(XmlTree::Kind::own_text);
            tree_.kinds_[open.at] = XmlTree::Kind::element_with_text;
        }
        tree_.nodes_[open.at].b = static_cast<std::uint32_t>(tree_.nodes_.size() - open.at - 1);
    }

    std::expected<XmlTree::Span, XmlError> store(std::string_view text) {
        if (text.size() > kMaxText - tree_.text_.size()) return std::unexpected(kTooLarge);
        const XmlTree::Span span{static_cast<std::uint32_t>(tree_.text_.size()),
                                 static_cast<std::uint32_t>(text.size())};
        tree_.text_.append(text);
        return span;
    }

    // XML end-of-line handling on the way in: CR LF and a lone CR become LF.
    std::expected<XmlTree::Span, XmlError> store_normalised(std::string_view text) {
        if (text.find('\r') == std::string_view::npos) return store(text);
        if (text.size() > kMaxText - tree_.text_.size()) return std::unexpected(kTooLarge);
        const auto at = static_cast<std::uint32_t>(tree_.text_.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                tree_.text_.push_back('\n');
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            } else {
                tree_.text_.push_back(text[i]);
            }
        }
        return XmlTree::Span{at, static_cast<std::uint32_t>(tree_.text_.size() - at)};
    }

    // One id per distinct name; each name is stored once.
    std::expected<std::uint32_t, XmlError> intern(std::string_view name) {
        const std::size_t hash = std::hash<std::string_view>{}(name);
        const auto [first, last] = ids_.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            if (tree_.name(it->second) == name) return it->second;
        }
        auto span = store(name);
        if (!span) return std::unexpected(span.error());
        const auto id = static_cast<std::uint32_t>(tree_.names_.size());
        tree_.names_.push_back(*span);
        ids_.emplace(hash, id);
        return id;
    }

    static constexpr std::size_t kMaxText = std::numeric_limits<std::uint32_t>::max();

    XmlTree tree_;
    std::vector<Open> open_;
    std::vector<std::string> joined_;  // own texts of several pieces, innermost last
    std::unordered_multimap<std::size_t, std::uint32_t> ids_;  // name hash to name id
    bool joined_failed_ = false;
};

std::string_view XmlElement::name() const {
    return tree_->name(tree_->nodes_[at_].a);
}

std::string_view XmlElement::text() const {
    if (tree_->kinds_[at_] != XmlTree::Kind::element_with_text) return {};
    const XmlTree::Node& node = tree_->nodes_[at_ + tree_->nodes_[at_].b];
    return tree_->text({node.a, node.b});
}

const void* XmlElement::identity() const {
    return &tree_->nodes_[at_];
}

const void* XmlElement::text_identity() const {
    return &tree_->nodes_[at_ + tree_->nodes_[at_].b];
}

std::size_t XmlElement::attribute_count() const {
    return tree_->nodes_[at_].d;
}

std::pair<std::string_view, std::string_view> XmlElement::attribute(std::size_t index) const {
    const XmlTree::Attribute& attribute = tree_->attributes_[tree_->nodes_[at_].c + index];
    return {tree_->name(attribute.name), tree_->text(attribute.value)};
}

const void* XmlElement::attribute_identity(std::size_t index) const {
    return &tree_->attributes_[tree_->nodes_[at_].c + index];
}

std::string XmlElement::string_value() const {
    std::string out;
    // The ends of the open elements below this one; their count is the level.
    std::vector<std::uint32_t> ends;
    const std::uint32_t end = at_ + 1 + tree_->nodes_[at_].b;
    for (std::uint32_t i = at_ + 1; i < end;) {
        while (!ends.empty() && i >= ends.back())
            ends.pop_back();
        const XmlTree::Node& node = tree_->nodes_[i];
        switch (tree_->kinds_[i]) {
            case XmlTree::Kind::piece:
                out += tree_->text({node.a, node.b});
                ++i;
                break;
            case XmlTree::Kind::own_text:
                ++i;
                break;
            case XmlTree::Kind::element:
            case XmlTree::Kind::element_with_text:
                if (ends.size() + 1 > kStringValueDepth) {
                    i += 1 + node.b;  // too deep: its whole subtree is left out
                } else {
                    ends.push_back(i + 1 + node.b);
                    ++i;
                }
                break;
        }
    }
    return std::string(text::trim(out));
}

std::expected<XmlTree, XmlError> parse_xml(std::string_view body) {
    XmlReader reader(body);
    XmlTreeBuilder builder;
    for (;;) {
        auto event = reader.next();
        if (!event) return std::unexpected(at_byte(event.error().message, event.error().byte));
        std::expected<void, XmlError> added;
        switch (event->kind) {
            case EventKind::StartTag:
                added = builder.start(*event);
                break;
            case EventKind::EmptyTag:
                added = builder.start(*event);
                if (added) builder.end();
                break;
            case EventKind::EndTag:
                if (!builder.end())
                    return std::unexpected(XmlError{"a closing tag with nothing open"});
                break;
            case EventKind::Text:
                added = builder.piece(event->text, true);
                break;
            case EventKind::CData:
                added = builder.piece(event->text, false);
                break;
            case EventKind::Reference: {
                auto resolved = resolve_reference(event->name);
                if (!resolved) return std::unexpected(at_byte(resolved.error(), event->byte));
                if (!resolved->known) {
                    return std::unexpected(XmlError{unknown_entity_message(event->name)});
                }
                added = builder.piece(resolved->text, false);
                break;
            }
            case EventKind::EndOfInput:
                return builder.finish();
        }
        if (!added) return std::unexpected(std::move(added.error()));
    }
}

}  // namespace quorvel::engine::xml
