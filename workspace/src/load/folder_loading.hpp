#pragma once
// The steps of loading a workspace, exposed for tests and for callers that
// load one folder on its own.

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/engine/text/file_bytes.hpp"
#include "quorvel/engine/text/unicode_case.hpp"
#include "quorvel/schema/loading/loading.hpp"
#include "quorvel/workspace/core/workspace.hpp"

namespace quorvel::workspace::load {

// The largest workspace file (a collection, chain, provider, overlay...) that
// is read; a larger one is a load error, not an allocation failure.
inline constexpr std::size_t kMaxWorkspaceFileBytes = 64 * engine::text::kMebibyte;

struct YamlFile {
    std::filesystem::path path;
    std::string text;
};

// The regular files directly in the folder (symbolic links followed) whose
// extension is exactly "yaml" or "yml", sorted by path. A folder that cannot
// be listed gives nothing; a file that cannot be read as UTF-8 text adds an
// error issue and is left out.
std::vector<YamlFile> read_yaml_files(const std::filesystem::path& folder,
                                      std::vector<LoadIssue>& issues);

// One warning issue per loader warning, in order.
void record_warnings(const std::filesystem::path& path,
                     std::span<const schema::LoadWarning> warnings, std::vector<LoadIssue>& issues);

// The collections of the folder, sorted by name ignoring case.
std::vector<LoadedCollection> load_collections(const std::filesystem::path& folder,
                                               std::vector<LoadIssue>& issues);

// True when a, fully lower-cased, sorts strictly before b, lower-cased (bytes).
bool name_less_ignore_case(std::string_view a, std::string_view b);

// Sorts stably by the name `name_of` gives each record, fully lower-cased
// once per record rather than once per comparison, so a large workspace pays
// one case mapping per record.
template <class R, class NameOf>
void sort_by_name_ignoring_case(std::vector<R>& records, NameOf name_of) {
    std::vector<std::string> lowered;
    lowered.reserve(records.size());
    for (const auto& r : records)
        lowered.push_back(engine::text::to_lower_full(name_of(r)));
    std::vector<std::size_t> order(records.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return lowered[a] < lowered[b]; });
    std::vector<R> sorted;
    sorted.reserve(records.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(records[i]));
    records = std::move(sorted);
}

}  // namespace quorvel::workspace::load
