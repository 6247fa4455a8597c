#pragma once
// The steps of loading a workspace, exposed for tests and for callers that
// load one folder on its own.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/schema/loading.hpp"
#include "quorvel/workspace/workspace.hpp"

namespace quorvel::workspace::load {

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

}  // namespace quorvel::workspace::load
