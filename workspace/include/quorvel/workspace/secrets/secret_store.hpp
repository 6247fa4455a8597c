#pragma once
// Where secret values come from. Workspace files name secrets; a store
// answers, for a name, its value and a text saying where it looked. Stores
// are read-only once built and never fail.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::workspace::secrets {

class SecretStore {
  public:
    virtual ~SecretStore() = default;

    // The value of the secret, or nothing when this store does not provide it.
    virtual std::optional<std::string> get(std::string_view name) const = 0;
    // Where this store looked for the secret, for messages.
    virtual std::string origin(std::string_view name) const = 0;

    // The names that have a value, each with a copy of it, keyed in byte order;
    // a name given twice yields one entry.
    std::map<std::string, std::string> values_for(std::span<const std::string> names) const;
    // The given names that have no value, in the given order (repeats kept).
    std::vector<std::string> missing_names(std::span<const std::string> names) const;
};

}  // namespace quorvel::workspace::secrets
