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

#include "quorvel/schema/yaml_error.hpp"

namespace quorvel::schema {

enum class ScalarStyle : std::uint8_t { plain, single_quoted, double_quoted, literal, folded };

struct YamlEvent {
    enum class Type : std::uint8_t {
        scalar,
        sequence_start,
        sequence_end,
        mapping_start,
        mapping_end,
        alias,
        end_of_input,
    };
    static constexpr std::size_t kUnclosed = static_cast<std::size_t>(-1);

    Type type = Type::end_of_input;
    ScalarStyle style = ScalarStyle::plain;
    bool has_tag = false;
    TextMark mark;          // where the node begins (an anchor or tag written before it included)
    std::string_view text;  // a scalar's content after unquoting, escapes and folding
    std::string_view tag;   // the full tag, handles resolved ("tag:yaml.org,2002:str", "!name")
    // alias: index of the event where the anchored node begins;
    // sequence/mapping start: index of the matching end event (kUnclosed when
    // the parser stopped before it).
    std::size_t target = kUnclosed;

    bool is_plain_untagged() const {
        return type == Type::scalar && style == ScalarStyle::plain && !has_tag;
    }
};

// The core schema's tags, in their resolved form.
inline constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";
inline constexpr std::string_view kNullTag = "tag:yaml.org,2002:null";
inline constexpr std::string_view kBoolTag = "tag:yaml.org,2002:bool";
inline constexpr std::string_view kIntTag = "tag:yaml.org,2002:int";
inline constexpr std::string_view kFloatTag = "tag:yaml.org,2002:float";

// A local tag is one written "!name"; it names an enumeration variant.
inline bool is_local_tag(const YamlEvent& e) { return e.has_tag && e.tag.starts_with('!'); }

// Holds the texts of a document's events in a few large blocks, so that an
// event costs no allocation of its own and the views stay valid for the
// document's life.
class TextArena {
public:
    std::string_view store(std::string_view text);

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = kBlock;  // in the last block
};

// Move-only: the events' texts point into its arena.
struct YamlDocument {
    std::vector<YamlEvent> events;             // empty only when pending_error is set
    std::optional<YamlError> pending_error;    // why the parser stopped early, if it did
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

// Parses the first document of `text` into its events. Never fails: a
// syntax error or an alias to an unknown anchor becomes the pending error,
// met by whichever reader needs the events past it.
YamlDocument parse_document(std::string_view text);

}  // namespace quorvel::schema
