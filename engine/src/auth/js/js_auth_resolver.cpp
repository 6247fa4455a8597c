/*
 * Runs a provider's script and turns the JSON text it answers into a credential. resolve() reads
 * the script from the workspace, gathers its inputs and passes the answer to
 * outcome_of_auth_script(), which needs no runtime and can be called with any text. The script is
 * read from disk again on every resolution, so an edit takes effect at the next one.
 */
#include "auth/js/js_auth_resolver.hpp"

#include <fmt/format.h>

#include <vector>

#include "quorvel/engine/text/file_bytes.hpp"
#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::engine::auth {
namespace {

// The sender the context names, else the provider's first, else none.
const schema::AuthSender* selected_sender(const schema::AuthProvider& provider,
                                          const std::optional<std::string>& id) {
    if (id) {
        for (const auto& sender : provider.senders) {
            if (sender.id == *id) return &sender;
        }
    }
    return provider.senders.empty() ? nullptr : &provider.senders.front();
}

}  // namespace

std::expected<AuthOutcome, EngineError> JsAuthResolver::resolve(
    const schema::AuthProvider& provider, const AuthContext& context) {
    if (!provider.script) {
        return std::unexpected(
            EngineError::auth(fmt::format("provider '{}' has no script", provider.name)));
    }
    const std::filesystem::path path = context.root / *provider.script;
    auto file = text::read_text_file(path, {.regular_only = true});
    if (!file) {
        return std::unexpected(EngineError::auth(
            fmt::format("reading auth script {}: {}", path.string(), file.error().text)));
    }
    // The sender pointer is null when the provider declares no senders. Otherwise it points into
    // `provider`, which stays alive for the whole call.
    const script::AuthScriptCall call{provider.name,
                                      *file,
                                      context.environment.variables,
                                      provider.config,
                                      &context.secrets,
                                      selected_sender(provider, context.sender),
                                      context.deadline};
    auto answer = runtime_.run_auth_script(call);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return outcome_of_auth_script(provider, *answer);
}

std::expected<AuthOutcome, EngineError> outcome_of_auth_script(const schema::AuthProvider& provider,
                                                               std::string_view answer) {
    auto parsed = text::parse_json(answer);
    if (!parsed) {
        return std::unexpected(
            EngineError::auth(fmt::format("auth script returned non-JSON: {}", parsed.error())));
    }
    // Arrays, strings and numbers are valid JSON too, but only an object has the named members the
    // loop below reads.
    if (!parsed->is_object()) {
        return std::unexpected(EngineError::auth(
            fmt::format("auth provider '{}' must return an object", provider.name)));
    }
    AuthOutcome outcome;
    std::optional<std::uint64_t> lifetime;
    std::vector<std::string> keys;
    for (const auto& [name, value] : parsed->items()) {
        // Skipped members are recorded as well, so the error about a missing token can list what
        // the script did return. Only names are kept, which leaves the values out of that message.
        keys.push_back(name);
        // A numeric `expiresIn` never becomes a credential value. 3600 sets the lifetime, while -5
        // or 1.5 is dropped and leaves the lifetime unset. The string "3600" does not match here
        // and is stored below as an ordinary value.
        if (name == "expiresIn" && value.is_number()) {
            if (value.is_number_unsigned()) {
                lifetime = value.get<std::uint64_t>();
            } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
                lifetime = static_cast<std::uint64_t>(value.get<std::int64_t>());
            }
            continue;
        }
        if (value.is_string()) {
            outcome.values[name] = value.get<std::string>();
        } else if (value.is_number() || value.is_boolean()) {
            // Numbers and booleans are kept as their JSON text, so 42 becomes "42" and true
            // becomes "true", and their names are noted in `plain_members`. Null, arrays and
            // nested objects are ignored: a `token` of null therefore fails the check below
            // although its name appears in the listed keys.
            outcome.values[name] = text::compact_json(value);
            outcome.plain_members.insert(name);
        }
    }
    if (!outcome.values.contains("token")) {
        return std::unexpected(
            EngineError::auth(fmt::format("auth provider '{}' must return a `token` (got keys: {})",
                                          provider.name, fmt::join(keys, ", "))));
    }
    outcome.expiry = expiry_from_seconds(lifetime);
    return outcome;
}

}  // namespace quorvel::engine::auth
