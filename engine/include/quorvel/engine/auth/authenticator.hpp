#pragma once
// The credential service of one Engine: the credential cache keyed by auth
// provider and sender, single-flight resolution per key, expiry,
// invalidation after a stale-credential answer, and the set of credential
// values handed out (so reports and diagnostics can hide them).
//
// Provider kinds are resolved by AuthResolver implementations installed per
// kind (an Engine installs the list in auth/resolvers.cpp); a kind with no
// resolver fails with EngineError::Auth naming it.
// All operations may be called from several threads at once.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/protocol_handler.hpp"
#include "quorvel/engine/base/send_outcome.hpp"
#include "quorvel/engine/base/signing.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/schema/records/auth_provider.hpp"
#include "quorvel/schema/records/collection.hpp"

namespace quorvel::engine::auth {

using Clock = std::chrono::steady_clock;

// The engine-wide credential types, under the names the auth code uses.
using engine::CredentialSource;
using engine::SigningCredentials;
using engine::SigV4Params;

// A credential. A token credential holds "token" among its values; every
// value becomes a request variable of the same name when it is placed.
struct AuthOutcome {
    VariableMap values;
    std::optional<Clock::time_point> expiry;  // absent: never expires by itself
    std::optional<SigningCredentials> signing;
    // The member of `values` that holds the credential itself, when the
    // provider names it otherwise than "token".
    std::optional<std::string> token_member;
    // Members written from JSON numbers or booleans: plain data, never
    // hidden from reports.
    std::set<std::string> plain_members;
    friend bool operator==(const AuthOutcome&, const AuthOutcome&) = default;
};

// Whether the run's reports hide a credential's member as soon as it is
// handed out: the credential itself and every member that holds a secret by
// its nature (access, ID, refresh and session tokens, keys, secrets,
// passwords, signatures) whatever their length; never numbers, booleans,
// `expires_in`, `token_type` or `scope`; any other text from 8 characters
// on, so that short data ("2", "ok") never blanks out the same characters
// all over a report. A member an inject template places on a request is
// hidden besides, whatever its name and length (Authenticator::note_placed).
bool hides_member(const AuthOutcome& outcome, std::string_view name);

// What invalidate reports about the entry it removed.
struct Invalidation {
    std::optional<std::uint64_t> expires_in_ms;  // 0 when already past; absent without expiry
    std::uint64_t stored_ms_ago = 0;
    friend bool operator==(const Invalidation&, const Invalidation&) = default;
};

// The borrowed context of one resolution.
struct AuthContext {
    const schema::Environment& environment;
    const SecretValues& secrets;        // empty when the run has none
    const std::filesystem::path& root;  // "." when the run has none
    const std::optional<std::string>& sender;
    // When the send this resolution serves must have given up (the chain's
    // time budget); no deadline of its own when absent.
    std::optional<Clock::time_point> deadline = std::nullopt;
};

// Turns one provider into a fresh credential (network calls, scripts). Never
// touches the cache; the Authenticator serialises calls per cache key.
class AuthResolver {
  public:
    virtual ~AuthResolver() = default;
    [[nodiscard]] virtual std::expected<AuthOutcome, EngineError> resolve(
        const schema::AuthProvider& provider, const AuthContext& context) = 0;
};

// A request copy with its credential placed in a header, query parameter or
// cookie, and what later steps of the send road still place.
struct AuthorizedRequest {
    schema::Request request;
    VariableMap extra_vars;                         // every named value of the credential
    std::optional<schema::AuthInject> body_inject;  // a body-target rule, applied after resolution
    // The query parameter placed, which yields to one of that name in the
    // resolved URL.
    std::optional<std::string> placed_query;
    std::optional<SigV4Params> signing;
    std::optional<CredentialSource> source;  // only for a named provider's credential
};

// Provider name, then one NUL and the sender when there is one: no sender
// and an empty one are different keys, as they resolve differently (the
// provider's first or only sender, against a sender whose id is empty).
std::string cache_key(std::string_view provider, const std::optional<std::string>& sender);

// The expiry of a lifetime in seconds: now + max(n - 30, 1) s, so a
// credential is renewed 30 s before its issuer would refuse it. Lifetimes
// too large to represent give no expiry.
std::optional<Clock::time_point> expiry_from_seconds(std::optional<std::uint64_t> seconds);

class Authenticator {
  public:
    Authenticator() = default;
    Authenticator(const Authenticator&) = delete;
    Authenticator& operator=(const Authenticator&) = delete;

