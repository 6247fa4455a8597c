#pragma once
// The one list of auth-provider resolvers an Engine starts with, and the
// request signer it has unless its parts name another.

#include <memory>

#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/base/signing.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"
#include "quorvel/engine/script/script_runtime.hpp"

namespace quorvel::engine::auth {

// What the resolvers use of their Engine: its Authenticator (which they
// are installed on, and whose remembered refresh tokens and sign-ins they
// share), its plain client (for their fetches) and its script runtime (for
// auth scripts). All three outlive the resolvers.
struct ResolverParts {
    Authenticator& authenticator;
    const protocol::http::PlainClient& plain_client;
    script::ScriptRuntime& script_runtime;
};

// Installs on the Authenticator the resolver of every provider kind this
// build can resolve; the Engine calls it once, when it is made. A kind left
// out fails when a request names a provider of it.
void install_resolvers(const ResolverParts& parts);

// The AWS SigV4 signer.
std::shared_ptr<RequestSigner> make_request_signer();

}  // namespace quorvel::engine::auth
