#pragma once
// Secrets held in memory, read once per run from a secrets file or a secrets
// command.

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/workspace/core/workspace_error.hpp"
#include "quorvel/workspace/secrets/secret_store.hpp"

namespace quorvel::workspace::secrets {

class MapSecretStore final : public SecretStore {
  public:
    using Values = std::map<std::string, std::string, std::less<>>;

    MapSecretStore(std::string origin, Values values)
        : origin_(std::move(origin)), values_(std::move(values)) {}

    // Reads a `.env`-style file of NAME=value lines. With a workspace root the
    // file is refused when it lies inside the root once symbolic links are
    // resolved (a file there is one `git add .` from being committed).
    // Origin: "--secrets-file " and the path as given.
    [[nodiscard]] static std::expected<MapSecretStore, WorkspaceError> from_env_file(
        const std::filesystem::path& path,
        const std::optional<std::filesystem::path>& workspace_root);

    // Runs `sh -c command` with the wanted names on its standard input, one a
    // line, and reads NAME=value lines from its standard output. Blocks until
    // the command ends (no time limit). Every failure is a Message error.
    // A command that ends without reading its input is not a failure.
    // Origin: "--secrets-command".
    [[nodiscard]] static std::expected<MapSecretStore, WorkspaceError> from_command(
        std::string_view command, std::span<const std::string> wanted_names);

    // An exact, case-sensitive match; a stored empty text is a value.
    std::optional<std::string> get(std::string_view name) const override;
    // The store's origin, whatever the name.
    std::string origin(std::string_view name) const override;

    const Values& values() const { return values_; }

  private:
    std::string origin_;
    Values values_;
};

}  // namespace quorvel::workspace::secrets