    // Installs the resolver of one provider kind (replacing an earlier one).
    // Meant for set-up, before sends start.
    void set_resolver(schema::AuthProviderKind kind, std::shared_ptr<AuthResolver> resolver);

    // A copy of the cached credential; an expired entry counts as absent
    // (and stays in the map).
    std::optional<AuthOutcome> cached(const std::string& key) const;

    // Removes the entry of that provider and sender; nothing when none was
    // cached.
    std::optional<Invalidation> invalidate(std::string_view provider,
                                           const std::optional<std::string>& sender);

    // The provider's credential from the cache or, on a miss, from one
    // resolution per cache key at a time: a caller that waited for another's
    // resolution gets the credential it stored. Failures are not cached.
    // The deadline bounds the resolution's own exchanges.
    [[nodiscard]] std::expected<AuthOutcome, EngineError> outcome(
        const schema::AuthProvider& provider, const std::optional<std::string>& sender,
        const schema::Environment& environment, const EngineContextRefs& context,
        std::optional<Clock::time_point> deadline = std::nullopt);

    // Settles the request's credential: none, its inline auth, or a named
    // provider's through outcome(); chooses and checks the inject rule and
    // places the rule's template on a copy. The environment is the request's
    // planned variables, before the credential's values join them; the
    // deadline, the send's own, bounds a provider's resolution.
    [[nodiscard]] std::expected<AuthorizedRequest, EngineError> authorize(
        const schema::Request& request, const schema::Environment& environment,
        const EngineContextRefs& context, std::optional<Clock::time_point> deadline = std::nullopt);

    // A fresh credential for the provider's kind; no cache.
    [[nodiscard]] std::expected<AuthOutcome, EngineError> resolve_provider(
        const schema::AuthProvider& provider, const schema::Environment& environment,
        const EngineContextRefs& context, const std::optional<std::string>& sender,
        std::optional<Clock::time_point> deadline = std::nullopt);

    // Records credential texts handed out at run time so they can be
    // redacted like secret-store values.
    void note_handed_out(const AuthOutcome& outcome);
    void note_handed_out(std::string value);
    // Records every member of the credential that the template names: what
    // goes onto the request is a credential whatever its length or name.
    void note_placed(const AuthOutcome& credential, std::string_view template_);

    // Every non-empty credential text handed out so far: of each outcome
    // the members hides_member() picks, signing secrets and session tokens;
    // the members a placed template named; and the texts handed to
    // note_handed_out(std::string) as they are.
    std::vector<std::string> values_to_redact() const;

  private:
    struct KeyLock {
        std::mutex mutex;
        std::condition_variable released;
        bool held = false;
    };
    struct CachedCredential {
        AuthOutcome outcome;
        Clock::time_point stored_at;
    };
    class Permit;

    std::shared_ptr<KeyLock> key_lock(const std::string& key);

    mutable std::mutex cache_mutex_;
    std::map<std::string, CachedCredential> cache_;
    std::mutex locks_mutex_;
    std::map<std::string, std::shared_ptr<KeyLock>> locks_;
    std::map<schema::AuthProviderKind, std::shared_ptr<AuthResolver>> resolvers_;
    mutable std::mutex handed_out_mutex_;
    std::set<std::string> handed_out_;
};

}  // namespace quorvel::engine::auth
