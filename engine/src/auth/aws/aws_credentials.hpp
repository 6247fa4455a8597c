#pragma once
// AWS providers: base credentials from secrets and, when the chosen sender
// names a role, temporary role credentials from STS AssumeRole (a form POST
// signed with SigV4, answered in XML) through the engine's plain client.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/base/signing.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"

namespace quorvel::engine::auth::aws {

// AWS's global STS endpoint, used when a provider names none.
inline constexpr std::string_view kDefaultStsEndpoint = "https://sts.amazonaws.com";

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// The provider's credential: the base credentials, or a role's when the
// sender carries a `roleArn` (then with an expiry of the duration less 30 s).
[[nodiscard]] std::expected<AuthOutcome, EngineError> resolve_credentials(
    const protocol::http::PlainClient& client, const schema::AuthProvider& provider,
    const schema::AwsSigV4Config& aws, const AuthContext& context);

// One AssumeRole exchange, ended at the deadline when there is one: the
// role's credentials, or why not.
[[nodiscard]] std::expected<SigningCredentials, EngineError> assume_role(
    const protocol::http::PlainClient& client, std::string_view provider_name,
    std::string_view endpoint, const FormPairs& parameters, const SigningCredentials& base,
    std::string_view region, std::optional<Clock::time_point> deadline);

// ASCII letters, digits and "+=,.@-_" kept, any other character one "-";
// at most 40 characters.
std::string sanitize_session_name(std::string_view text);

// The trimmed text of the first <name>…</name>; no entities decoded, no
// namespaces, and an opening tag with attributes does not count.
std::optional<std::string> xml_field(std::string_view xml, std::string_view name);

// The signing inputs of a request authorised by the provider: the
// credentials with its region and service, their placeholders filled from
// the environment (no strict check).
[[nodiscard]] std::expected<SigV4Params, EngineError> signing_params(
    const schema::AuthProvider& provider, const SigningCredentials& credentials,
    const schema::Environment& environment);

// The Authenticator's resolver of `awsSigV4` providers. A provider without
// its `aws` configuration is refused here, before anything is read or sent.
class AwsAuthResolver final : public AuthResolver {
  public:
    explicit AwsAuthResolver(protocol::http::PlainClient client) : client_(std::move(client)) {}
    [[nodiscard]] std::expected<AuthOutcome, EngineError> resolve(
        const schema::AuthProvider& provider, const AuthContext& context) override;

  private:
    protocol::http::PlainClient client_;
};

// The send road's signing step: SigV4 at the current wall-clock time.
class AwsRequestSigner final : public RequestSigner {
  public:
    [[nodiscard]] std::expected<void, EngineError> sign(schema::Request& request,
                                                        const SigV4Params& params) override;
};

}  // namespace quorvel::engine::auth::aws
