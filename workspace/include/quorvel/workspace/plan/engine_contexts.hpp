#pragma once
// The per-run state the workspace hands to the engine: settings layers,
// copies of the workspace's auth providers and route matchers, the root and
// the secret values the run needs. It owns them all; the engine borrows
// views (EngineContextRefs, SettingsLayerRefs) that live as long as it does
// and must not outlive a move of it.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "quorvel/engine/base/effective_settings.hpp"
#include "quorvel/engine/base/protocol_handler.hpp"
#include "quorvel/schema/records/records.hpp"
#include "quorvel/workspace/core/workspace.hpp"
#include "quorvel/workspace/plan/planned_request.hpp"
#include "quorvel/workspace/secrets/secret_store.hpp"

namespace quorvel::workspace::plan {

struct EngineContexts {
    SettingsLayers layers;
    std::vector<schema::AuthProvider> auth_providers;  // workspace order
    std::vector<schema::RouteMatcher> route_matchers;  // workspace order
    std::filesystem::path root;
    engine::SecretValues secrets;  // only names that have a value

    // Reads each wanted secret once, here; names without a value are left out.
    static EngineContexts build(const Workspace& workspace, const secrets::SecretStore& store,
                                std::span<const std::string> wanted, SettingsLayers layers);

    // Adds the secrets the planned request's effective TLS and proxy settings
    // name, over the given global options; a found value replaces one held
    // under the same name.
    void add_settings_secrets(const engine::SendOptions& global, const PlannedRequest& planned,
                              const secrets::SecretStore& store);

    // Every held value, in name order, for redaction.
    std::vector<std::string> secret_values() const;
    engine::SettingsLayerRefs settings() const { return layers.refs(); }
    engine::EngineContextRefs refs() const;
};

}  // namespace quorvel::workspace::plan
