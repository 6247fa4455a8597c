// MapSecretStore::from_env_file: a `.env`-style secrets file that must live
// outside the workspace.

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "quorvel/engine/text/file_bytes.hpp"
#include "quorvel/workspace/secrets/map_secret_store.hpp"
#include "secrets/secret_lines.hpp"

namespace quorvel::workspace::secrets {
namespace {

namespace fs = std::filesystem;

// Resolves symbolic links and ".."; the path must exist. The error_code overload turns a
// filesystem failure into an empty result instead of an exception.
std::optional<fs::path> canonical_or_none(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return resolved;
}

// The file's canonical path; for a file that does not exist yet, its
// resolved folder joined with its name, so that a symbolic link in the folder
// path still counts.
std::optional<fs::path> resolve_file(const fs::path& path) {
    if (auto resolved = canonical_or_none(path)) return resolved;
    if (!path.has_relative_path()) return std::nullopt;  // "/" or ""
    const fs::path parent = path.parent_path();
    // A bare file name has no parent part, so if the file does not exist it stays unresolved.
    if (parent.empty()) return std::nullopt;
    auto resolved_parent = canonical_or_none(parent);
    if (!resolved_parent) return std::nullopt;
    // If /link points to /repo, a file /link/s.env that does not exist yet becomes /repo/s.env.
    return *resolved_parent / path.filename();
}

// Component-wise prefix test; the root itself counts as inside.
bool lies_inside(const fs::path& file, const fs::path& root) {
    auto f = file.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        // Comparing components rather than characters keeps /work/repo2/x out of /work/repo. A
        // file path that runs out first is shorter than the root and cannot be inside it.
        if (f == file.end() || *f != *r) return false;
    }
    return true;
}

// Returns the error to report, or nothing when the file may be read.
std::optional<WorkspaceError> refuse_inside_workspace(const fs::path& path,
                                                      const fs::path& workspace_root) {
    const auto file = resolve_file(path);
    const auto root = canonical_or_none(workspace_root);
    // Both sides must resolve, since comparing unresolved paths could miss a link into the
    // workspace; when either does not, the answer is an error rather than permission.
    if (!file || !root) {
        return WorkspaceError::io(
            path, IoError{std::make_error_code(std::errc::no_such_file_or_directory),
                          "cannot be resolved"});
    }
    if (lies_inside(*file, *root)) {
        return WorkspaceError::message(fmt::format(
            "refusing to read a secrets file inside the workspace ({}): it is one `git add .` "
            "from being committed. Keep it outside the repo, or use QUORVEL_SECRET_* "
            "environment variables.",
            path.string()));
    }
    return std::nullopt;
}

}  // namespace

std::expected<MapSecretStore, WorkspaceError> MapSecretStore::from_env_file(
    const fs::path& path, const std::optional<fs::path>& workspace_root) {
    // The location is checked before the file is read, so a refused file's contents are never
    // loaded. Without a workspace root there is nothing to compare with and the check is skipped.
    if (workspace_root) {
        if (auto refused = refuse_inside_workspace(path, *workspace_root)) {
            return std::unexpected(std::move(*refused));
        }
    }
    auto bytes = engine::text::read_text_file(path, {.max_bytes = kMaxSecretsBytes});
    if (!bytes) return std::unexpected(WorkspaceError::io(path, IoError::of(bytes.error())));
    // Unlike a command's output, a file may not hold stray lines: with `fail`, the error value is
    // the line number put in the message.
    auto values = parse_secret_lines(*bytes, LineWithoutEquals::fail);
    if (!values) {
        return std::unexpected(WorkspaceError::parse(
            path, fmt::format("line {}: expected NAME=value", values.error())));
    }
    return MapSecretStore("--secrets-file " + path.string(), std::move(*values));
}

}  // namespace quorvel::workspace::secrets
