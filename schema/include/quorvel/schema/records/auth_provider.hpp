/*
 * Value structs describe how a credential is obtained, with AuthProvider at the top and one
 * optional member for the settings of each method. The kind member names the method, while script,
 * integration, request, oauth and aws carry the matching details side by side. RecordTraits
 * specialisations map each struct to its file keys and mark each key as required, optional or
 * defaulted. Extraction is shared: chain nodes and pipeline steps use the same struct, so a change
 * to it reaches those formats too.
 */
#pragma once
// An auth provider: how a credential is obtained (script, integration,
// token-fetching request, OAuth 2.0, AWS SigV4), for which senders, and where
// it is placed. Read straight from its own file, or from a collection entry.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/schema/records/record.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::schema {

struct Extraction {
    std::string var;
    // The initialiser serves an Extraction built in code; in a file the key is listed as required,
    // so the source is always spelled out.
    ExtractSource from = ExtractSource::body;
    std::optional<std::string> path;
    friend bool operator==(const Extraction&, const Extraction&) = default;
};

struct OAuthConfig {
    // Written out because the zero value of OAuthGrant is authorizationCode, which a
    // value-initialised member would otherwise take.
    OAuthGrant grant = OAuthGrant::clientCredentials;
    // The endpoints are separate optionals, so a configuration can give an issuer, single URLs or
    // both, and an unset URL stays distinct from an empty one.
    std::optional<std::string> issuer;
    std::optional<std::string> authorization_url;
    std::optional<std::string> token_url;
    std::optional<std::string> device_authorization_url;
    std::optional<std::string> userinfo_url;
    std::optional<std::string> senders_url;
    std::string client_id;
    std::optional<std::string> client_secret_ref;
    std::optional<std::string> refresh_token_ref;
    // The scopes are kept as a list in file order, not as one joined string, and the order counts
    // in equality.
    std::vector<std::string> scopes;
    std::optional<std::string> audience;
    // Sixteen bits match the range of a TCP port, 0 to 65535. Unset is a state of its own and is
    // not the same as port 0.
    std::optional<std::uint16_t> redirect_port;
    std::optional<std::string> redirect_path;
    // Three states: unset leaves the choice open, while true and false record an explicit one.
    std::optional<bool> pkce;
    std::optional<OAuthClientAuth> client_auth;
    TextMap extra_params;
    std::optional<std::string> token_field;
    friend bool operator==(const OAuthConfig&, const OAuthConfig&) = default;
};

struct AwsSigV4Config {
    std::string region;
    std::string service;
    std::string access_key_id_ref;
    std::string secret_access_key_ref;
    std::optional<std::string> session_token_ref;
    std::optional<std::string> sts_endpoint;
    friend bool operator==(const AwsSigV4Config&, const AwsSigV4Config&) = default;
};

struct AuthSender {
    std::string id;
    std::string label;
    // Label and tenant are plain strings, so a missing one and an empty one look alike in memory;
    // secret_ref below is optional and keeps that difference.
    std::string tenant;
    std::optional<std::string> secret_ref;
    TextMap vars;
    friend bool operator==(const AuthSender&, const AuthSender&) = default;
};

struct AuthProvider {
    std::string name;
    // The kind does not restrict which members below are filled: equality compares them all, so
    // two providers of one kind still differ if an unrelated member does.
    AuthProviderKind kind = AuthProviderKind::script;
    std::optional<std::string> script;  // path relative to the workspace root
    std::optional<AuthIntegration> integration;
    // The box may be empty, since the traits list request as optional; test it before reading the
    // request.
    Boxed<Request> request;  // the token-fetching request
    std::optional<Extraction> extract;
    std::optional<OAuthConfig> oauth;
    std::optional<AwsSigV4Config> aws;
    TextMap config;
    std::vector<std::string> secret_refs;
    std::vector<AuthSender> senders;
    std::optional<AuthInject> inject;
    friend bool operator==(const AuthProvider&, const AuthProvider&) = default;
};

template <>
struct RecordTraits<Extraction> {
    static constexpr std::string_view name = "Extraction";
    // The path is the one key that may be left out, while var and from must both be given.
    static constexpr auto fields =
        std::tuple{required("var", &Extraction::var), required("from", &Extraction::from),
                   optional("path", &Extraction::path)};
};

template <>
struct RecordTraits<OAuthConfig> {
    using O = OAuthConfig;
    static constexpr std::string_view name = "OAuthConfig";
    // Only grant and clientId are required whatever the grant is. Needs that depend on the grant,
    // such as a device URL for deviceCode, cannot be expressed in this tuple.
    static constexpr auto fields =
        std::tuple{required("grant", &O::grant),
                   optional("issuer", &O::issuer),
                   optional("authorizationUrl", &O::authorization_url),
                   optional("tokenUrl", &O::token_url),
                   optional("deviceAuthorizationUrl", &O::device_authorization_url),
                   optional("userinfoUrl", &O::userinfo_url),
                   optional("sendersUrl", &O::senders_url),
                   required("clientId", &O::client_id),
                   optional("clientSecretRef", &O::client_secret_ref),
                   optional("refreshTokenRef", &O::refresh_token_ref),
                   defaulted("scopes", &O::scopes),
                   optional("audience", &O::audience),
                   optional("redirectPort", &O::redirect_port),
                   optional("redirectPath", &O::redirect_path),
                   optional("pkce", &O::pkce),
                   optional("clientAuth", &O::client_auth),
                   defaulted("extraParams", &O::extra_params),
                   optional("tokenField", &O::token_field)};
};

template <>
struct RecordTraits<AwsSigV4Config> {
    using A = AwsSigV4Config;
    static constexpr std::string_view name = "AwsSigV4Config";
    // Region, service and the two key references are required together; the session token and the
    // STS endpoint are extras.
    static constexpr auto fields =
        std::tuple{required("region", &A::region),
                   required("service", &A::service),
                   required("accessKeyIdRef", &A::access_key_id_ref),
                   required("secretAccessKeyRef", &A::secret_access_key_ref),
                   optional("sessionTokenRef", &A::session_token_ref),
                   optional("stsEndpoint", &A::sts_endpoint)};
};

template <>
struct RecordTraits<AuthSender> {
    static constexpr std::string_view name = "AuthSender";
    static constexpr auto fields = std::tuple{
        required("id", &AuthSender::id), defaulted("label", &AuthSender::label),
        defaulted("tenant", &AuthSender::tenant), optional("secretRef", &AuthSender::secret_ref),
        defaulted("vars", &AuthSender::vars)};
};

template <>
struct RecordTraits<AuthProvider> {
    using P = AuthProvider;
    static constexpr std::string_view name = "AuthProvider";
    // The keys for single methods are all optional because the tuple is fixed for every kind: a
    // script provider has no oauth key, and an oauth2 provider has no script key.
    static constexpr auto fields =
        std::tuple{required("name", &P::name),        required("kind", &P::kind),
                   optional("script", &P::script),    optional("integration", &P::integration),
                   optional("request", &P::request),  optional("extract", &P::extract),
                   optional("oauth", &P::oauth),      optional("aws", &P::aws),
                   defaulted("config", &P::config),   defaulted("secretRefs", &P::secret_refs),
                   defaulted("senders", &P::senders), optional("inject", &P::inject)};
};

}  // namespace quorvel::schema
