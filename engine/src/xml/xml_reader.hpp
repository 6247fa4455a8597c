#pragma once
// A small pull tokenizer for XML bodies. It delivers one event at a time:
// start tags, empty-element tags, end tags, text, CDATA sections, entity and
// character references (as separate events, never expanded here), and skips
// comments, declarations, processing instructions and DOCTYPE declarations
// (whose internal subset is skipped unread, so no DTD entity can ever be
// defined). It checks that end tags match the open element and that
// attributes are well formed; it keeps only a stack of open tag names, so
// any nesting depth costs memory, never call-stack depth.
//
// Views in events point into the input text, which must outlive the reader.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::engine::xml {

struct ReaderError {
    std::string message;
    std::size_t byte = 0;  // offset into the input where the problem was found
};

struct RawAttribute {
    std::string_view name;   // qualified name as written
    std::string_view value;  // between the quotes, references unresolved
    std::size_t byte = 0;    // where the attribute starts
};

enum class EventKind {
    StartTag,
    EmptyTag,
    EndTag,
    Text,
    CData,
    Reference,  // `name` holds what stands between "&" and ";"
    EndOfInput,
};

struct Event {
    EventKind kind = EventKind::EndOfInput;
    std::string_view name;                 // tag name, or reference name
    std::string_view text;                 // text or CDATA content
    std::vector<RawAttribute> attributes;  // start and empty-element tags
    std::size_t byte = 0;                  // where the event starts
};

class XmlReader {
  public:
    explicit XmlReader(std::string_view input) : input_(input) {}

    // The next event; EndOfInput repeats once reached. Unclosed elements at
    // the end are not the reader's concern (the caller keeps its own stack).
    [[nodiscard]] std::expected<Event, ReaderError> next();

  private:
    // A tag or CDATA event, or none for a skipped comment, declaration,
    // processing instruction or DOCTYPE.
    [[nodiscard]] std::expected<std::optional<Event>, ReaderError> read_markup();
    [[nodiscard]] std::expected<Event, ReaderError> read_tag(std::size_t start);
    [[nodiscard]] std::expected<Event, ReaderError> read_end_tag(std::size_t start);
    [[nodiscard]] std::expected<Event, ReaderError> read_reference(std::size_t start);
    [[nodiscard]] std::expected<void, ReaderError> skip_until(std::string_view terminator,
                                                              std::size_t start,
                                                              std::string_view what);
    [[nodiscard]] std::expected<void, ReaderError> skip_doctype(std::size_t start);
    std::size_t read_name(std::size_t from) const;
    std::size_t skip_space(std::size_t from) const;

    std::string_view input_;
    std::size_t pos_ = 0;
    std::vector<std::string_view> open_;
};

// Resolves a reference body ("lt", "#65", "#x41") to its character. An
// entity name other than the five predefined comes back with `known` false;
// a malformed character reference, or one naming a character XML does not
// allow, gives a message.
struct ResolvedReference {
    bool known = false;  // false: an entity name other than the five predefined
    std::string text;
};
[[nodiscard]] std::expected<ResolvedReference, std::string> resolve_reference(
    std::string_view name);

// The message for an entity name that is not one of the five predefined.
std::string unknown_entity_message(std::string_view name);

// An attribute value normalised as XML 1.0 prescribes: references resolved,
// each tab, carriage return and line feed (a CR LF pair counting as one)
// turned into a space. Fails with a message on a bad or unknown reference.
[[nodiscard]] std::expected<std::string, std::string> normalise_attribute_value(
    std::string_view raw);

}  // namespace quorvel::engine::xml
