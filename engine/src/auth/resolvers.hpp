#pragma once
// The one list of auth-provider resolvers an Engine starts with.

namespace quorvel::engine {
class Engine;
}

namespace quorvel::engine::auth {

// Installs on the Engine's Authenticator the resolver of every provider kind
// this build can resolve; the Engine calls it once, when it is made. A kind
// left out fails when a request names a provider of it. Resolvers get the
// Engine so that those which fetch (OAuth, sign-ins) can share its clients.
void install_resolvers(Engine& engine);

}  // namespace quorvel::engine::auth
