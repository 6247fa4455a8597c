#pragma once
// Checks made before a run sends anything: every secret the run reads has a
// value, and a `--sender` names a sender that some auth provider declares.
// None of them touches the network.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/engine/base/effective_settings.hpp"
#include "quorvel/workspace/core/workspace.hpp"
#include "quorvel/workspace/core/workspace_error.hpp"
#include "quorvel/workspace/secrets/secret_store.hpp"

namespace quorvel::workspace::preflight {

// A secret name with the text saying what in the workspace declares it.
struct DeclaredSecret {
    std::string name;
    std::string declared_by;
    friend bool operator==(const DeclaredSecret&, const DeclaredSecret&) = default;
    friend auto operator<=>(const DeclaredSecret&, const DeclaredSecret&) = default;
};

// A secret the run needs that no store provides.
struct MissingSecret {
    std::string name;
    std::string needed_by;
    std::string env_var;
    std::string looked_in;

    // "{name} (needed by {needed_by}) — set {env_var} (looked in: {looked_in})"
    std::string display() const;
    friend bool operator==(const MissingSecret&, const MissingSecret&) = default;
};

// Every declaration of the auth providers (secretRefs, then senders) and of the
// collections (inline auth of requests, then of the defaults), sorted by name
// then declared-by text, repeats removed.
std::vector<DeclaredSecret> declared_secrets(const Workspace& workspace);

// The wanted names the store cannot provide, in the wanted order; each is
// "needed by" its first declaration, or by "this run" when none declares it.
std::vector<MissingSecret> missing_secrets(const Workspace& workspace,
                                           std::span<const std::string> wanted,
                                           const secrets::SecretStore& store);

// Succeeds when some auth provider declares a sender with exactly this id;
// else NotFound "sender" with the known ids as hint.
[[nodiscard]] std::expected<void, WorkspaceError> validate_sender(const Workspace& workspace,
                                                                  std::string_view sender_id);

// The secrets that effective TLS and proxy settings read (client certificate
// and key, proxy password), sorted, without repeats.
std::vector<std::string> settings_secret_refs(const engine::EffectiveSettings& settings);

}  // namespace quorvel::workspace::preflight
