/*
 * Hands out credentials per provider and optional sender, resolving each one at most once at a
 * time per key and caching the result. A request goes from the cache to a per-key permit, to the
 * cache again, then to the resolver registered for the provider's kind. A fresh outcome has its
 * secret values noted for redaction before it is cached and returned. The cache, the lock table
 * and the noted values each have their own mutex, and none of the three is held while a resolver
 * runs.
 */
#include "quorvel/engine/auth/authenticator.hpp"

#include <fmt/format.h>

#include <limits>

#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::auth {
namespace {

// Fractions are cut off, so 1999 microseconds count as 1. A negative duration would wrap to a huge
// number, which is why invalidate() compares an expiry with now before subtracting.
std::uint64_t whole_ms(Clock::duration d) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

std::string cache_key(std::string_view provider, const std::optional<std::string>& sender) {
    std::string key(provider);
    if (sender) {
        // The NUL keeps the two parts apart: "ab" with "c" and "a" with "bc" get different keys.
        // An empty sender still adds it, so it differs from no sender at all.
        key.push_back('\0');
        key += *sender;
    }
    return key;
}

std::optional<Clock::time_point> expiry_from_seconds(std::optional<std::uint64_t> seconds) {
    if (!seconds) return std::nullopt;
    // Credentials expire 30 seconds early, but last at least one second: 3600 gives 3570, while 30
    // or 0 gives 1. The comparison comes first because the unsigned subtraction would wrap below
    // 30.
    const std::uint64_t early = *seconds > 30 ? *seconds - 30 : 0;
    const std::uint64_t lifetime = early > 1 ? early : 1;
    const auto now = Clock::now();
    // Beyond what the clock can hold the credential simply never expires.
    const auto room =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
    if (lifetime >= static_cast<std::uint64_t>(room.count())) return std::nullopt;
    return now + std::chrono::seconds(static_cast<std::int64_t>(lifetime));
}

// Holds a key's single permit; released on every path, including unwinding.
class Authenticator::Permit {
  public:
    explicit Permit(std::shared_ptr<KeyLock> lock) : lock_(std::move(lock)) {
        std::unique_lock guard(lock_->mutex);
        // The mutex guards only the flag; it is the flag that stays set while the permit lives, so
        // waiters sleep here instead of blocking on the mutex throughout a resolve.
        lock_->released.wait(guard, [&] { return !lock_->held; });
        lock_->held = true;
    }
    ~Permit() {
        {
            std::lock_guard guard(lock_->mutex);
            lock_->held = false;
        }
        lock_->released.notify_one();
    }
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;

