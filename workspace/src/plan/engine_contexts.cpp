/*
 * Holds the workspace data and secret values the engine works with during a run. build() copies
 * them out of the workspace and the store, add_settings_secrets() adds what a planned request's
 * settings refer to, and refs() and secret_values() expose the result. Secrets added after a call
 * to secret_values() are not in the list it returned.
 */
#include "quorvel/workspace/plan/engine_contexts.hpp"

#include "quorvel/workspace/preflight/preflight.hpp"

namespace quorvel::workspace::plan {

EngineContexts EngineContexts::build(const Workspace& workspace, const secrets::SecretStore& store,
                                     std::span<const std::string> wanted, SettingsLayers layers) {
    EngineContexts contexts;
    contexts.auth_providers = workspace.auth_providers;
    contexts.secrets = store.values_for(wanted);
    contexts.route_matchers = workspace.route_matchers;
    contexts.root = workspace.root;
    contexts.layers = std::move(layers);
    return contexts;
}

// Uses the root that build() has set to make paths absolute. A secret already held under the same
// name is overwritten with the store's value.
void EngineContexts::add_settings_secrets(const engine::SendOptions& global,
                                          const PlannedRequest& planned,
                                          const secrets::SecretStore& store) {
    // The request's own layers decide its effective settings.
    auto effective =
        engine::EffectiveSettings::resolve(planned.request.settings, planned.layers.refs(), global);
    effective.absolutize_paths(root);
    const auto names = preflight::settings_secret_refs(effective);
    if (names.empty()) return;
    for (auto& [name, value] : store.values_for(names))
        secrets.insert_or_assign(name, value);
}

// Two names with the same value give that value twice.
std::vector<std::string> EngineContexts::secret_values() const {
    std::vector<std::string> out;
    out.reserve(secrets.size());
    for (const auto& [name, value] : secrets)
        out.push_back(value);
    return out;
}

// The result points at members of this object, which must outlive it and stay where it is.
engine::EngineContextRefs EngineContexts::refs() const {
    return engine::EngineContextRefs{&auth_providers, &secrets, root};
}

}  // namespace quorvel::workspace::plan
