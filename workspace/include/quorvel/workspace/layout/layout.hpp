#pragma once
// Where a workspace's files live: the root folder holds the collections and
// a `.quorvel/` folder holds the rest, one sub-folder per file kind.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvel::workspace::layout {

inline constexpr std::string_view kConfigFolder = ".quorvel";

// The start folder or its nearest ancestor that holds a `.quorvel` directory
// (symbolic links followed), as it was reached (not canonicalised); none when
// no folder up to the top has one.
std::optional<std::filesystem::path> find_root(const std::filesystem::path& start);

// root/.quorvel/name; checks nothing.
std::filesystem::path sub_dir(const std::filesystem::path& root, std::string_view name);

}  // namespace quorvel::workspace::layout
