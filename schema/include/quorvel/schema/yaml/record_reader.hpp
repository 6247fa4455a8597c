#pragma once
// Reading records: one generic algorithm over every source of a record.
//
//   read_record_from_tree<R>(tree)   the versioned loaders' road: from the
//                                    reconciled value tree (consumed).
//   read_record_from_text<R>(text)   straight from the YAML text, with errors
//                                    that name a path, a line and a column.
//   read_record_from_document<R>(doc) the same on an already parsed event
//                                    list, so a located re-read parses nothing.
//   read_record_from_events<R>(doc)  the tree's reading without the tree, for
//                                    documents it reads the same way; nothing
//                                    (and no error) for every other document.
//   read_record_from_stream<R>(text) the same from the events as they are
//                                    parsed, none kept, for large files.
//
// The algorithm (keys matched byte for byte against the description, repeats
// and unknown keys refused, first failure in document order wins, then the
// first missing required key in declaration order) is written once below,
// over any RecordSource; what differs between the sources lives in
// TreeSource, TextSource and EventSource, each checked against that surface.

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvel/schema/records/enums.hpp"
#include "quorvel/schema/records/record.hpp"
#include "quorvel/schema/yaml/alias_budget.hpp"
#include "quorvel/schema/yaml/node_path.hpp"
#include "quorvel/schema/yaml/yaml_error.hpp"
#include "quorvel/schema/yaml/yaml_events.hpp"
#include "quorvel/schema/yaml/yaml_scalars.hpp"
#include "quorvel/schema/yaml/yaml_value.hpp"

namespace quorvel::schema {

using Status = std::expected<void, YamlError>;

namespace detail {

// A record's keys with a lookup that compares a text only with the keys of
// its length. Keys are unique and never empty, so the index found is the
// one a scan in declaration order would find.
struct KeyLookup {
    std::span<const std::string_view> keys;   // in declaration order
    std::span<const std::uint8_t> by_length;  // key indexes, shortest keys first
    std::span<const std::uint8_t> first;      // by length: where its keys begin in by_length
    std::uint64_t plain_text = 0;             // bit i: key i, written plain, is typed as text

    // The index of the key spelled `text`, or -1.
    int find(std::string_view text) const {
        const std::size_t n = text.size();
        if (n + 1 >= first.size()) return -1;
        for (std::size_t j = first[n]; j < first[n + 1]; ++j) {
            // Keys are short: a loop beats a call of memcmp.
            const char* key = keys[by_length[j]].data();
            std::size_t k = 0;
            while (k < n && key[k] == text[k])
                ++k;
            if (k == n) return by_length[j];
        }
        return -1;
    }
    bool types_as_text(std::size_t i) const { return (plain_text >> i) & 1; }
};

template <std::size_t N, std::size_t Longest>
struct KeyLookupTables {
    std::array<std::uint8_t, N> by_length{};
    std::array<std::uint8_t, Longest + 2> first{};
    std::uint64_t plain_text = 0;
};

template <Record R>
constexpr std::size_t longest_key() {
    std::size_t longest = 0;
    for (std::string_view k : kKeyTable<R>)
        longest = std::max(longest, k.size());
    return longest;
}

template <Record R>
constexpr auto key_lookup_tables() {
    constexpr auto& keys = kKeyTable<R>;
    static_assert(keys.size() <= 64, "a record's keys are counted in 64 bits");
    KeyLookupTables<keys.size(), longest_key<R>()> t;
    std::size_t at = 0;
    for (std::size_t len = 0; len < t.first.size(); ++len) {
        t.first[len] = static_cast<std::uint8_t>(at);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].size() == len) t.by_length[at++] = static_cast<std::uint8_t>(i);
        }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (surely_plain_text(keys[i])) t.plain_text |= std::uint64_t{1} << i;
    }
    return t;
}

template <Record R>
inline constexpr auto kKeyLookupTables = key_lookup_tables<R>();

template <Record R>
constexpr bool keys_unique_and_named() {
    constexpr auto& keys = kKeyTable<R>;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].empty()) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (keys[i] == keys[j]) return false;
        }
    }
    return true;
}

