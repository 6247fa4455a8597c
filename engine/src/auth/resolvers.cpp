/*
 * Connects each auth provider kind handled here to a newly made resolver, and creates the default
 * request signer. The authenticator receives shared ownership of the resolvers, while the parts
 * passed to them are borrowed references that must stay valid as long as they do.
 */
#include "auth/resolvers.hpp"

#include <memory>

#include "auth/aws/aws_credentials.hpp"
#include "auth/integration/integration_resolver.hpp"
#include "auth/js/js_auth_resolver.hpp"
#include "auth/oauth/oauth_resolver.hpp"
#include "auth/request/request_auth_resolver.hpp"

namespace quorvel::engine::auth {

// A new provider kind is its resolver's own file plus one line here:
//     authenticator.set_resolver(schema::AuthProviderKind::<kind>, ...);
void install_resolvers(const ResolverParts& parts) {
    Authenticator& authenticator = parts.authenticator;
    // Takes nothing from the parts, because this resolver builds its own handlers.
    authenticator.set_resolver(schema::AuthProviderKind::request,
                               std::make_shared<request::RequestAuthResolver>());
    authenticator.set_resolver(schema::AuthProviderKind::script,
                               std::make_shared<JsAuthResolver>(parts.script_runtime));
    // Also gets the authenticator it is being installed on, as does the integration resolver.
    authenticator.set_resolver(
        schema::AuthProviderKind::oauth2,
        std::make_shared<oauth::OAuthAuthResolver>(parts.plain_client, authenticator));
    authenticator.set_resolver(
        schema::AuthProviderKind::integration,
        std::make_shared<integration::IntegrationAuthResolver>(parts.plain_client, authenticator));
    authenticator.set_resolver(schema::AuthProviderKind::awsSigV4,
                               std::make_shared<aws::AwsAuthResolver>(parts.plain_client));
}

// Each call makes a new signer.
std::shared_ptr<RequestSigner> make_request_signer() {
    return std::make_shared<aws::AwsRequestSigner>();
}

}  // namespace quorvel::engine::auth
