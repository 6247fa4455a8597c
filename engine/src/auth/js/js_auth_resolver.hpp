#pragma once
// Auth providers of kind `script`: a workspace JavaScript file whose
// `authenticate({env, config, secret, fetch, sender})` answers the
// credential, run on the Engine's script runtime in a runtime of its own.

#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/script/script_runtime.hpp"

namespace quorvel::engine::auth {

class JsAuthResolver final : public AuthResolver {
  public:
    // The Engine's runtime, which outlives its resolvers.
    explicit JsAuthResolver(script::ScriptRuntime& runtime) : runtime_(runtime) {}

    [[nodiscard]] std::expected<AuthOutcome, EngineError> resolve(
        const schema::AuthProvider& provider, const AuthContext& context) override;

  private:
    script::ScriptRuntime& runtime_;
};

// The credential in the JSON text an auth script answered: strings,
// numbers and booleans as values, `expiresIn` (a whole number of seconds) as
// the lifetime; "token" must be among the values.
[[nodiscard]] std::expected<AuthOutcome, EngineError> outcome_of_auth_script(
    const schema::AuthProvider& provider, std::string_view answer);

}  // namespace quorvel::engine::auth