template <Record R>
inline constexpr KeyLookup kKeyLookup = [] {
    static_assert(keys_unique_and_named<R>(), "a record's keys are distinct and not empty");
    return KeyLookup{kKeyTable<R>, kKeyLookupTables<R>.by_length, kKeyLookupTables<R>.first,
                     kKeyLookupTables<R>.plain_text};
}();

// The surface every source of records offers, and all the reading algorithm
// below asks of one. Each step works on the node at hand (the root first,
// then the one the walk reached) and, once it has read that node, moves on;
// a step that fails returns the error to report, and the source is asked for
// nothing more after it.
//
//   take_null()           whether the node is a null, which is then read;
//                         any other node is left for its value's reading.
//   read_text / read_bool / read_unsigned / read_float / read_enum
//                         read one scalar into `out`; read_unsigned refuses a
//                         value above `max`, naming the type as `name`, and
//                         read_enum gives the variant's ordinal in `table`.
//   begin_record(e)       opens the node as a record (`e` says what was
//                         expected, for the type error); false when it is
//                         read as a record without keys, whose entries are
//                         then not walked.
//   next_entry()          whether the open record or map has another entry;
//   read_key(keys)        its key's index in `keys`, an unknown key refused;
//   end_entry()           after the entry's value was read.
//   end_record()          after the record's last entry.
//   record_error(m)       an error placed at the record being read, for a
//                         repeated or missing key.
//   begin_list / next_element / end_element / end_list
//                         the same walk over a sequence;
//   begin_map / read_map_key / end_map_entry / end_map
//                         and over a map keyed by text.
//
// Optional refinements: SizedListSource tells a begun list's length up front,
// so the vector is allocated once; RepeatRefusingSource refuses a map that
// repeats a key, where the others let the later value replace the earlier.
template <class S>
concept RecordSource = requires(S& src, const S& held, std::string& text, bool& flag,
                                std::uint64_t& number, double& real, std::uint8_t& ordinal,
                                const EnumTable& table, const KeyLookup& keys,
                                std::string message) {
    { src.take_null() } -> std::same_as<std::expected<bool, YamlError>>;
    { src.read_text(text) } -> std::same_as<Status>;
    { src.read_bool(flag) } -> std::same_as<Status>;
    { src.read_unsigned(number, number, std::string_view{}) } -> std::same_as<Status>;
    { src.read_float(real) } -> std::same_as<Status>;
    { src.read_enum(table, ordinal) } -> std::same_as<Status>;

    { src.begin_record(std::string_view{}) } -> std::same_as<std::expected<bool, YamlError>>;
    { src.next_entry() } -> std::same_as<bool>;
    { src.read_key(keys) } -> std::same_as<std::expected<std::size_t, YamlError>>;
    { src.end_entry() } -> std::same_as<void>;
    { src.end_record() } -> std::same_as<void>;
    { held.record_error(std::move(message)) } -> std::same_as<YamlError>;

    { src.begin_list() } -> std::same_as<std::expected<bool, YamlError>>;
    { src.next_element() } -> std::same_as<bool>;
    { src.end_element() } -> std::same_as<void>;
    { src.end_list() } -> std::same_as<void>;

    { src.begin_map() } -> std::same_as<std::expected<bool, YamlError>>;
    { src.read_map_key() } -> std::same_as<std::expected<std::string, YamlError>>;
    { src.end_map_entry() } -> std::same_as<void>;
    { src.end_map() } -> std::same_as<void>;
};

template <class S>
concept SizedListSource = RecordSource<S> && requires(const S& held) {
    { held.list_size() } -> std::same_as<std::size_t>;
};

template <class S>
concept RepeatRefusingSource = RecordSource<S> && requires(const S& held) {
    { held.refuse_repeated_map_key() } -> std::same_as<Status>;
};

// Where the record being read began, so that errors about the whole record
// (a missing or repeated key) can be placed there.
struct RecordFrame {
    TextMark mark;
    std::size_t path_depth;
    bool opened;  // a mapping was opened (false: read as a mapping without keys)
};

// Reading from the value tree, which is consumed: texts are moved out and
// each node read is let go.
class TreeSource {
  public:
    explicit TreeSource(YamlValue& root) : cur_(&root) {}

