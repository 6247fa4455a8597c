#pragma once
// Loading the four versioned file kinds (chain, collection, API provider,
// overlay file): one parse into events and a value tree, reconciliation of
// `formatVersion` (older files migrated in memory, keys a newer file adds
// pruned against the known key paths), then the root record read from the
// tree. Warnings travel beside the record and never stop a load.

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/schema/records/enums.hpp"
#include "quorvel/schema/records/records.hpp"
#include "quorvel/schema/yaml/yaml_error.hpp"
#include "quorvel/schema/yaml/yaml_value.hpp"

namespace quorvel::schema {

struct LoadWarning {
    std::string message;
    LoadWarningKind kind = LoadWarningKind::NewerVersion;
    std::vector<std::string> unknown_fields;  // removed key paths, byte order
    std::uint32_t declared_version = 0;
    std::uint32_t supported_version = 0;
    friend bool operator==(const LoadWarning&, const LoadWarning&) = default;
};

template <class R>
struct Loaded {
    R record;
    std::vector<LoadWarning> warnings;
    // As the file declared it (the kind's assumed version when absent or
    // unreadable), never the version a migration wrote.
    std::uint32_t format_version = 0;
};

// Each takes the complete text of one file. The error's display() is the
// text to show for the file.
[[nodiscard]] std::expected<Loaded<Chain>, YamlError> load_chain(std::string_view text);
[[nodiscard]] std::expected<Loaded<Collection>, YamlError> load_collection(std::string_view text);
[[nodiscard]] std::expected<Loaded<ApiProvider>, YamlError> load_api_provider(
    std::string_view text);
[[nodiscard]] std::expected<Loaded<OverlayDocument>, YamlError> load_overlays(
    std::string_view text);

// Migrations rewrite an older tree in place into the current shape.
using MigrationResult = std::expected<void, YamlError>;
MigrationResult migrate_chain(YamlValue& tree, std::uint32_t from);
MigrationResult migrate_collection(YamlValue& tree, std::uint32_t from);
MigrationResult migrate_api_provider(YamlValue& tree, std::uint32_t from);
MigrationResult migrate_overlays(YamlValue& tree, std::uint32_t from);

// Key paths: keys from the root down joined by "."; lists add nothing; the
// insides of free-form maps and the endpoint ids of `overlays` get no path.
using KeyPathSet = std::set<std::string>;
void collect_key_paths(const YamlValue& value, std::string_view prefix, KeyPathSet& out);
void prune_unknown_keys(YamlValue& value, std::string_view prefix, const KeyPathSet& known,
                        KeyPathSet& removed);

// Fully populated records whose written keys are every key the kind knows.
Chain chain_exemplar();
Collection collection_exemplar();
ApiProvider api_provider_exemplar();
OverlayDocument overlay_exemplar();
Request request_exemplar();

template <Record R>
KeyPathSet exemplar_key_paths(const R& exemplar);

// The known key paths of each kind, built once per process on first use and
// read without locking afterwards.
const KeyPathSet& known_chain_keys();
const KeyPathSet& known_collection_keys();
const KeyPathSet& known_api_provider_keys();
const KeyPathSet& known_overlay_keys();

namespace testing_hooks {
// How many times parse_document ran in this process, and how many times a
// kind's known key paths were built; tests use them to show each file is
// parsed once and each set built once.
std::uint64_t parse_count();
std::uint64_t key_set_builds(std::string_view kind);
// Whether a file at the current version is read from its events without the
// value tree (on unless a test turns it off to compare the two roads).
void set_direct_read(bool on);
// The size from which a file at the current version is read from its events
// as they are parsed, without keeping them (kStreamReadBytes unless a test
// lowers it to send every file that way); returns the size before.
std::size_t set_stream_read_from(std::size_t bytes);
}  // namespace testing_hooks

}  // namespace quorvel::schema

#include "quorvel/schema/yaml/record_writer.hpp"

template <quorvel::schema::Record R>
quorvel::schema::KeyPathSet quorvel::schema::exemplar_key_paths(const R& exemplar) {
    KeyPathSet out;
    collect_key_paths(write_record(exemplar), "", out);
    return out;
}
