#include "quorvel/engine/base/workspace_paths.hpp"

namespace quorvel::engine {

void absolutize_path(const std::filesystem::path& root, std::string& path) {
    // An empty path names no file; joined to the root it would name the
    // root folder itself.
    if (path.empty()) return;
    const std::filesystem::path written(path);
    if (written.is_absolute()) return;
    // Paths are UTF-8 texts throughout; the join keeps the bytes as they are.
    path = (root / written).string();
}

void absolutize_body_paths(schema::Request& request,
                           const std::optional<std::filesystem::path>& root) {
    if (!root || !request.body) return;
    if (request.body->file_path) absolutize_path(*root, *request.body->file_path);
    for (auto& part : request.body->parts) {
        if (part.file_path) absolutize_path(*root, *part.file_path);
    }
}

}  // namespace quorvel::engine