    [[nodiscard]] std::expected<bool, YamlError> take_null();
    Status read_text(std::string& out);
    Status read_bool(bool& out);
    Status read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view name);
    Status read_float(double& out);
    Status read_enum(const EnumTable& table, std::uint8_t& ordinal);

    [[nodiscard]] std::expected<bool, YamlError> begin_record(std::string_view expectation);
    bool next_entry();
    [[nodiscard]] std::expected<std::size_t, YamlError> read_key(const KeyLookup& keys);
    void end_entry();
    void end_record();
    YamlError record_error(std::string message) const;

    [[nodiscard]] std::expected<bool, YamlError> begin_list();
    // How many elements the list just begun holds, so the record's vector
    // is allocated once.
    std::size_t list_size() const { return frames_.back().node->items().size(); }
    bool next_element();
    void end_element();
    void end_list();

    [[nodiscard]] std::expected<bool, YamlError> begin_map();
    [[nodiscard]] std::expected<std::string, YamlError> read_map_key();
    void end_map_entry() { end_entry(); }
    void end_map();

  private:
    YamlError error_here(std::string message) const;
    struct Frame {
        YamlValue* node;  // the sequence or mapping
        std::size_t next = 0;
    };
    YamlValue* cur_;
    std::vector<Frame> frames_;
    std::vector<RecordFrame> records_;
    NodePath path_;
};

// Reading straight from a document's events, with located errors.
class TextSource {
  public:
    explicit TextSource(const YamlDocument& doc);

    [[nodiscard]] std::expected<bool, YamlError> take_null();
    Status read_text(std::string& out);
    Status read_bool(bool& out);
    Status read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view name);
    Status read_float(double& out);
    Status read_enum(const EnumTable& table, std::uint8_t& ordinal);

    [[nodiscard]] std::expected<bool, YamlError> begin_record(std::string_view expectation);
    bool next_entry();
    [[nodiscard]] std::expected<std::size_t, YamlError> read_key(const KeyLookup& keys);
    void end_entry();
    void end_record();
    YamlError record_error(std::string message) const;

    [[nodiscard]] std::expected<bool, YamlError> begin_list();
    bool next_element();
    void end_element();
    void end_list();

    [[nodiscard]] std::expected<bool, YamlError> begin_map();
    [[nodiscard]] std::expected<std::string, YamlError> read_map_key();
    void end_map_entry() { end_entry(); }
    void end_map();

  private:
    struct Node {
        const YamlEvent* event;
        std::size_t index;   // where the node's events begin
        std::size_t resume;  // where reading goes on after it
    };
    [[nodiscard]] std::expected<Node, YamlError> enter();
    [[nodiscard]] std::expected<const YamlEvent*, YamlError> peek() const;
    [[nodiscard]] std::expected<std::size_t, YamlError> match_key_text(std::string_view text,
                                                                       const KeyLookup& keys,
                                                                       TextMark mark) const;
    YamlError located(std::string message, TextMark mark) const;
    YamlError located_at_record(std::string message) const;
    std::string type_error(const YamlEvent& e, std::string_view expected) const;
    Status open_collection(const Node& n);
    void close_collection();

    const YamlDocument& doc_;
    std::size_t pos_ = 0;
    std::size_t depth_left_ = kDepthBudget;
    // Where reading goes on once each open collection is closed (past its
    // end event, or back after the alias that led into it).
    struct Open {
        std::size_t resume;  // kAfterEnd: just past the end event
        std::size_t count;   // elements read so far
    };
    static constexpr std::size_t kAfterEnd = static_cast<std::size_t>(-1);
    std::vector<Open> open_;
    std::vector<RecordFrame> records_;
    NodePath path_;
    AliasBudget budget_;
};

// An untagged scalar the value tree holds as text.
inline bool is_untagged_text(const YamlEvent& e) {
    if (e.type != YamlEvent::Type::scalar || e.has_tag) return false;
    if (e.style != ScalarStyle::plain) return true;
    // Most plain texts are names, told apart without classifying them.
    const std::string_view text = e.text();
    if (surely_plain_text(text)) return true;
    const PlainScalar::Kind kind = classify_plain(text).kind;
    return kind == PlainScalar::Kind::text || kind == PlainScalar::Kind::leading_zero_digits;
}
// An untagged plain scalar the value tree holds as an unsigned integer.
std::optional<std::uint64_t> untagged_unsigned(const YamlEvent& e);

