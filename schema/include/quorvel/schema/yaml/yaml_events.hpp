#pragma once
// A YAML text as the flat event list of its one document. Both the value
// tree and the record readers are built on this list, so a file is parsed
// exactly once whichever way it is read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/schema/yaml/yaml_error.hpp"

namespace quorvel::schema {

enum class ScalarStyle : std::uint8_t { plain, single_quoted, double_quoted, literal, folded };

// One event is 32 bytes: a large file has tens of thousands of them, all
// alive while its value tree is built and read. A scalar's text and the tag
// before it sit side by side in the document's arena, so one pointer and two
// sizes give both; the text size and the target share their slot because no
// event has both.
class YamlEvent {
  public:
    enum class Type : std::uint8_t {
        scalar,
        sequence_start,
        sequence_end,
        mapping_start,
        mapping_end,
        alias,
        end_of_input,
    };
    static constexpr std::size_t kUnclosed = UINT32_MAX;

    Type type = Type::end_of_input;
    ScalarStyle style = ScalarStyle::plain;
    bool has_tag = false;
    TextMark mark;  // where the node begins (an anchor or tag written before it included)

    // A scalar's content after unquoting, escapes and folding; empty for
    // every other event.
    std::string_view text() const {
        return type == Type::scalar ? std::string_view(data_, size_or_target_) : std::string_view();
    }
    // The full tag, handles resolved ("tag:yaml.org,2002:str", "!name").
    std::string_view tag() const { return {data_ - tag_size_, tag_size_}; }
    // alias: index of the event where the anchored node begins;
    // sequence/mapping start: index of the matching end event (kUnclosed when
    // the parser stopped before it); kUnclosed for every other event.
    std::size_t target() const {
        return type == Type::scalar ? kUnclosed : static_cast<std::size_t>(size_or_target_);
    }

    bool is_plain_untagged() const {
        return type == Type::scalar && style == ScalarStyle::plain && !has_tag;
    }

    // For the parser: `tag_and_text` points at the tag's first byte, the
    // text (scalars only) follows the tag directly.
    void set_texts(const char* tag_and_text, std::size_t tag_size, std::size_t text_size) {
        data_ = tag_and_text ? tag_and_text + tag_size : nullptr;
        tag_size_ = static_cast<std::uint32_t>(tag_size);
        if (type == Type::scalar) size_or_target_ = static_cast<std::uint32_t>(text_size);
    }
    void set_target(std::size_t target) { size_or_target_ = static_cast<std::uint32_t>(target); }

  private:
    const char* data_ = nullptr;                 // the text's first byte; the tag ends here
    std::uint32_t size_or_target_ = UINT32_MAX;  // scalar: text size; others: target
    std::uint32_t tag_size_ = 0;
};

// The core schema's tags, in their resolved form.
inline constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";
inline constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";
inline constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";
inline constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
inline constexpr std::string_view kFloatTag = "tag:yaml.org,2002:float";

// A local tag is one written "!name"; it names an enumeration variant.
inline bool is_local_tag(const YamlEvent& e) {
    return e.has_tag && e.tag().starts_with('!');
}

// Holds the texts of a document's events in a few large blocks, so that an
// event costs no allocation of its own and the views stay valid for the
// document's life.
class TextArena {
  public:
    // Stores `first` and `second` side by side; returns where `first` begins
    // (null when both are empty).
    const char* store_pair(std::string_view first, std::string_view second);

  private:
    static constexpr std::size_t kBlock = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = kBlock;  // in the last block
};

// Move-only: the events' texts point into its arena.
struct YamlDocument {
    std::vector<YamlEvent> events;           // empty only when pending_error is set
    std::optional<YamlError> pending_error;  // why the parser stopped early, if it did
    bool has_second_document = false;
    TextArena arena;

    YamlDocument() = default;
    YamlDocument(YamlDocument&&) = default;
    YamlDocument& operator=(YamlDocument&&) = default;
    YamlDocument(const YamlDocument&) = delete;
    YamlDocument& operator=(const YamlDocument&) = delete;

    // Index one past the node that begins at `i`.
    std::size_t node_end(std::size_t i) const;
};

// Nesting deeper than this is refused by every reader; the event collection
// stops a little past it so hostile input cannot grow the list unbounded.
inline constexpr std::size_t kDepthBudget = 128;

// The longest text parse_document reads: marks and event sizes are 32 bits.
inline constexpr std::size_t kMaxDocumentBytes = UINT32_MAX - 1;

// Whether a document may point into the text it was read from. Borrowed,
// the scalars written without quotes to undo or escapes to decode are views
// into the text instead of copies in the arena, and the text must outlive
// the document; the caller that reads a large file and lets the document go
// before the text saves a copy of most of it.
enum class TextLifetime : std::uint8_t { copied, borrowed };

// The events of a text's first document, pulled one at a time from the
// parser and none kept: for reading a large file's record without the whole
// list (a 40 MB chain has some seven million events). Only the reader that
// goes straight through the events and declines aliases and tags can use it.
// A text longer than kMaxDocumentBytes gives no event.
class YamlStream {
  public:
    explicit YamlStream(std::string_view text);
    ~YamlStream();
    YamlStream(const YamlStream&) = delete;
    YamlStream& operator=(const YamlStream&) = delete;

    // The event at index `i`, which is the one last given or the next one;
    // null past the document's last event, or where the parser stopped on
    // an error. The event and its texts stay valid until the next is pulled.
    const YamlEvent* at(std::size_t i);
    // Whether the text ended cleanly after the document's last event: no
    // error, and no second document. False until the document's events are
    // all given; from then on, the same answer at every call.
    bool ends_cleanly();

  private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
    std::size_t index_ = 0;  // of `current_`, once `started_`
    bool started_ = false;
    bool stopped_ = false;           // the document's events are all given, or an error came
    bool failed_ = false;            // an error came
    std::optional<bool> clean_end_;  // once the event past the document is pulled
    YamlEvent current_;
    std::string texts_;  // the current event's tag, then its text
};

// Parses the first document of `text` into its events. Never fails: a
// syntax error, an alias to an unknown anchor, or a text longer than
// kMaxDocumentBytes becomes the pending error, met by whichever reader
// needs the events past it.
YamlDocument parse_document(std::string_view text, TextLifetime lifetime = TextLifetime::copied);

}  // namespace quorvel::schema
