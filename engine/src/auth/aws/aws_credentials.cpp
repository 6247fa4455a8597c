/*
 * Turns an AWS provider's configuration into the keys, region and service that SigV4 signing
 * needs. Resolving reads the base keys from the context's secrets, then picks a sender: without a
 * role on it the base keys are the result, otherwise they sign an STS call whose temporary keys
 * take their place and carry an expiry. Region and service of the request itself are filled in by
 * a separate step that needs the environment and is run after the keys are known. The signer class
 * passes straight through to sign_request.
 */
#include "auth/aws/aws_credentials.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "quorvel/engine/auth/aws/sigv4.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/engine/text/unsigned_decimal.hpp"

namespace quorvel::engine::auth::aws {
namespace {

// Applies when the sender gives no duration or one that does not parse.
constexpr std::uint64_t kDefaultDurationSeconds = 3600;
// Signs the STS call when the sender names no region; the request's own region comes from the
// provider's configuration instead.
constexpr std::string_view kDefaultRegion = "us-east-1";
// With the "quorvel-" prefix of 8 characters a derived session name has at most 48, within the 64
// that STS accepts.
constexpr std::size_t kSessionNameChars = 40;

EngineError missing_secret(std::string_view provider, std::string_view ref, std::string_view what) {
    return EngineError::auth(
        fmt::format("AWS provider '{}' needs secret '{}' ({})", provider, ref, what));
}

// The provider's region, service and credential references; a provider of
// this kind without them is refused with the one text that names it.
[[nodiscard]] std::expected<const schema::AwsSigV4Config*, EngineError> configuration_of(
    const schema::AuthProvider& provider) {
    // Points into `provider`, which must outlive the result.
    if (provider.aws) return &*provider.aws;
    return std::unexpected(EngineError::auth(fmt::format(
        "AWS provider '{}' has no `aws` configuration (region, service, credential references)",
        provider.name)));
}

// A variable that is present but blank comes back as an empty string and not as nullopt, so a
// caller for which blank means absent has to test for it, as is done for `roleArn`.
std::optional<std::string> var_of(const schema::AuthSender& sender, std::string_view name) {
    const auto it = sender.vars.find(std::string(name));
    if (it == sender.vars.end()) return std::nullopt;
    return it->second;
}

// Has three outcomes: a sender, an error for an unknown id, or a null pointer that means the base
// credentials. With no sender named, a sole sender is taken by itself, but with two configured the
// choice is open and the result is null.
[[nodiscard]] std::expected<const schema::AuthSender*, EngineError> chosen_sender(
    const schema::AuthProvider& provider, const std::optional<std::string>& sender) {
    if (!sender) return provider.senders.size() == 1 ? &provider.senders.front() : nullptr;
    for (const auto& candidate : provider.senders) {
        if (candidate.id == *sender) return &candidate;
    }
    return std::unexpected(EngineError::auth(
        fmt::format("AWS provider '{}' has no sender '{}' — add it, or send with no sender to use "
                    "the base credentials",
                    provider.name, *sender)));
}

}  // namespace

// Works by character and not by byte, so a two-byte letter becomes one dash: "Zoë Ops" gives
// "Zo--Ops".
std::string sanitize_session_name(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() < kSessionNameChars;) {
        const auto decoded = text::decode_at(text, i);
        const char32_t c = decoded.value;
        // The ASCII test has to come first, since std::isalnum is undefined for values beyond
        // unsigned char. The test against 0 is needed because std::strchr also finds the string's
        // terminating NUL and would let that character through.
        const bool kept = decoded.valid && c < 0x80 &&
                          (std::isalnum(static_cast<int>(c)) ||
                           std::strchr("+=,.@-_", static_cast<int>(c)) != nullptr) &&
                          c != 0;
        out += kept ? static_cast<char>(c) : '-';
        i += decoded.length;
    }
    return out;
}

// A plain text search, with the closing tag sought after the opening one. An element with nothing
// inside gives an empty string; nullopt means that one of the tags was not found.
std::optional<std::string> xml_field(std::string_view xml, std::string_view name) {
    const std::string open = fmt::format("<{}>", name);
    const std::string close = fmt::format("</{}>", name);
    const auto start = xml.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const auto from = start + open.size();
    const auto end = xml.find(close, from);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(text::trim(xml.substr(from, end - from)));
}