// Reading a document's events the way TreeSource reads the value tree built
// from them, in one pass and without the tree. Every node is taken only in a
// form the tree would hold with the kind its reading needs and the same
// content: untagged scalars typed by the core schema, untagged collections
// within the depth budget. A tag, an alias, a key that is not text, a key
// repeated in a map, or any value the tree reader would refuse is declined
// with an error that says nothing; the caller then reads the tree.
//
// It reads a document's whole event list, or a YamlStream pulled one event
// at a time: it only ever asks for the event at its position or the next.
struct DocumentEvents {
    DocumentEvents(const YamlDocument& d) : doc(d) {}  // NOLINT: a document is its events
    const YamlEvent* at(std::size_t i) const {
        return i < doc.events.size() ? &doc.events[i] : nullptr;
    }
    bool ends_at(std::size_t i) const { return i == doc.events.size(); }
    const YamlDocument& doc;
};
struct StreamEvents {
    const YamlEvent* at(std::size_t i) const { return stream->at(i); }
    bool ends_at(std::size_t i) const { return !stream->at(i) && stream->ends_cleanly(); }
    YamlStream* stream;
};

template <class Events>
class BasicEventSource {
  public:
    explicit BasicEventSource(Events events) : events_(events) {}

    [[nodiscard]] std::expected<bool, YamlError> take_null();
    // Inline, as are the other steps every entry takes.
    Status read_text(std::string& out) {
        const YamlEvent* e = current();
        if (!e || !is_untagged_text(*e)) return decline();
        // Appending to the cleared text skips assign's check for overlap.
        const std::string_view text = e->text();
        out.clear();
        out.append(text.data(), text.size());
        ++pos_;
        return {};
    }
    Status read_bool(bool& out);
    Status read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view name);
    Status read_float(double& out);
    Status read_enum(const EnumTable& table, std::uint8_t& ordinal);

    [[nodiscard]] std::expected<bool, YamlError> begin_record(std::string_view expectation);
    bool next_entry() const {
        // Past the end of a cut-off list, go on: the key's reading declines.
        const YamlEvent* e = current();
        return !e || e->type != YamlEvent::Type::mapping_end;
    }
    [[nodiscard]] std::expected<std::size_t, YamlError> read_key(const KeyLookup& keys) {
        const YamlEvent* e = current();
        if (!e || e->type != YamlEvent::Type::scalar || e->has_tag) return decline();
        const int i = keys.find(e->text());
        // The key's own spelling tells whether a plain key is text, unless it
        // begins like a number.
        if (i < 0 ||
            (e->style == ScalarStyle::plain && !keys.types_as_text(i) && !is_untagged_text(*e))) {
            return decline();
        }
        ++pos_;
        return static_cast<std::size_t>(i);
    }
    void end_entry() {}
    void end_record();
    YamlError record_error(std::string message) const;

    [[nodiscard]] std::expected<bool, YamlError> begin_list();
    // How many elements the list just begun holds, so the record's vector
    // is allocated once; a stream cannot look ahead.
    std::size_t list_size() const requires std::same_as<Events, DocumentEvents>;
    bool next_element() const {
        const YamlEvent* e = current();
        return !e || e->type != YamlEvent::Type::sequence_end;
    }
    void end_element() {}
    void end_list() { close(); }

    [[nodiscard]] std::expected<bool, YamlError> begin_map();
    [[nodiscard]] std::expected<std::string, YamlError> read_map_key();
    void end_map_entry() {}
    void end_map() { close(); }
    // The tree refuses a mapping that repeats a key.
    Status refuse_repeated_map_key() const;

    // Whether every event was read, and the text ends there.
    bool at_end() const { return events_.ends_at(pos_); }

  private:
    const YamlEvent* current() const { return events_.at(pos_); }
    // The error of every refusal: never shown, so it says nothing.
    static std::unexpected<YamlError> decline() { return std::unexpected(YamlError::message({})); }
    Status open(YamlEvent::Type type);
    void close();

    Events events_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    // The record begun last was a null read as a record without keys. Such a
    // record ends before any other begins, so one flag is its whole stack.
    bool null_record_ = false;
};

