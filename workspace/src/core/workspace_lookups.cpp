/*
 * Answers lookups by key, path, name or id over a loaded workspace. The pointers handed out lead
 * into the workspace's own containers, so they hold only while it lives and those containers stay
 * unchanged. The plain finders return nullptr when nothing matches, while request() and
 * base_environment() turn that into a not-found error with a hint. The scans go in stored order,
 * so of two records with the same name the first one wins.
 */
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "quorvel/workspace/core/workspace.hpp"

namespace quorvel::workspace {
namespace {

// Component-by-component equality, so repeated or trailing separators do not matter.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto ai = a.begin(), bi = b.begin();
    // Path iteration reports a trailing separator as an empty component: "a/b/" yields "a", "b"
    // and "". Skipping those on both sides before each comparison makes it equal to "a/b".
    auto skip_empty = [](auto& it, const auto& end) {
        while (it != end && it->empty())
            ++it;
    };
    while (true) {
        skip_empty(ai, a.end());
        skip_empty(bi, b.end());
        // Reached once either side has run out. Only when both have are the paths equal, so "a"
        // does not match "a/b".
        if (ai == a.end() || bi == b.end()) return ai == a.end() && bi == b.end();
        if (*ai != *bi) return false;
        ++ai;
        ++bi;
    }
}

// The last component that names a file: a trailing separator or a final
// "." still names the one before it, so orders.yaml/ and orders.yaml/.
// give orders.yaml; a root, a text of nothing but separators and a final
// ".." give none.
std::optional<std::filesystem::path> final_file_name(const std::filesystem::path& path) {
    std::optional<std::filesystem::path> last;
    // The root is left out of the walk, so "/" has no component to offer and the result stays
    // empty.
    for (const auto& part : path.relative_path()) {
        if (!part.empty() && part != ".") last = part;
    }
    // Tested after the loop because only a final ".." matters: "a/../b.yaml" still gives b.yaml.
    if (last && *last == "..") return std::nullopt;
    return last;
}

}  // namespace

// Tries the exact key or the whole path over all collections first, and the bare file name only in
// a second pass. Merging the two loops would let an earlier collection with the same file name win
// over a later exact match.
const LoadedCollection* Workspace::collection(std::string_view text) const {
    const std::filesystem::path as_path{std::string(text)};
    for (const auto& c : collections) {
        if (c.key == text || same_path(c.path, as_path)) return &c;
    }
    const auto file_name = final_file_name(as_path);
    if (!file_name) return nullptr;
    for (const auto& c : collections) {
        if (c.path.filename() == *file_name) return &c;
    }
    return nullptr;
}

std::expected<const schema::Request*, WorkspaceError> Workspace::request(
    std::string_view collection_text, std::string_view request_name) const {
    const LoadedCollection* c = collection(collection_text);
    if (c == nullptr) {
        std::vector<std::string_view> keys;
        for (const auto& each : collections)
            keys.push_back(each.key);
        return std::unexpected(
            WorkspaceError::not_found("collection", std::string(collection_text),
                                      fmt::format("known: {}", fmt::join(keys, ", "))));
    }
    for (const auto& r : c->collection.requests) {
        if (r.name == request_name) return &r;
    }
    return std::unexpected(
        WorkspaceError::not_found("request", std::string(request_name), "in " + c->key));
}

// When two collections declare an environment of the same name, the one in the earlier collection
// is returned and the other cannot be reached by name; environments() still lists both.
const schema::Environment* Workspace::environment(std::string_view name) const {
    for (const auto& c : collections) {
        for (const auto& e : c.collection.environments) {
            if (e.name == name) return &e;
        }
    }
    return nullptr;
}

std::vector<std::pair<std::string, const schema::Environment*>> Workspace::environments() const {
    std::vector<std::pair<std::string, const schema::Environment*>> out;
    for (const auto& c : collections) {
        for (const auto& e : c.collection.environments)
            out.emplace_back(c.key, &e);
    }
    return out;
}

// Returns a copy, so changes to it do not reach the workspace. Without a name it is the first
// environment of the first collection that has one, or an empty one if none is declared. A name
// that is not found is an error, with no fall back to that default.
std::expected<schema::Environment, WorkspaceError> Workspace::base_environment(
    const std::optional<std::string>& name) const {
    const auto all = environments();
    if (!name) {
        if (all.empty()) return schema::Environment{};
        return *all.front().second;
    }
    if (const auto* env = environment(*name)) return *env;
    if (all.empty()) {
        return std::unexpected(WorkspaceError::not_found(
            "environment", *name, "this workspace's collections declare none"));
    }
    std::vector<std::string_view> names;
    // A name declared in several collections appears in the hint once for each of them.
    for (const auto& [key, env] : all)
        names.push_back(env->name);
    return std::unexpected(WorkspaceError::not_found(
        "environment", *name, fmt::format("known: {}", fmt::join(names, ", "))));
}

const schema::Chain* Workspace::chain(std::string_view name) const {
    auto it = std::find_if(chains.begin(), chains.end(),
                           [&](const schema::Chain& c) { return c.name == name; });
    return it == chains.end() ? nullptr : &*it;
}

const schema::AuthProvider* Workspace::auth_provider(std::string_view name) const {
    auto it = std::find_if(auth_providers.begin(), auth_providers.end(),
                           [&](const schema::AuthProvider& p) { return p.name == name; });
    return it == auth_providers.end() ? nullptr : &*it;
}

// Id and name are tested together in one pass, so an earlier provider whose name equals the text
// wins over a later one whose id does.
const schema::ApiProvider* Workspace::api_provider(std::string_view text) const {
    auto it =
        std::find_if(api_providers.begin(), api_providers.end(),
                     [&](const schema::ApiProvider& p) { return p.id == text || p.name == text; });
    return it == api_providers.end() ? nullptr : &*it;
}

// The loader keys overlays by file stem, so the id has to equal the stem exactly: shop.yaml in the
// overlays folder serves the id "shop".
const schema::OverlayDocument* Workspace::overlays_for(std::string_view provider_id) const {
    auto it = overlays.find(std::string(provider_id));
    return it == overlays.end() ? nullptr : &it->second;
}

}  // namespace quorvel::workspace