// Both keys are looked up before the sender is chosen, so a missing secret is reported ahead of an
// unknown sender, and neither failure reaches the network.
std::expected<AuthOutcome, EngineError> resolve_credentials(
    const protocol::http::PlainClient& client, const schema::AuthProvider& provider,
    const schema::AwsSigV4Config& aws, const AuthContext& context) {
    const auto secret = [&](const std::string& name) -> std::optional<std::string> {
        const auto it = context.secrets.find(name);
        if (it == context.secrets.end()) return std::nullopt;
        return it->second;
    };
    SigningCredentials base;
    auto key_id = secret(aws.access_key_id_ref);
    if (!key_id)
        return std::unexpected(
            missing_secret(provider.name, aws.access_key_id_ref, "access key id"));
    auto secret_key = secret(aws.secret_access_key_ref);
    if (!secret_key) {
        return std::unexpected(
            missing_secret(provider.name, aws.secret_access_key_ref, "secret access key"));
    }
    base.access_key_id = std::move(*key_id);
    base.secret_access_key = std::move(*secret_key);
    // A session token secret that is configured but not found is no error: the token simply stays
    // unset.
    if (aws.session_token_ref) base.session_token = secret(*aws.session_token_ref);

    auto sender = chosen_sender(provider, context.sender);
    if (!sender) return std::unexpected(std::move(sender.error()));
    const auto role_arn = *sender ? var_of(**sender, "roleArn") : std::nullopt;
    // An empty `roleArn` counts as none. The base keys go back without an expiry, in the signing
    // slot and not among the values, which is how authorize() tells that the request is to be
    // signed.
    if (!role_arn || role_arn->empty()) return AuthOutcome{{}, std::nullopt, std::move(base)};

    const schema::AuthSender& role_sender = **sender;
    const auto duration_text = var_of(role_sender, "durationSeconds");
    // Text that does not parse is replaced by the default and not reported. A number that parses
    // is passed on as it stands, for STS to judge.
    const std::uint64_t duration =
        (duration_text ? text::parse_unsigned_decimal(*duration_text, text::Overflow::refuse)
                       : std::nullopt)
            .value_or(kDefaultDurationSeconds);
    // A configured session name is sent as written; the cleaning applies to the name derived from
    // the id. A sender "team/ci" gets "quorvel-team-ci".
    const std::string session_name =
        var_of(role_sender, "sessionName")
            .value_or("quorvel-" + sanitize_session_name(role_sender.id));
    const std::string region = var_of(role_sender, "region").value_or(std::string(kDefaultRegion));
    const auto external_id = var_of(role_sender, "externalId");

    FormPairs parameters{{"Action", "AssumeRole"},
                         {"Version", "2011-06-15"},
                         {"RoleArn", *role_arn},
                         {"RoleSessionName", session_name},
                         {"DurationSeconds", fmt::format("{}", duration)}};
    // Left out when blank, since STS does not accept an empty external id.
    if (external_id && !external_id->empty()) parameters.emplace_back("ExternalId", *external_id);

    const std::string endpoint = aws.sts_endpoint.value_or(std::string(kDefaultStsEndpoint));
    auto role =
        assume_role(client, provider.name, endpoint, parameters, base, region, context.deadline);
    if (!role) return std::unexpected(std::move(role.error()));
    // The expiry is worked out from the requested duration and not read from the STS answer, so it
    // must use the same number that was sent.
    return AuthOutcome{{}, expiry_from_seconds(duration), std::move(*role)};
}

// Checks the configuration again because authorize() calls it directly, not through the resolver.
// A failed substitution in the region is returned before the service is looked at.
std::expected<SigV4Params, EngineError> signing_params(const schema::AuthProvider& provider,
                                                       const SigningCredentials& credentials,
                                                       const schema::Environment& environment) {
    auto aws = configuration_of(provider);
    if (!aws) return std::unexpected(std::move(aws.error()));
    auto region = engine::substitute((*aws)->region, environment.variables);
    if (!region) return std::unexpected(std::move(region.error()));
    auto service = engine::substitute((*aws)->service, environment.variables);
    if (!service) return std::unexpected(std::move(service.error()));
    return SigV4Params{credentials, std::move(*region), std::move(*service)};
}

std::expected<AuthOutcome, EngineError> AwsAuthResolver::resolve(
    const schema::AuthProvider& provider, const AuthContext& context) {
    auto aws = configuration_of(provider);
    if (!aws) return std::unexpected(std::move(aws.error()));
    return resolve_credentials(client_, provider, **aws, context);
}

std::expected<void, EngineError> AwsRequestSigner::sign(schema::Request& request,
                                                        const SigV4Params& params) {
    return sign_request(request, params);
}

}  // namespace quorvel::engine::auth::aws
