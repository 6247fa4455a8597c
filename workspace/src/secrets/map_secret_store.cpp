/*
 * Answers lookups from a map in memory; the origin is one text for the whole store, whatever name
 * is asked for.
 */
#include "quorvel/workspace/secrets/map_secret_store.hpp"

namespace quorvel::workspace::secrets {

std::optional<std::string> MapSecretStore::get(std::string_view name) const {
    if (auto it = values_.find(name); it != values_.end()) return it->second;
    return std::nullopt;
}

std::string MapSecretStore::origin(std::string_view) const {
    return origin_;
}

}  // namespace quorvel::workspace::secrets
