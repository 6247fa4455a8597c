#pragma once
// Asks several stores in order; the command line chains the secrets file, the
// secrets command and the environment, in that order.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/workspace/secrets/secret_store.hpp"

namespace quorvel::workspace::secrets {

class ChainedSecretStore final : public SecretStore {
  public:
    ChainedSecretStore() = default;
    explicit ChainedSecretStore(std::vector<std::unique_ptr<SecretStore>> members)
        : members_(std::move(members)) {}

    // The first value any member yields.
    std::optional<std::string> get(std::string_view name) const override;
    // The origin of the first member that yields a value; when none does, the
    // origins of all members joined with " or " (empty for no members).
    std::string origin(std::string_view name) const override;

  private:
    std::vector<std::unique_ptr<SecretStore>> members_;
};

}  // namespace quorvel::workspace::secrets
