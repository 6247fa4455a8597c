// The four versioned loaders: one implementation, four sets of constants.
#include <fmt/format.h>

#include <atomic>

#include "quorvel/schema/loading/loading.hpp"
#include "quorvel/schema/yaml/record_reader.hpp"

namespace quorvel::schema {
namespace detail {
extern std::atomic<std::uint64_t> parse_counter;
}  // namespace detail

namespace {

std::atomic<std::uint64_t> chain_key_builds{0}, collection_key_builds{0},
    api_provider_key_builds{0}, overlay_key_builds{0};

template <class R>
struct Kind {
    std::string_view word;  // "chain", "API provider", ...
    std::uint32_t current;  // the version this build understands
    std::uint32_t assumed;  // when formatVersion is absent or unreadable
    MigrationResult (*migrate)(YamlValue&, std::uint32_t);
    const KeyPathSet& (*known)();
};

// The declared version: the top-level mapping's `formatVersion`, tags looked
// through, when it is a whole number below 2^32.
std::uint32_t probe_version(const YamlValue& tree, std::uint32_t assumed) {
    const YamlValue& top = tree.untagged();
    const YamlValue* v = top.find("formatVersion");
    if (!v) return assumed;
    const YamlValue& n = v->untagged();
    if (n.is(YamlValue::Kind::unsigned_integer) && n.as_unsigned() <= UINT32_MAX) {
        return static_cast<std::uint32_t>(n.as_unsigned());
    }
    return assumed;
}

// probe_version's answer read from the events, for a document whose top
// node is untagged and whose top-level keys up to `formatVersion` are
// neither tagged nor aliases; nothing for any other document, which only the
// tree can answer for.
std::optional<std::uint32_t> probe_version(const YamlDocument& doc, std::uint32_t assumed) {
    using Type = YamlEvent::Type;
    if (doc.events.empty() || doc.events[0].has_tag || doc.events[0].type == Type::alias) {
        return std::nullopt;
    }
    if (doc.events[0].type != Type::mapping_start) return assumed;
    const std::size_t size = doc.events.size();
    for (std::size_t key = 1; key < size && doc.events[key].type != Type::mapping_end;) {
        const std::size_t value = doc.node_end(key);
        if (value >= size) return std::nullopt;
        const YamlEvent& k = doc.events[key];
        const YamlEvent& v = doc.events[value];
        if (k.has_tag || k.type == Type::alias) return std::nullopt;
        if (detail::is_untagged_text(k) && k.text() == "formatVersion") {
            if (v.has_tag || v.type == Type::alias) return std::nullopt;
            std::optional<std::uint64_t> n = detail::untagged_unsigned(v);
            if (n && *n <= UINT32_MAX) return static_cast<std::uint32_t>(*n);
            return assumed;
        }
        key = doc.node_end(value);
    }
    return assumed;
}

// Whether a load at the current version may read the record from the events
// (tests turn it off to hold that road against the tree's).
std::atomic<bool> direct_read{true};

// From this size a file's record is first read from its events as they are
// parsed, without the list: the list costs some 32 bytes for every five of a
// flow-style file, more than the record it is read into. Below it, the list
// is cheap and its faster reader wins.
constexpr std::size_t kStreamReadBytes = std::size_t{4} << 20;
std::atomic<std::size_t> stream_read_from{kStreamReadBytes};

std::string join_paths(const KeyPathSet& paths) {
    std::string out;
    for (const std::string& p : paths) {
        if (!out.empty()) out += ", ";
        out += p;
    }
    return out;
}

bool same_node(const YamlError& a, const YamlError& b) {
    return a.location() && b.location() && a.location()->mark == b.location()->mark;
}

template <class R>
[[nodiscard]] std::expected<Loaded<R>, YamlError> load(std::string_view text, const Kind<R>& kind) {
    // A large file's record is read as its events are parsed, none kept. The
    // stream declines exactly what the event list's reading declines, and a
    // record whose formatVersion is not the current one is a file the
    // version probe below would have sent to the tree; either way the text
    // is parsed again on the roads below.
    if (direct_read.load(std::memory_order_relaxed) &&
        text.size() >= stream_read_from.load(std::memory_order_relaxed)) {
        if (std::optional<R> record = read_record_from_stream<R>(text);
            record && record->format_version == kind.current) {
            return Loaded<R>{std::move(*record), {}, kind.current};
        }
    }
    YamlDocument doc = parse_document(text, TextLifetime::borrowed);  // `text` outlives it
    // A file at the current version has nothing to migrate or prune, so its
    // record is read from the events without building the tree, unless the
    // file holds something the tree could read differently; that file, and
    // any that fails, takes the tree's road below, which places the error.
    if (direct_read.load(std::memory_order_relaxed) &&
        probe_version(doc, kind.assumed) == kind.current) {
        if (std::optional<R> record = read_record_from_events<R>(doc)) {
            return Loaded<R>{std::move(*record), {}, kind.current};
        }
    }
    auto tree = build_value_tree(doc);
    if (!tree) return std::unexpected(tree.error());

    std::uint32_t declared = probe_version(*tree, kind.assumed);
    std::vector<LoadWarning> warnings;
    bool reconciled = false;
    if (declared > kind.current) {
        // Built on the first file of the kind that needs it: most runs never do.
        KeyPathSet removed;
        prune_unknown_keys(*tree, "", kind.known(), removed);
        warnings.push_back(LoadWarning{
            fmt::format("This {} was written by a newer Quorvel (formatVersion {}; this build "
                        "understands {}). It was loaded, but saving it is refused so nothing the "
                        "newer build wrote is lost.",
                        kind.word, declared, kind.current),
            LoadWarningKind::NewerVersion,
            {},
            declared,
            kind.current});
        if (!removed.empty()) {
            warnings.push_back(LoadWarning{
                fmt::format(
                    "This {} was written by a newer Quorvel; unknown fields were ignored: {}",
                    kind.word, join_paths(removed)),
                LoadWarningKind::UnknownFieldsIgnored,
                std::vector<std::string>(removed.begin(), removed.end()), declared, kind.current});
        }
        reconciled = true;
    } else if (declared < kind.current) {
        if (auto st = kind.migrate(*tree, declared); !st) return std::unexpected(st.error());
        warnings.push_back(LoadWarning{
            fmt::format("This {} was migrated from formatVersion {} to {}; saving it writes the "
                        "current version.",
                        kind.word, declared, kind.current),
            LoadWarningKind::Migrated,
            {},
            declared,
            kind.current});
        reconciled = true;
    }

    auto record = read_record_from_tree<R>(std::move(*tree));
    if (record) return Loaded<R>{std::move(*record), std::move(warnings), declared};

    if (reconciled) {
        return std::unexpected(YamlError::message(fmt::format(
            "this {} declares formatVersion {} (this build understands {}) and could not be loaded "
            "even after reconciling versions: {}",
            kind.word, declared, kind.current, record.error().without_location().display())));
    }
    // Read the same events again with the text reader, which knows what the
    // user wrote. Its error is taken only when it failed at the node where the
    // tree failed; otherwise it would send the user to a construct the loader
    // accepts, so the tree's own error is shown, placed at its node.
    auto located = read_record_from_document<R>(doc);
    if (!located && (same_node(located.error(), record.error()) || !record.error().is_located())) {
        return std::unexpected(located.error());
    }
    return std::unexpected(record.error());
}

template <Record R>
KeyPathSet build_known(std::atomic<std::uint64_t>& counter, const R& exemplar) {
    counter.fetch_add(1, std::memory_order_relaxed);
    return exemplar_key_paths(exemplar);
}

}  // namespace

const KeyPathSet& known_chain_keys() {
    static const KeyPathSet keys = build_known(chain_key_builds, chain_exemplar());
    return keys;
}
const KeyPathSet& known_collection_keys() {
    static const KeyPathSet keys = build_known(collection_key_builds, collection_exemplar());
    return keys;
}
const KeyPathSet& known_api_provider_keys() {
    static const KeyPathSet keys = build_known(api_provider_key_builds, api_provider_exemplar());
    return keys;
}
const KeyPathSet& known_overlay_keys() {
    static const KeyPathSet keys = build_known(overlay_key_builds, overlay_exemplar());
    return keys;
}

std::expected<Loaded<Chain>, YamlError> load_chain(std::string_view text) {
    static const Kind<Chain> kind{"chain", 3, 3, migrate_chain, known_chain_keys};
    return load(text, kind);
}

std::expected<Loaded<Collection>, YamlError> load_collection(std::string_view text) {
    static const Kind<Collection> kind{"collection", 2, 2, migrate_collection,
                                       known_collection_keys};
    return load(text, kind);
}

std::expected<Loaded<ApiProvider>, YamlError> load_api_provider(std::string_view text) {
    static const Kind<ApiProvider> kind{"API provider", 2, 1, migrate_api_provider,
                                        known_api_provider_keys};
    return load(text, kind);
}

std::expected<Loaded<OverlayDocument>, YamlError> load_overlays(std::string_view text) {
    static const Kind<OverlayDocument> kind{"overlay file", 2, 1, migrate_overlays,
                                            known_overlay_keys};
    return load(text, kind);
}

namespace testing_hooks {

std::uint64_t parse_count() {
    return detail::parse_counter.load(std::memory_order_relaxed);
}

void set_direct_read(bool on) {
    direct_read.store(on, std::memory_order_relaxed);
}

std::size_t set_stream_read_from(std::size_t bytes) {
    return stream_read_from.exchange(bytes, std::memory_order_relaxed);
}

std::uint64_t key_set_builds(std::string_view kind) {
    if (kind == "chain") return chain_key_builds.load();
    if (kind == "collection") return collection_key_builds.load();
    if (kind == "API provider") return api_provider_key_builds.load();
    if (kind == "overlay file") return overlay_key_builds.load();
    return 0;
}

}  // namespace testing_hooks
}  // namespace quorvel::schema
