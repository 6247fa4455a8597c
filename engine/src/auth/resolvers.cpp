#include "auth/resolvers.hpp"

#include "auth/js/js_auth_resolver.hpp"
#include "auth/request/request_auth_resolver.hpp"
#include "quorvel/engine/core/engine.hpp"

namespace quorvel::engine::auth {

// A new provider kind is its resolver's own file plus one line here:
//     engine.authenticator().set_resolver(schema::AuthProviderKind::<kind>, ...);
void install_resolvers(Engine& engine) {
    engine.authenticator().set_resolver(schema::AuthProviderKind::request,
                                        std::make_shared<request::RequestAuthResolver>());
    engine.authenticator().set_resolver(schema::AuthProviderKind::script,
                                        std::make_shared<JsAuthResolver>(engine));
}

}  // namespace quorvel::engine::auth
