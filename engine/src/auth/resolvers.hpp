#pragma once
// The one list of auth-provider resolvers an Engine starts with, and the
// request signer it has unless its parts name another.

#include <memory>

namespace quorvel::engine {
class Engine;
class RequestSigner;
}  // namespace quorvel::engine

namespace quorvel::engine::auth {

// Installs on the Engine's Authenticator the resolver of every provider kind
// this build can resolve; the Engine calls it once, when it is made. A kind
// left out fails when a request names a provider of it. Resolvers get the
// Engine so that those which fetch (OAuth, sign-ins) can share its clients.
void install_resolvers(Engine& engine);

// The AWS SigV4 signer.
std::shared_ptr<RequestSigner> make_request_signer();

}  // namespace quorvel::engine::auth
