#pragma once
// Reading records: one generic algorithm over two sources.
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
//
// The algorithm (keys matched byte for byte against the description, repeats
// and unknown keys refused, first failure in document order wins, then the
// first missing required key in declaration order) is written once below;
// what differs between the sources lives in TreeSource, TextSource and
// EventSource.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/schema/alias_budget.hpp"
#include "quorvel/schema/enums.hpp"
#include "quorvel/schema/node_path.hpp"
#include "quorvel/schema/record.hpp"
#include "quorvel/schema/yaml_error.hpp"
#include "quorvel/schema/yaml_events.hpp"
#include "quorvel/schema/yaml_value.hpp"

namespace quorvel::schema {

using Status = std::expected<void, YamlError>;

namespace detail {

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
    [[nodiscard]] std::expected<std::size_t, YamlError> read_key(
        std::span<const std::string_view> keys);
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
    [[nodiscard]] std::expected<std::size_t, YamlError> read_key(
        std::span<const std::string_view> keys);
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
    [[nodiscard]] std::expected<std::size_t, YamlError> match_key_text(
        std::string_view text, std::span<const std::string_view> keys, TextMark mark) const;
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

// Reading a document's events the way TreeSource reads the value tree built
// from them, in one pass and without the tree. Every node is taken only in a
// form the tree would hold with the kind its reading needs and the same
// content: untagged scalars typed by the core schema, untagged collections
// within the depth budget. A tag, an alias, a key that is not text, a key
// repeated in a map, or any value the tree reader would refuse is declined
// with an error that says nothing; the caller then reads the tree.
class EventSource {
  public:
    explicit EventSource(const YamlDocument& doc) : doc_(doc) {}

    [[nodiscard]] std::expected<bool, YamlError> take_null();
    Status read_text(std::string& out);
    Status read_bool(bool& out);
    Status read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view name);
    Status read_float(double& out);
    Status read_enum(const EnumTable& table, std::uint8_t& ordinal);

    [[nodiscard]] std::expected<bool, YamlError> begin_record(std::string_view expectation);
    bool next_entry();
    [[nodiscard]] std::expected<std::size_t, YamlError> read_key(
        std::span<const std::string_view> keys);
    void end_entry() {}
    void end_record();
    YamlError record_error(std::string message) const;

    [[nodiscard]] std::expected<bool, YamlError> begin_list();
    // How many elements the list just begun holds, so the record's vector
    // is allocated once.
    std::size_t list_size() const;
    bool next_element();
    void end_element() {}
    void end_list() { close(); }

    [[nodiscard]] std::expected<bool, YamlError> begin_map();
    [[nodiscard]] std::expected<std::string, YamlError> read_map_key();
    void end_map_entry() {}
    void end_map() { close(); }
    // The tree refuses a mapping that repeats a key.
    Status refuse_repeated_map_key() const;

    // Whether every event was read.
    bool at_end() const { return pos_ == doc_.events.size(); }

  private:
    const YamlEvent* current() const;
    Status open(YamlEvent::Type type);
    void close();

    const YamlDocument& doc_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::vector<bool> opened_;  // per record begun: whether a mapping was opened
};

// An untagged scalar the value tree holds as text.
bool is_untagged_text(const YamlEvent& e);
// An untagged plain scalar the value tree holds as an unsigned integer.
std::optional<std::uint64_t> untagged_unsigned(const YamlEvent& e);

// ---- The one reading algorithm -------------------------------------------

template <class T, class Src>
Status read_value(Src& src, T& out);

template <Record R, class Src>
Status read_record(Src& src, R& out) {
    constexpr auto& fields = RecordTraits<R>::fields;
    constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>;
    static const std::string expectation = struct_expectation<R>();
    auto open = src.begin_record(expectation);
    if (!open) return std::unexpected(open.error());
    std::array<bool, n> seen{};
    if (*open) {
        while (src.next_entry()) {
            auto index = src.read_key(kKeyTable<R>);
            if (!index) return std::unexpected(index.error());
            if (seen[*index]) {
                return std::unexpected(src.record_error("duplicate field `" +
                                                        std::string(kKeyTable<R>[*index]) + "`"));
            }
            seen[*index] = true;
            Status st;
            std::size_t i = 0;
            std::apply(
                [&](const auto&... f) {
                    ((i++ == *index ? (void)(st = read_field(src, out.*(f.member), f)) : (void)0),
                     ...);
                },
                fields);
            if (!st) return st;
            src.end_entry();
        }
    }
    constexpr auto presence =
        std::apply([](const auto&... f) { return std::array<Presence, n>{f.presence...}; }, fields);
    for (std::size_t i = 0; i < n; ++i) {
        if (!seen[i] && presence[i] == Presence::required) {
            return std::unexpected(
                src.record_error("missing field `" + std::string(kKeyTable<R>[i]) + "`"));
        }
    }
    src.end_record();
    return {};
}

template <class Src, class R, class T>
Status read_field(Src& src, T& member, const FieldDesc<R, T>&) {
    return read_value(src, member);
}

template <class T, class Src>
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
    } else if constexpr (is_vector<T>::value) {
        auto open = src.begin_list();
        if (!open) return std::unexpected(open.error());
        out.clear();
        if (!*open) return {};
        if constexpr (requires { src.list_size(); }) out.reserve(src.list_size());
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
            if constexpr (requires { src.refuse_repeated_map_key(); }) {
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

template <Record R>
[[nodiscard]] std::expected<R, YamlError> read_record_from_text(std::string_view text) {
    return read_record_from_document<R>(parse_document(text, TextLifetime::borrowed));
}

}  // namespace quorvel::schema
