#pragma once
// The YAML value tree of one document: what the versioned loaders reconcile
// (migration, pruning) before a record is read from it. Built from the same
// event list the text reader walks, so a file is parsed only once.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/schema/yaml_error.hpp"
#include "quorvel/schema/yaml_events.hpp"

namespace quorvel::schema {

struct YamlEntry;

class YamlValue {
public:
    enum class Kind : std::uint8_t {
        null,
        boolean,
        unsigned_integer,  // fits in unsigned 64 bits
        negative_integer,  // fits in signed 64 bits
        floating,
        text,
        sequence,
        mapping,
        tagged,  // `text` holds the tag, `items[0]` the node
    };

    YamlValue() = default;
    static YamlValue null(TextMark mark = {});
    static YamlValue boolean(bool b, TextMark mark = {});
    static YamlValue unsigned_integer(std::uint64_t u, TextMark mark = {});
    static YamlValue negative_integer(std::int64_t i, TextMark mark = {});
    static YamlValue floating(double f, TextMark mark = {});
    static YamlValue text(std::string s, TextMark mark = {});
    static YamlValue sequence(std::vector<YamlValue> items, TextMark mark = {});
    static YamlValue mapping(std::vector<YamlEntry> entries, TextMark mark = {});
    static YamlValue tagged(std::string tag, YamlValue inner, TextMark mark = {});

    Kind kind() const { return kind_; }
    bool is(Kind k) const { return kind_ == k; }
    // Where the node begins in the text it came from.
    const TextMark& mark() const { return mark_; }

    bool as_bool() const { return bool_; }
    std::uint64_t as_unsigned() const { return unsigned_; }
    std::int64_t as_negative() const { return negative_; }
    double as_float() const { return float_; }
    // The text of a text node; the tag of a tagged node; for any other scalar
    // the text it was written as.
    const std::string& str() const { return text_; }
    std::string& str() { return text_; }
    const std::vector<YamlValue>& items() const { return items_; }
    std::vector<YamlValue>& items() { return items_; }
    const std::vector<YamlEntry>& entries() const { return entries_; }
    std::vector<YamlEntry>& entries() { return entries_; }
    const YamlValue& tagged_value() const { return items_[0]; }
    YamlValue& tagged_value() { return items_[0]; }
    // The tag's name without its leading "!".
    std::string_view tag_name() const;

    // The node with every tag around it set aside.
    const YamlValue& untagged() const;
    YamlValue& untagged();

    // The value of key `key` in a mapping (tags around keys set aside), or null.
    const YamlValue* find(std::string_view key) const;
    YamlValue* find(std::string_view key);

    // How the node is named in a type error: "unit value", "boolean `true`",
    // "integer `7`", "floating point `1.5`", "string \"x\"", "sequence",
    // "map", "enum".
    std::string describe() const;

    // Structural equality (marks and source texts of non-text scalars ignored).
    friend bool operator==(const YamlValue& a, const YamlValue& b);

    void set_source_text(std::string s) { text_ = std::move(s); }

private:
    Kind kind_ = Kind::null;
    bool bool_ = false;
    std::uint64_t unsigned_ = 0;
    std::int64_t negative_ = 0;
    double float_ = 0;
    TextMark mark_;
    std::string text_;
    std::vector<YamlValue> items_;
    std::vector<YamlEntry> entries_;
};

struct YamlEntry {
    YamlValue key;
    YamlValue value;
    friend bool operator==(const YamlEntry&, const YamlEntry&) = default;
};

// Builds the value tree of a parsed document: scalars typed by the core
// schema, aliases expanded (bounded by the repetition limits), nesting
// bounded by the depth budget, and a key repeated inside one mapping refused.
// A syntax error, a second document or an unknown anchor fails the build.
std::expected<YamlValue, YamlError> build_value_tree(const YamlDocument& doc);

// parse_document followed by build_value_tree.
std::expected<YamlValue, YamlError> parse_value_tree(std::string_view text);

}  // namespace quorvel::schema
