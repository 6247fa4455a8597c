#include "auth/resolvers.hpp"

#include "auth/aws/aws_credentials.hpp"
#include "quorvel/engine/core/engine.hpp"

namespace quorvel::engine::auth {

// A new provider kind is its resolver's own file plus one line here:
//     engine.authenticator().set_resolver(schema::AuthProviderKind::<kind>, ...);
void install_resolvers(Engine& engine) {
    engine.authenticator().set_resolver(
        schema::AuthProviderKind::awsSigV4,
        std::make_shared<aws::AwsAuthResolver>(engine.plain_client()));
    engine.set_request_signer(std::make_shared<aws::AwsRequestSigner>());
}

}  // namespace quorvel::engine::auth
