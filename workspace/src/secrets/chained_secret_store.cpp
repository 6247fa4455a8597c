/*
 * Looks a secret up in an ordered list of stores: the first member that has a value decides both
 * the value and the origin reported.
 */
#include "quorvel/workspace/secrets/chained_secret_store.hpp"

namespace quorvel::workspace::secrets {

std::optional<std::string> ChainedSecretStore::get(std::string_view name) const {
    for (const auto& member : members_) {
        if (auto value = member->get(name)) return value;
    }
    return std::nullopt;
}

std::string ChainedSecretStore::origin(std::string_view name) const {
    for (const auto& member : members_) {
        if (member->get(name)) return member->origin(name);
    }
    // No member has the name, so the text joins each place searched, as in "A or B".
    std::string all;
    bool first = true;
    for (const auto& member : members_) {
        if (!first) all += " or ";
        all += member->origin(name);
        first = false;
    }
    return all;
}

}  // namespace quorvel::workspace::secrets