  private:
    std::shared_ptr<KeyLock> lock_;
};

// Neither this nor resolve_provider() locks resolvers_, so registration has to be finished before
// other threads ask for outcomes.
void Authenticator::set_resolver(schema::AuthProviderKind kind,
                                 std::shared_ptr<AuthResolver> resolver) {
    resolvers_[kind] = std::move(resolver);
}

std::optional<AuthOutcome> Authenticator::cached(const std::string& key) const {
    std::lock_guard guard(cache_mutex_);
    const auto it = cache_.find(key);
    if (it == cache_.end()) return std::nullopt;
    const auto& expiry = it->second.outcome.expiry;
    // An expired entry reads as a miss but stays in the map until outcome() replaces it or
    // invalidate() removes it.
    if (expiry && *expiry <= Clock::now()) return std::nullopt;
    return it->second.outcome;
}

std::optional<Invalidation> Authenticator::invalidate(std::string_view provider,
                                                      const std::optional<std::string>& sender) {
    std::optional<CachedCredential> removed;
    {
        std::lock_guard guard(cache_mutex_);
        const auto it = cache_.find(cache_key(provider, sender));
        if (it == cache_.end()) return std::nullopt;
        removed = std::move(it->second);
        cache_.erase(it);
    }
    const auto now = Clock::now();
    Invalidation report;
    report.stored_ms_ago = whole_ms(now - removed->stored_at);
    if (const auto& expiry = removed->outcome.expiry) {
        // An entry already past its expiry can still be here, since cached() does not erase it; it
        // reports 0.
        report.expires_in_ms = *expiry > now ? whole_ms(*expiry - now) : 0;
    }
    return report;
}

std::shared_ptr<Authenticator::KeyLock> Authenticator::key_lock(const std::string& key) {
    std::lock_guard guard(locks_mutex_);
    auto& lock = locks_[key];
    if (!lock) lock = std::make_shared<KeyLock>();
    return lock;
}

std::expected<AuthOutcome, EngineError> Authenticator::outcome(
    const schema::AuthProvider& provider, const std::optional<std::string>& sender,
    const schema::Environment& environment, const EngineContextRefs& context,
    std::optional<Clock::time_point> deadline) {
    const std::string key = cache_key(provider.name, sender);
    if (auto hit = cached(key)) return std::move(*hit);

    Permit permit(key_lock(key));
    // Another caller may have stored the credential while this one waited for the permit; without
    // this second look each waiter would resolve again in turn.
    if (auto hit = cached(key)) return std::move(*hit);

    auto fresh = resolve_provider(provider, environment, context, sender, deadline);
    // A failure is not cached, so the next caller holding the permit tries the resolver itself.
    if (!fresh) return fresh;
    // Noted before it is cached, so a credential served from the cache is already among the values
    // to redact.
    note_handed_out(*fresh);
    {
        std::lock_guard guard(cache_mutex_);
        cache_.insert_or_assign(key, CachedCredential{*fresh, Clock::now()});
    }
    return fresh;
}

std::expected<AuthOutcome, EngineError> Authenticator::resolve_provider(
    const schema::AuthProvider& provider, const schema::Environment& environment,
    const EngineContextRefs& context, const std::optional<std::string>& sender,
    std::optional<Clock::time_point> deadline) {
    const auto it = resolvers_.find(provider.kind);
    if (it == resolvers_.end() || !it->second) {
        return std::unexpected(EngineError::auth(
            fmt::format("auth provider '{}' is of kind '{}', for which this authenticator has "
                        "no resolver",
                        provider.name, schema::name_of(provider.kind))));
    }
    static const std::filesystem::path kCurrentFolder(".");
    const AuthContext auth_context{environment, engine::secrets_of(context),
                                   context.root ? *context.root : kCurrentFolder, sender, deadline};
    return it->second->resolve(provider, auth_context);
}

namespace {

// A member name in lower case without "_" and "-": accessToken,
// access_token and access-token read alike.
std::string folded_name(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '_' || c == '-') continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// Names whose value describes the credential rather than being it.
constexpr std::string_view kDescriptiveNames[] = {"expiresin", "tokentype", "scope"};
// Endings of names whose value is a secret by its nature.
constexpr std::string_view kSecretEndings[] = {"token",    "jwt",    "key",      "secret",
                                               "password", "passwd", "signature"};
// Shorter texts of no secret kind are data, not credentials.
constexpr std::size_t kShortestHiddenText = 8;

}  // namespace

// The order of the checks decides: the token member is hidden even if listed as plain, and a plain
// listing beats the secret endings. "access_token" folds to "accesstoken" and is hidden by its
// ending; a name matching no rule is hidden only if its value has 8 bytes or more.
bool hides_member(const AuthOutcome& outcome, std::string_view name) {
    if (name == outcome.token_member.value_or("token")) return true;
    if (outcome.plain_members.contains(std::string(name))) return false;
    const std::string folded = folded_name(name);
    for (const std::string_view descriptive : kDescriptiveNames) {
        if (folded == descriptive) return false;
    }
    for (const std::string_view ending : kSecretEndings) {
        if (folded.ends_with(ending)) return true;
    }
    const auto it = outcome.values.find(std::string(name));
    return it != outcome.values.end() && it->second.size() >= kShortestHiddenText;
}

void Authenticator::note_handed_out(const AuthOutcome& outcome) {
    for (const auto& [name, value] : outcome.values) {
        if (hides_member(outcome, name)) note_handed_out(value);
    }
    if (outcome.signing) {
        note_handed_out(outcome.signing->secret_access_key);
        if (outcome.signing->session_token) note_handed_out(*outcome.signing->session_token);
    }
}

void Authenticator::note_handed_out(std::string value) {
    // An empty string occurs in every text, so it is useless as something to redact.
    if (value.empty()) return;
    std::lock_guard guard(handed_out_mutex_);
    // Invalidating a credential does not take its values out of this set, so they stay listed for
    // redaction after the cache has dropped them.
    handed_out_.insert(std::move(value));
}

std::vector<std::string> Authenticator::values_to_redact() const {
    std::lock_guard guard(handed_out_mutex_);
    return {handed_out_.begin(), handed_out_.end()};
}

}  // namespace quorvel::engine::auth
