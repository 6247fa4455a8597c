/*
 * Builds queries over several names on top of the store's own get, which is called once per entry.
 */
#include "quorvel/workspace/secrets/secret_store.hpp"

namespace quorvel::workspace::secrets {

std::map<std::string, std::string> SecretStore::values_for(
    std::span<const std::string> names) const {
    std::map<std::string, std::string> values;
    for (const auto& name : names) {
        // A repeated name ends up as one map entry, and a name without a value is left out.
        if (auto value = get(name)) values.insert_or_assign(name, std::move(*value));
    }
    return values;
}

std::vector<std::string> SecretStore::missing_names(std::span<const std::string> names) const {
    std::vector<std::string> missing;
    // Keeps the order of `names`, repeats included.
    for (const auto& name : names) {
        if (!get(name)) missing.push_back(name);
    }
    return missing;
}

}  // namespace quorvel::workspace::secrets
