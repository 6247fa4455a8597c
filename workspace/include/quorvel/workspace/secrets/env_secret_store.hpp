#pragma once
// Secrets from the process environment: the secret `api-key` is read from
// QUORVEL_SECRET_API_KEY.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/workspace/secrets/secret_store.hpp"

namespace quorvel::workspace::secrets {

// The environment variable that holds a secret: the name upper-cased by the
// Unicode rules (ß becomes SS), every character that is not an ASCII letter or
// digit replaced by one "_", and "QUORVEL_SECRET_" in front.
std::string env_var_name(std::string_view secret_name);

// Two or more different secret names that read the same environment variable.
struct EnvCollision {
    std::string variable;
    std::vector<std::string> names;  // in byte order
    friend bool operator==(const EnvCollision&, const EnvCollision&) = default;
};

// Every environment variable that two or more different given names map to,
// in byte order of the variable names. A run is refused when this is not empty.
std::vector<EnvCollision> env_collisions(std::span<const std::string> names);

// Reads the environment at every call; nothing is cached. An unset variable,
// an empty value and a value that is not valid UTF-8 all count as no value.
class EnvSecretStore final : public SecretStore {
  public:
    std::optional<std::string> get(std::string_view name) const override;
    // "environment variable QUORVEL_SECRET_…"
    std::string origin(std::string_view name) const override;
};

}  // namespace quorvel::workspace::secrets
