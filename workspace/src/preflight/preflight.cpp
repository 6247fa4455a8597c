/*
 * Checks before a run that the secrets and the sender it needs are there, and explains what is
 * missing. declared_secrets() lists which part of the workspace refers to each secret, and
 * missing_secrets() joins that list with the names the store lacks, so a message can say who needs
 * them. settings_secret_refs() covers the secrets that TLS and proxy settings refer to, which are
 * not in the declared list.
 */
#include "quorvel/workspace/preflight/preflight.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "quorvel/workspace/secrets/env_secret_store.hpp"

namespace quorvel::workspace::preflight {

std::string MissingSecret::display() const {
    return fmt::format("{} (needed by {}) \u2014 set {} (looked in: {})", name, needed_by, env_var,
                       looked_in);
}

// Gives one entry for each pair of secret and declarer, so a secret used in three places is listed
// three times. Only references are collected; no secret value is read here.
std::vector<DeclaredSecret> declared_secrets(const Workspace& workspace) {
    std::vector<DeclaredSecret> out;
    for (const auto& provider : workspace.auth_providers) {
        for (const auto& ref : provider.secret_refs) {
            out.push_back({ref, fmt::format("auth provider '{}'", provider.name)});
        }
        for (const auto& sender : provider.senders) {
            if (sender.secret_ref) {
                out.push_back({*sender.secret_ref,
                               fmt::format("sender '{}' of '{}'", sender.id, provider.name)});
            }
        }
    }
    for (const auto& loaded : workspace.collections) {
        for (const auto& request : loaded.collection.requests) {
            if (request.auth && request.auth->inline_) {
                out.push_back({request.auth->inline_->value_ref,
                               fmt::format("inline auth on '{}' in {}", request.name, loaded.key)});
            }
        }
        const auto& defaults = loaded.collection.defaults;
        // Each of these levels is optional, so they are tested from the outside in before the
        // reference is read.
        if (defaults && defaults->auth && defaults->auth->inline_) {
            out.push_back({defaults->auth->inline_->value_ref,
                           fmt::format("collection defaults in {}", loaded.key)});
        }
    }
    // Sorting comes first because std::unique drops only neighbouring duplicates. The order must
    // also run by name first, as missing_secrets() does a binary search by name on this list.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<MissingSecret> missing_secrets(const Workspace& workspace,
                                           std::span<const std::string> wanted,
                                           const secrets::SecretStore& store) {
    const auto declared = declared_secrets(workspace);
    std::vector<MissingSecret> out;
    for (const auto& name : store.missing_names(wanted)) {
        // Finds the first entry whose name is not below the wanted one. Several declarers of one
        // secret therefore yield just the first in sort order, and a miss lands on a neighbour:
        // with A and C declared, B stops at C.
        auto it = std::lower_bound(
            declared.begin(), declared.end(), name,
            [](const DeclaredSecret& d, const std::string& n) { return d.name < n; });
        // The name has to be compared again, since the search may stop at another secret or at the
        // end. A name without a declarer, such as one that only settings refer to, is put down to
        // "this run".
        std::string needed_by =
            it != declared.end() && it->name == name ? it->declared_by : "this run";
        out.push_back(
            {name, std::move(needed_by), secrets::env_var_name(name), store.origin(name)});
    }
    return out;
}

// Looks through the senders of all auth providers and returns at the first match. The ids
// collected on the way serve only the error's hint, and having none at all gets a wording of its
// own.
std::expected<void, WorkspaceError> validate_sender(const Workspace& workspace,
                                                    std::string_view sender_id) {
    std::vector<std::string_view> ids;
    for (const auto& provider : workspace.auth_providers) {
        for (const auto& sender : provider.senders) {
            if (sender.id == sender_id) return {};
            ids.push_back(sender.id);
        }
    }
    if (ids.empty()) {
        return std::unexpected(
            WorkspaceError::not_found("sender", std::string(sender_id),
                                      "no auth provider in this workspace declares any senders"));
    }
    return std::unexpected(WorkspaceError::not_found(
        "sender", std::string(sender_id), fmt::format("known: {}", fmt::join(ids, ", "))));
}

// Returns names, not values; EngineContexts::add_settings_secrets() uses them to fetch the values
// from the store.
std::vector<std::string> settings_secret_refs(const engine::EffectiveSettings& settings) {
    std::vector<std::string> out;
    if (const auto& tls = settings.tls.value) {
        if (tls->client_cert_ref) out.push_back(*tls->client_cert_ref);
        if (tls->client_key_ref) out.push_back(*tls->client_key_ref);
    }
    if (const auto& proxy = settings.proxy.value; proxy && proxy->auth) {
        out.push_back(proxy->auth->password_ref);
    }
    // The certificate, its key and the proxy password may share a reference: "tls", "tls" and "px"
    // become "px" and "tls", so each name is asked for once.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace quorvel::workspace::preflight
