#pragma once
// One loaded workspace: every collection at the root and every file under
// `.quorvel/`, plus the issues met while loading. Built once by
// Workspace::load, read-only afterwards, read through shared references.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/schema/records/records.hpp"
#include "quorvel/workspace/core/workspace_error.hpp"

namespace quorvel::workspace {

// One collection file.
struct LoadedCollection {
    schema::Collection collection;
    std::filesystem::path path;  // canonical root joined with the file name
    std::string key;             // the path relative to the root, invalid UTF-8 replaced
    friend bool operator==(const LoadedCollection&, const LoadedCollection&) = default;
};

// A file that failed to load (is_error; the file was left out) or that
// loaded with a warning.
struct LoadIssue {
    std::filesystem::path path;
    std::string message;
    bool is_error = false;

    // "{path}: {message}", the path with invalid UTF-8 replaced.
    std::string display() const;
    friend bool operator==(const LoadIssue&, const LoadIssue&) = default;
};

struct Workspace {
    std::filesystem::path root;                               // canonical
    std::vector<LoadedCollection> collections;                // by name, ignoring case
    std::vector<schema::Chain> chains;                        // by name, ignoring case
    std::vector<schema::AuthProvider> auth_providers;         // by name, byte order
    std::vector<schema::RouteMatcher> route_matchers;         // by name, byte order
    std::vector<schema::ApiProvider> api_providers;           // by name, ignoring case
    std::vector<LoadIssue> issues;                            // in the order met
    std::map<std::string, schema::OverlayDocument> overlays;  // by file stem

    // Reads every workspace file under the root. Fails only when the root is
    // not an existing directory ("not a directory") or cannot be
    // canonicalised; every per-file problem becomes a LoadIssue.
    [[nodiscard]] static std::expected<Workspace, WorkspaceError> load(
        const std::filesystem::path& root);

    // True when at least one issue is an error (the caller stops before sending).
    bool has_load_errors() const;

    // Lookups. Names compare exactly; the pointers live as long as the workspace.

    // By key, by the canonical path (compared component by component), then by
    // the text's file name.
    const LoadedCollection* collection(std::string_view text) const;
    // The first request of that name in the collection; NotFound "request" with
    // hint "in {key}", or NotFound "collection" with hint "known: {keys}".
    [[nodiscard]] std::expected<const schema::Request*, WorkspaceError> request(
        std::string_view collection_text, std::string_view request_name) const;
    // The first environment of that name, collections in order.
    const schema::Environment* environment(std::string_view name) const;
    // Every environment with its collection's key, in lookup order.
    std::vector<std::pair<std::string, const schema::Environment*>> environments() const;
    // A copy of the named environment, or of the first one when no name is
    // given (an empty, unnamed one when there is none).
    [[nodiscard]] std::expected<schema::Environment, WorkspaceError> base_environment(
        const std::optional<std::string>& name) const;
    const schema::Chain* chain(std::string_view name) const;
    // Only the `.quorvel/auth` providers; those inside collections are not searched.
    const schema::AuthProvider* auth_provider(std::string_view name) const;
    // The first provider whose id or name equals the text.
    const schema::ApiProvider* api_provider(std::string_view text) const;
    const schema::OverlayDocument* overlays_for(std::string_view provider_id) const;
};

}  // namespace quorvel::workspace
