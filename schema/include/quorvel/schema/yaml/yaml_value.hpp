#pragma once
// The YAML value tree of one document: what the versioned loaders reconcile
// (migration, pruning) before a record is read from it. Built from the same
// event list the text reader walks, so a file is parsed only once.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/schema/yaml/yaml_error.hpp"
#include "quorvel/schema/yaml/yaml_events.hpp"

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
        tagged,  // str() holds the tag, tagged_value() the node
    };

    YamlValue() noexcept : text_(), unsigned_(0) {}
    YamlValue(const YamlValue& other);
    // The moved-from value is left null.
    YamlValue(YamlValue&& other) noexcept;
    YamlValue& operator=(const YamlValue& other);
    YamlValue& operator=(YamlValue&& other) noexcept;
    ~YamlValue();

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

    // Each is the value of its own kind, and false or 0 for any other kind.
    bool as_bool() const { return kind_ == Kind::boolean && bool_; }
    std::uint64_t as_unsigned() const { return kind_ == Kind::unsigned_integer ? unsigned_ : 0; }
    std::int64_t as_negative() const { return kind_ == Kind::negative_integer ? negative_ : 0; }
    double as_float() const { return kind_ == Kind::floating ? float_ : 0; }
    // The text of a text node; the tag of a tagged node; for any other scalar
    // the text it was written as; empty for a sequence or a mapping (whose
    // writable str() is a scratch text that the node does not keep).
    const std::string& str() const;
    std::string& str();
    // The items of a sequence and the entries of a mapping; empty for any
    // other kind (the writable forms then give a scratch list that the node
    // does not keep: make the node with sequence() or mapping() first).
    const std::vector<YamlValue>& items() const;
    std::vector<YamlValue>& items();
    const std::vector<YamlEntry>& entries() const;
    std::vector<YamlEntry>& entries();
    // The node inside a tagged node; only on a tagged node.
    const YamlValue& tagged_value() const { return *inner_; }
    YamlValue& tagged_value() { return *inner_; }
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

    // Sets str(); a no-op on a sequence or a mapping.
    void set_source_text(std::string s);

    // In-place forms of text(), sequence() and mapping() for a builder that
    // fills each node where it lies: moving every node of a large tree into
    // its parent cost a tenth of the build. Each lets go of the node's parts
    // first; the collection forms give the empty list to fill.
    void assign_text(std::string_view s, TextMark mark);
    std::vector<YamlValue>& assign_sequence(TextMark mark);
    std::vector<YamlEntry>& assign_mapping(TextMark mark);

    // Lets go of the node's parts, leaving null where it began.
    void release() noexcept;

  private:
    // A large file's tree has tens of thousands of nodes, so a node keeps its
    // parts in two unions (56 bytes in all). The kind says which part is
    // alive: `items_` for a sequence, `entries_` for a mapping, `text_` for
    // every other kind; and `inner_` (owned) for a tagged node, the number
    // of its kind for a scalar.
    bool holds_text() const { return kind_ != Kind::sequence && kind_ != Kind::mapping; }
    void destroy() noexcept;
    void take(YamlValue&& other) noexcept;  // `this` holds no parts
    void copy_number(const YamlValue& other) noexcept;

    union {
        std::string text_;
        std::vector<YamlValue> items_;
        std::vector<YamlEntry> entries_;
    };
    union {
        bool bool_;
        std::uint64_t unsigned_;
        std::int64_t negative_;
        double float_;
        YamlValue* inner_;
    };
    TextMark mark_;
    Kind kind_ = Kind::null;
};

struct YamlEntry {
    YamlValue key;
    YamlValue value;
    friend bool operator==(const YamlEntry&, const YamlEntry&) = default;
};

struct ValueTreeOptions {
    // An integer beyond the 64-bit ranges becomes the nearest floating-point
    // number, as JSON readers take it, instead of failing the build. For
    // documents from elsewhere (API descriptions); the workspace's own
    // files keep the integer rules.
    bool wide_integers_as_floats = false;
};

// Builds the value tree of a parsed document: scalars typed by the core
// schema, aliases expanded (bounded by the repetition limits), nesting
// bounded by the depth budget, and a key repeated inside one mapping refused.
// A syntax error, a second document or an unknown anchor fails the build.
[[nodiscard]] std::expected<YamlValue, YamlError> build_value_tree(const YamlDocument& doc,
                                                                   ValueTreeOptions options = {});

// parse_document followed by build_value_tree.
[[nodiscard]] std::expected<YamlValue, YamlError> parse_value_tree(std::string_view text);

}  // namespace quorvel::schema
