/*
 * Turns the auth written in a request into a token value and the rule for placing it. The token is
 * the bare or base64-encoded credential, while the rule's template marks its place with
 * "{{token}}" and adds the prefix the scheme needs. A blank reference, a missing secret and an
 * unsuitable placement return early, so a returned pair has both halves filled in.
 */
#include "auth/inline_auth.hpp"

#include <fmt/format.h>

#include "codec/base64.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::auth {

std::expected<std::pair<AuthOutcome, schema::AuthInject>, EngineError> resolve_inline_auth(
    const schema::InlineAuth& auth, const SecretValues& secrets, std::string_view request_name) {
    // Trimming serves this test alone. The lookup below uses the reference as written, so " key"
    // and "key" name different secrets.
    if (text::trim(auth.value_ref).empty()) {
        return std::unexpected(EngineError::auth(fmt::format(
            "request '{}' has inline auth with no `valueRef` — name the OS-keychain entry holding "
            "the credential (the value itself is never stored in a collection)",
            request_name)));
    }
    const auto secret = secrets.find(auth.value_ref);
    if (secret == secrets.end()) {
        return std::unexpected(EngineError::auth(
            fmt::format("request '{}': inline auth needs secret '{}' — add it to the keychain "
                        "(Settings → Security) and it will be supplied at send time",
                        request_name, auth.value_ref)));
    }

    std::string token;
    schema::AuthInject rule;
    switch (auth.scheme) {
        case schema::InlineAuthScheme::bearer:
            token = secret->second;
            rule = {schema::InjectTarget::header, "Authorization", "Bearer {{token}}"};
            break;
        case schema::InlineAuthScheme::basic:
            // A missing username counts as empty, and the colon stays to divide the two parts:
            // "user" with secret "pass" encodes "user:pass" as "dXNlcjpwYXNz".
            token = codec::base64_encode(auth.username.value_or("") + ":" + secret->second);
            rule = {schema::InjectTarget::header, "Authorization", "Basic {{token}}"};
            break;
        case schema::InlineAuthScheme::apiKey: {
            const auto placement = auth.placement.value_or(schema::InjectTarget::header);
            if (placement == schema::InjectTarget::body ||
                placement == schema::InjectTarget::variable) {
                return std::unexpected(EngineError::auth(fmt::format(
                    "request '{}': an inline API key can go in a header, query parameter or cookie "
                    "— not `{}`. For a credential inside the body, use an auth provider with "
                    "`inject.target: body`",
                    request_name, placement == schema::InjectTarget::body ? "Body" : "Variable")));
            }
            // A name of nothing but spaces counts as unset and gives "X-API-Key"; any other name
            // is used untrimmed.
            const bool named = auth.name && !text::trim(*auth.name).empty();
            token = secret->second;
            rule = {placement, named ? *auth.name : std::string("X-API-Key"), "{{token}}"};
            break;
        }
    }
    AuthOutcome outcome;
    outcome.values.emplace("token", std::move(token));
    return std::pair{std::move(outcome), std::move(rule)};
}

}  // namespace quorvel::engine::auth
