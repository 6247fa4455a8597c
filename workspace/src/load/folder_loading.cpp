/*
 * Reads the YAML files of one folder and turns collection files into sorted records. A file that
 * fails does not stop the load: it adds an issue to the caller's list and is left out while the
 * rest goes on. The issue's last field tells errors (true) from warnings (false), which is what
 * the workspace's error check looks at.
 */
#include "load/folder_loading.hpp"

#include <algorithm>
#include <numeric>
#include <system_error>

#include "quorvel/engine/text/file_bytes.hpp"
#include "quorvel/engine/text/unicode_case.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::workspace::load {
namespace {

// The text after the last dot of the file name; a name whose only dot is its
// first character has none.
bool has_yaml_extension(const std::filesystem::path& name) {
    const std::string file = name.filename().string();
    const auto dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string_view ext = std::string_view(file).substr(dot + 1);
    return ext == "yaml" || ext == "yml";
}

}  // namespace

std::vector<YamlFile> read_yaml_files(const std::filesystem::path& folder,
                                      std::vector<LoadIssue>& issues) {
    std::vector<YamlFile> files;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // No issue is recorded here, so a folder that does not exist counts as an empty one.
    if (ec) return files;
    // The increment with an error code does not report a listing failure by throwing; the loop
    // ends and the files read so far are kept.
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::filesystem::path path = folder / it->path().filename();
        if (!has_yaml_extension(path)) continue;
        // A failed status query only skips this entry, so it has its own code, apart from the one
        // that ends the loop.
        std::error_code status_ec;
        if (!std::filesystem::is_regular_file(path, status_ec)) continue;
        auto bytes = engine::text::read_text_file(path, {.max_bytes = kMaxWorkspaceFileBytes});
        if (!bytes) {
            issues.push_back({path, bytes.error().text, true});
            continue;
        }
        files.push_back({path, std::move(*bytes)});
    }
    // Directory order is unspecified. Sorting makes the results repeatable and settles the order
    // of records with equal names in the later stable sorts.
    std::sort(files.begin(), files.end(),
              [](const YamlFile& a, const YamlFile& b) { return a.path < b.path; });
    return files;
}

void record_warnings(const std::filesystem::path& path,
                     std::span<const schema::LoadWarning> warnings,
                     std::vector<LoadIssue>& issues) {
    for (const auto& warning : warnings)
        issues.push_back({path, warning.message, false});
}

std::vector<LoadedCollection> load_collections(const std::filesystem::path& folder,
                                               std::vector<LoadIssue>& issues) {
    std::vector<LoadedCollection> out;
    for (auto& file : read_yaml_files(folder, issues)) {
        auto loaded = schema::load_collection(file.text);
        if (!loaded) {
            issues.push_back({file.path, loaded.error().display(), true});
            continue;
        }
        record_warnings(file.path, loaded->warnings, issues);
        // Worked out from the path text alone, without touching the disk. The full path stands in
        // when there is no relative form or it would lead out of the folder; the empty test comes
        // first because an empty path has no first component to read.
        std::filesystem::path relative = file.path.lexically_relative(folder);
        if (relative.empty() || *relative.begin() == "..") relative = file.path;
        // The key is text that lookups compare and messages show, while a file name may hold bytes
        // that are not UTF-8, so those are decoded lossily here; the path itself is kept as it is.
        out.push_back({std::move(loaded->record), file.path,
                       engine::text::decode_utf8_lossy(relative.string())});
    }
    sort_by_name_ignoring_case(
        out, [](const LoadedCollection& c) -> const std::string& { return c.collection.name; });
    return out;
}

bool name_less_ignore_case(std::string_view a, std::string_view b) {
    // Lower-cases both names on every call; for sorting many records the header's template does
    // that once for each.
    return engine::text::to_lower_full(a) < engine::text::to_lower_full(b);
}

}  // namespace quorvel::workspace::load
