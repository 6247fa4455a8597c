/*
 * Finds a workspace root by walking up from a starting folder to the nearest one that contains the
 * config folder, and builds the paths of its sub-folders.
 */
#include "quorvel/workspace/layout/layout.hpp"

#include <system_error>

namespace quorvel::workspace::layout {

std::optional<std::filesystem::path> find_root(const std::filesystem::path& start) {
    std::filesystem::path folder = start;
    while (true) {
        std::error_code ec;
        if (std::filesystem::is_directory(folder / kConfigFolder, ec)) return folder;
        // The parent of "/" is "/" itself, so without the second test the loop would never end. A
        // relative start ends at its first component.
        if (!folder.has_parent_path() || folder.parent_path() == folder) return std::nullopt;
        folder = folder.parent_path();
    }
}

std::filesystem::path sub_dir(const std::filesystem::path& root, std::string_view name) {
    return root / kConfigFolder / name;
}

}  // namespace quorvel::workspace::layout