using EventSource = BasicEventSource<DocumentEvents>;
using StreamSource = BasicEventSource<StreamEvents>;
extern template class BasicEventSource<DocumentEvents>;
extern template class BasicEventSource<StreamEvents>;

// Each source offers the whole surface, and the refinements it is meant to:
// a source that drifts from it fails here rather than reading differently.
static_assert(RecordSource<TreeSource> && SizedListSource<TreeSource> &&
              !RepeatRefusingSource<TreeSource>);
static_assert(RecordSource<TextSource> && !SizedListSource<TextSource> &&
              !RepeatRefusingSource<TextSource>);
static_assert(RecordSource<EventSource> && SizedListSource<EventSource> &&
              RepeatRefusingSource<EventSource>);
static_assert(RecordSource<StreamSource> && !SizedListSource<StreamSource> &&
              RepeatRefusingSource<StreamSource>);

// ---- The one reading algorithm -------------------------------------------

template <class T, RecordSource Src>
Status read_value(Src& src, T& out);

// Reads the value of R's field I; a table of these takes a key's index
// straight to its field's reading.
template <Record R, RecordSource Src, std::size_t I>
Status read_field(Src& src, R& out) {
    return read_value(src, out.*(std::get<I>(RecordTraits<R>::fields).member));
}

template <Record R, RecordSource Src>
inline constexpr auto kFieldReaders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Status (*)(Src&, R&), sizeof...(I)>{&read_field<R, Src, I>...};
}
(std::make_index_sequence<kKeyTable<R>.size()>{});

// Bit i: field i is required.
template <Record R>
inline constexpr std::uint64_t kRequiredFields = std::apply(
    [](const auto&... f) {
        std::uint64_t mask = 0, bit = 1;
        ((mask |= f.presence == Presence::required ? bit : 0, bit <<= 1), ...);
        return mask;
    },
    RecordTraits<R>::fields);

template <Record R, RecordSource Src>
Status read_record(Src& src, R& out) {
    constexpr std::size_t n = kKeyTable<R>.size();
    static_assert(n <= 64, "a record's fields are counted in 64 bits");
    static const std::string expectation = struct_expectation<R>();
    auto open = src.begin_record(expectation);
    if (!open) return std::unexpected(open.error());
    std::uint64_t seen = 0;  // bit i: field i was read
    if (*open) {
        while (src.next_entry()) {
            auto index = src.read_key(kKeyLookup<R>);
            if (!index) return std::unexpected(index.error());
            const std::uint64_t bit = std::uint64_t{1} << *index;
            if (seen & bit) {
                return std::unexpected(src.record_error("duplicate field `" +
                                                        std::string(kKeyTable<R>[*index]) + "`"));
            }
            seen |= bit;
            if (Status st = kFieldReaders<R, Src>[*index](src, out); !st) return st;
            src.end_entry();
        }
    }
    if (const std::uint64_t missing = kRequiredFields<R> & ~seen; missing != 0) {
        // The first missing in declaration order.
        return std::unexpected(src.record_error(
            "missing field `" + std::string(kKeyTable<R>[std::countr_zero(missing)]) + "`"));
    }
    src.end_record();
    return {};
}

