#pragma once
// Which secret references a run needs before anything is sent, so that the
// secret store is asked for exactly those names (a secrets command is told
// them on standard input) and a missing one is refused up front.

#include <string>
#include <vector>

#include "quorvel/engine/base/effective_settings.hpp"
#include "quorvel/schema/records/records.hpp"
#include "quorvel/workspace/chain/request_resolution.hpp"
#include "quorvel/workspace/core/workspace.hpp"

namespace quorvel::runner::run {

// The names the request's auth choice reads, sorted by bytes, each once: the
// inline credential's `valueRef` when it is not blank; for a named auth
// provider the workspace knows, its `secretRefs` and then either every
// sender's `secretRef` (no sender chosen) or only the chosen sender's. A
// provider the workspace does not know adds nothing.
std::vector<std::string> request_secret_refs(const workspace::Workspace& workspace,
                                             const schema::Request& request,
                                             const schema::ApiProvider* api_provider,
                                             const schema::RequestDefaults* defaults);

// The same over every planned request node of a chain, gathered into one set.
std::vector<std::string> chain_secret_refs(const workspace::Workspace& workspace,
                                           const workspace::chain::PlannedRequests& planned,
                                           const schema::ApiProvider* api_provider,
                                           const schema::RequestDefaults* defaults);

// The names the request's effective TLS and proxy settings read (client
// certificate and key, proxy password), sorted, each once: its own
// `settings` over the given layers and global options, as the Engine
// resolves them when it sends.
std::vector<std::string> request_settings_secret_refs(const schema::Request& request,
                                                      const engine::SettingsLayerRefs& layers,
                                                      const engine::SendOptions& global);

// The same over every planned request node of a chain, each over the same
// layers (the run's), gathered into one set.
std::vector<std::string> chain_settings_secret_refs(
    const workspace::chain::PlannedRequests& planned, const engine::SettingsLayerRefs& layers,
    const engine::SendOptions& global);

// What a chain's planned requests read up front: chain_secret_refs and
// chain_settings_secret_refs over the same layers and global options, merged.
std::vector<std::string> chain_wanted_refs(const workspace::Workspace& workspace,
                                           const workspace::chain::PlannedRequests& planned,
                                           const schema::RequestDefaults* defaults,
                                           const engine::SettingsLayerRefs& layers,
                                           const engine::SendOptions& global);

// Both lists' names, sorted, each once.
std::vector<std::string> merged_refs(std::vector<std::string> names,
                                     const std::vector<std::string>& more);

}  // namespace quorvel::runner::run
