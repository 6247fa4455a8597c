// Settling a request's credential: which one, from where, and placing its
// template on a copy of the request.

#include <fmt/format.h>

#include "auth/aws/aws_credentials.hpp"
#include "auth/inline_auth.hpp"
#include "auth/placement.hpp"
#include "quorvel/engine/auth/authenticator.hpp"

namespace quorvel::engine::auth {
namespace {

// Returns a pointer into the context's own list, so it is valid for as long as that list is. The
// first match wins if two providers share a name; a context without a list gives null, just as an
// unknown name does.
const schema::AuthProvider* find_provider(const EngineContextRefs& context, std::string_view name) {
    if (!context.auth_providers) return nullptr;
    for (const auto& provider : *context.auth_providers) {
        if (provider.name == name) return &provider;
    }
    return nullptr;
}

// Whether the rule writes its template onto the request (a header, a query
// parameter, the Cookie header or the body).
bool places_template(schema::InjectTarget target) {
    // There is no default case, which lets a compiler with switch warnings on point out a target
    // added later. The return after the switch covers a value outside the enumerators.
    switch (target) {
        case schema::InjectTarget::header:
        case schema::InjectTarget::query:
        case schema::InjectTarget::cookie:
        case schema::InjectTarget::body:
            return true;
        case schema::InjectTarget::variable:
            return false;
    }
    return false;
}

}  // namespace

// Resolving against an empty VariableMap leaves the template's placeholders unfilled, so the call
// yields the names the template uses. Values of the credential that the template does not mention
// are not noted here.
void Authenticator::note_placed(const AuthOutcome& credential, std::string_view template_) {
    for (const std::string& name : unresolved_placeholders(template_, VariableMap{})) {
        if (const auto it = credential.values.find(name); it != credential.values.end())
            note_handed_out(it->second);
    }
}

std::expected<AuthorizedRequest, EngineError> Authenticator::authorize(
    const schema::Request& request, const schema::Environment& environment,
    const EngineContextRefs& context, std::optional<Clock::time_point> deadline) {
    AuthorizedRequest result{request, {}, {}, {}, {}};
    const auto& auth = request.auth;
    // An auth entry that names no provider and holds no inline credential counts as no auth: the
    // plain copy goes back. When both are present, the provider is used and the inline part is
    // ignored.
    if (!auth || (auth->provider.empty() && !auth->inline_)) return result;

    AuthOutcome credential;
    schema::AuthInject rule;
    const schema::AuthProvider* provider = nullptr;
    if (!auth->provider.empty()) {
        provider = find_provider(context, auth->provider);
        if (!provider) {
            return std::unexpected(
                EngineError::auth(fmt::format("unknown auth provider '{}'", auth->provider)));
        }
        rule = choose_inject(auth->inject, *provider);
        // Looks at the two configured `inject` fields and not at `rule`, which holds a rule by now
        // whether or not one was configured.
        if (provider->kind == schema::AuthProviderKind::awsSigV4 &&
            (auth->inject || provider->inject)) {
            return std::unexpected(EngineError::auth(fmt::format(
                "auth provider '{}' signs the request with AWS SigV4, which covers the whole "
                "request (method, path, query, headers, body) — it cannot also place a templated "
                "credential. Remove the `inject`",
                provider->name)));
        }
        // Checked before outcome() so that a rule the request cannot take fails before a
        // credential is obtained for it.
        if (auto valid = validate_inject(request, rule, provider->name); !valid) {
            return std::unexpected(std::move(valid.error()));
        }
        auto fetched = outcome(*provider, auth->sender, environment, context, deadline);
        if (!fetched) return std::unexpected(std::move(fetched.error()));
        credential = std::move(*fetched);
        result.source = CredentialSource{provider->name, auth->sender};
    } else {
        auto resolved =
            resolve_inline_auth(*auth->inline_, engine::secrets_of(context), request.name);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        credential = std::move(resolved->first);
        // The request's own `inject` replaces the inline rule as a whole; fields of the two are
        // not merged.
        rule = auth->inject ? *auth->inject : std::move(resolved->second);
        if (auto valid = validate_inject(request, rule, "inline"); !valid) {
            return std::unexpected(std::move(valid.error()));
        }
        // A Basic token is derived from the secret, so the secret store's
        // own redaction would not catch it.
        note_handed_out(credential);
    }

    // What the template carries onto the wire is a credential, however short
    // and whatever its member is called.
    if (!credential.signing && places_template(rule.target))
        note_placed(credential, rule.template_);

    // `provider` is dereferenced here and is set on the named-provider path alone, so signing
    // credentials must come from there. Nothing is placed on the request in this case.
    if (credential.signing) {
        auto params = aws::signing_params(*provider, *credential.signing, environment);
        if (!params) return std::unexpected(std::move(params.error()));
        result.signing = std::move(*params);
    } else if (rule.target == schema::InjectTarget::body) {
        // A body rule is not applied here but handed on in the result, for the body to be dealt
        // with later.
        result.body_inject = rule;
    } else if (place(result.request, rule) && rule.target == schema::InjectTarget::query) {
        result.placed_query = rule.name;
    }
    // Moved out last, because note_placed above still reads these values.
    result.extra_vars = std::move(credential.values);
    return result;
}

}  // namespace quorvel::engine::auth