template <class T, RecordSource Src>
Status read_value(Src& src, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
        return src.read_text(out);
    } else if constexpr (std::is_same_v<T, bool>) {
        return src.read_bool(out);
    } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                         std::is_same_v<T, std::uint64_t>) {
        constexpr std::string_view name = sizeof(T) == 2 ? "u16" : sizeof(T) == 4 ? "u32" : "u64";
        std::uint64_t v = 0;
        auto st = src.read_unsigned(v, static_cast<std::uint64_t>(static_cast<T>(-1)), name);
        if (st) out = static_cast<T>(v);
        return st;
    } else if constexpr (std::is_same_v<T, double>) {
        return src.read_float(out);
    } else if constexpr (FileEnum<T>) {
        std::uint8_t ordinal = 0;
        auto st = src.read_enum(EnumTraits<T>::table, ordinal);
        if (st) out = static_cast<T>(ordinal);
        return st;
    } else if constexpr (is_optional<T>::value) {
        auto null = src.take_null();
        if (!null) return std::unexpected(null.error());
        if (*null) {
            out.reset();
            return {};
        }
        // Read where the value will stay: a record moved into place costs as
        // much as reading it. A failed read leaves a partial value, which the
        // failed record is discarded with.
        return read_value(src, out.emplace());
    } else if constexpr (is_patch<T>::value) {
        auto null = src.take_null();
        if (!null) return std::unexpected(null.error());
        if (*null) {
            out.state = T::State::cleared;
            return {};
        }
        out.state = T::State::set;
        return read_value(src, out.value);
    } else if constexpr (is_boxed_defaults<T>::value) {
        return read_value(src, out.edit());
    } else if constexpr (is_vector<T>::value) {
        auto open = src.begin_list();
        if (!open) return std::unexpected(open.error());
        out.clear();
        if (!*open) return {};
        if constexpr (SizedListSource<Src>) out.reserve(src.list_size());
        while (src.next_element()) {
            auto st = read_value(src, out.emplace_back());
            if (!st) return st;
            src.end_element();
        }
        src.end_list();
        return {};
    } else if constexpr (std::is_same_v<T, TextMap> || is_record_map<T>::value) {
        auto open = src.begin_map();
        if (!open) return std::unexpected(open.error());
        out.clear();
        if (!*open) return {};
        while (src.next_entry()) {
            auto key = src.read_map_key();
            if (!key) return std::unexpected(key.error());
            typename T::mapped_type v{};
            auto st = read_value(src, v);
            if (!st) return st;
            // A repeated key replaces the earlier value, where the source
            // allows repeats at all.
            const bool added = out.insert_or_assign(std::move(*key), std::move(v)).second;
            if constexpr (RepeatRefusingSource<Src>) {
                if (!added) return src.refuse_repeated_map_key();
            }
            src.end_map_entry();
        }
        src.end_map();
        return {};
    } else {
        static_assert(Record<T>, "no reading rule for this member type");
        return read_record(src, out);
    }
}

}  // namespace detail

// Reads record R from the value tree, which is consumed. Errors carry the
// failing node's location, which the versioned loaders may drop.
template <Record R>
[[nodiscard]] std::expected<R, YamlError> read_record_from_tree(YamlValue&& root) {
    YamlValue tree = std::move(root);
    detail::TreeSource src(tree);
    R out{};
    auto st = detail::read_record(src, out);
    if (!st) return std::unexpected(st.error());
    return out;
}

// Reads record R straight from a parsed document: the document's first node
// is the record; a syntax error further on, or a second document, fails it.
template <Record R>
[[nodiscard]] std::expected<R, YamlError> read_record_from_document(const YamlDocument& doc) {
    detail::TextSource src(doc);
    R out{};
    auto st = detail::read_record(src, out);
    if (!st) return std::unexpected(st.error());
    if (doc.pending_error) return std::unexpected(*doc.pending_error);
    if (doc.has_second_document) return std::unexpected(YamlError::multiple_documents());
    return out;
}

// Reads record R from a document's events exactly as read_record_from_tree
// would read the value tree built from them; nothing when the document holds
// anything the tree could read differently, or anything that fails.
template <Record R>
[[nodiscard]] std::optional<R> read_record_from_events(const YamlDocument& doc) {
    if (doc.pending_error || doc.has_second_document) return std::nullopt;
    detail::EventSource src(doc);
    std::optional<R> out(std::in_place);
    if (!detail::read_record(src, *out) || !src.at_end()) return std::nullopt;
    return out;
}

// The same reading from the events of `text` as they are parsed, none kept:
// nothing for any text the tree could read differently (as above), and for
// one that has no document or more than one.
template <Record R>
[[nodiscard]] std::optional<R> read_record_from_stream(std::string_view text) {
    YamlStream stream(text);
    detail::StreamSource src(detail::StreamEvents{&stream});
    std::optional<R> out(std::in_place);
    if (!detail::read_record(src, *out) || !src.at_end()) return std::nullopt;
    return out;
}

template <Record R>
[[nodiscard]] std::expected<R, YamlError> read_record_from_text(std::string_view text) {
    return read_record_from_document<R>(parse_document(text, TextLifetime::borrowed));
}

}  // namespace quorvel::schema
