#pragma once
// File paths of a request and its settings, made absolute against the
// workspace root.

#include <filesystem>
#include <optional>
#include <string>

#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine {

// A relative path becomes the root joined with it; an absolute or empty one
// stays.
void absolutize_path(const std::filesystem::path& root, std::string& path);

// The body's file path and every part's file path, against the root; nothing
// without a root or a body.
void absolutize_body_paths(schema::Request& request,
                           const std::optional<std::filesystem::path>& root);

}  // namespace quorvel::engine
