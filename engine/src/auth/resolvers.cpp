#include "auth/resolvers.hpp"

#include "quorvel/engine/core/engine.hpp"

namespace quorvel::engine::auth {

// A new provider kind is its resolver's own file plus one line here:
//     engine.authenticator().set_resolver(schema::AuthProviderKind::<kind>, ...);
// No kind has a resolver in this build yet.
void install_resolvers(Engine& engine) {
    static_cast<void>(engine);
}

}  // namespace quorvel::engine::auth
