/*
 * Sends requests by choosing a client, preparing the request and handing both to one exchange. The
 * send methods all end in send_with_credentials, which asks client_for for one of two prebuilt
 * default clients or for one from a small cache kept in order of last use. Clients that use
 * cookies share one jar, which stays the same when options change. Defaults, cache and options
 * each have their own mutex, and no code here holds two of them at once.
 */
#include "quorvel/engine/protocol/http/http_protocol.hpp"

#include <algorithm>
#include <cctype>

#include "protocol/http/client_state.hpp"
#include "protocol/http/exchange.hpp"
#include "quorvel/engine/text/unicode_case.hpp"

namespace quorvel::engine::protocol::http {
namespace {

// A static object, so the reference stays valid for whatever context holds it.
const SecretValues& no_secrets() {
    static const SecretValues empty;
    return empty;
}

bool from_global(const SettingOrigin& origin) {
    return origin.kind == SettingOrigin::Kind::Global;
}

}  // namespace

HttpProtocol::HttpProtocol() : HttpProtocol(std::chrono::milliseconds(0)) {}

// limited_defaults reads connect_timeout_ms_ and jar_, so both must be declared before defaults_
// in the class: members are initialised in order of declaration, not in the order written here.
HttpProtocol::HttpProtocol(std::chrono::milliseconds connect_timeout)
    : connect_timeout_ms_(static_cast<long>(connect_timeout.count())),
      jar_(CookieJar::create()),
      defaults_(limited_defaults(SendOptions{})) {}

// Handles are made on first use, so a client not yet used takes the limit.
HttpClient HttpProtocol::limited(HttpClient client) const {
    // Zero or a negative limit leaves the client's own connect timeout as it is.
    if (connect_timeout_ms_ > 0) client.state().connect_timeout_ms = connect_timeout_ms_;
    return client;
}

std::pair<HttpClient, HttpClient> HttpProtocol::limited_defaults(const SendOptions& options) const {
    auto [with_jar, without_jar] = default_clients(options, jar_);
    return {limited(std::move(with_jar)), limited(std::move(without_jar))};
}

// The new default clients are built before any lock is taken, so senders wait only for the swap.
// Clearing the cache does not disturb a send in progress, because client_for hands clients out by
// value.
void HttpProtocol::set_options(SendOptions options) {
    auto fresh = limited_defaults(options);
    {
        std::unique_lock lock(defaults_mutex_);
        defaults_ = std::move(fresh);
    }
    {
        std::lock_guard lock(cache_mutex_);
        cache_.clear();
    }
    std::unique_lock lock(options_mutex_);
    options_ = std::move(options);
}

SendOptions HttpProtocol::options() const {
    std::shared_lock lock(options_mutex_);
    return options_;
}

std::vector<JarCookie> HttpProtocol::cookies() const {
    return jar_->cookies();
}

// Resolves the request's own settings directly over the options, with the layers between them left
// empty.
EffectiveSettings HttpProtocol::unlayered(const schema::Request& request) const {
    return EffectiveSettings::resolve(request.settings, {}, options());
}

std::size_t HttpProtocol::cached_client_count() const {
    std::lock_guard lock(cache_mutex_);
    return cache_.size();
}

// Takes a default client when nothing about the connection differs from the options, then a cached
// one, and builds one only when both fail. A failed build is returned and not cached, so the next
// request tries again.
std::expected<HttpClient, EngineError> HttpProtocol::client_for(const schema::Request& request,
                                                                const EffectiveSettings& settings,
                                                                const SecretValues& secrets) {
    // The jar is used only if settings and request both allow it; a request that says nothing
    // allows it.
    const bool use_jar = settings.cookie_jar && request.use_cookie_jar.value_or(true);
    // The test is on where a value came from, not on the value. If the options allow 10 redirects
    // and a request also sets 10, the origin is no longer Global and the request goes through the
    // cache.
    const bool plain =
        !settings.proxy.value && !settings.tls.value && from_global(settings.insecure.origin) &&
        from_global(settings.follow_redirects.origin) &&
        from_global(settings.max_redirects.origin) && from_global(settings.http_version.origin);
    if (plain) {
        std::shared_lock lock(defaults_mutex_);
        return use_jar ? defaults_.first : defaults_.second;
    }
    const ClientKey key = client_key(settings, secrets, use_jar);
    // Call only with cache_mutex_ held, since even a hit changes the list.
    const auto lookup = [&]() -> std::optional<HttpClient> {
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (it->first == key) {
                // Moves the entry to the front without copying it, which leaves the least recently
                // used one at the back for eviction.
                cache_.splice(cache_.begin(), cache_, it);
                return cache_.front().second;
            }
        }
        return std::nullopt;
    };
    {
        std::lock_guard lock(cache_mutex_);
        if (auto hit = lookup()) return *hit;
    }
    // Built without the lock: building reads files and parses certificates.
    auto built = build_client(settings, &secrets, use_jar ? jar_ : nullptr);
    if (!built) return std::unexpected(built.error());
    *built = limited(std::move(*built));
    std::lock_guard lock(cache_mutex_);
    // Two threads can miss on the same key and both build. The later one finds the entry here and
    // uses its own client for this send, so the list never gets a second entry with an equal key.
    for (const auto& entry : cache_) {
        if (entry.first == key) return *built;  // another thread was faster
    }
    cache_.emplace_front(key, *built);
    // The new entry is at the front, so older ones are dropped first.
    while (cache_.size() > kClientCacheSize)
        cache_.pop_back();
    return *built;
}

std::expected<PreparedRequest, EngineError> HttpProtocol::build(const HttpClient&,
                                                                const schema::Request& request,
                                                                std::uint64_t timeout_ms,
                                                                bool as_signed) {
    return build_request(request, timeout_ms, as_signed);
}

// No secrets are supplied, so settings that refer to a proxy password or client certificate make
// this send fail before any transfer.
SendResult HttpProtocol::send(const schema::Request& request) {
    const EffectiveSettings settings = unlayered(request);
    return send_with(request, SendContext{settings, no_secrets()});
}

SendResult HttpProtocol::send_with(const schema::Request& request, const SendContext& context) {
    return send_with_credentials(request, context, credential_header_names(request));
}

// A client or request that cannot be made returns its error before the exchange starts. Timeout
// and response limit are passed on with each send, which is why requests that differ only in these
// can share a client.
SendResult HttpProtocol::send_with_credentials(const schema::Request& request,
                                               const SendContext& context,
                                               const std::vector<std::string>& credential_headers) {
    auto client = client_for(request, context.settings, context.secrets);
    if (!client) return std::unexpected(client.error());
    auto prepared = build(*client, request, context.settings.timeout_ms.value, context.as_signed);
    if (!prepared) return std::unexpected(prepared.error());
    // The request's own credential headers are always included, even if the caller's list omits
    // them; names already present are not added again.
    std::vector<std::string> names = credential_header_names(request);
    for (const auto& name : credential_headers) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    // The request may be moved from only if the context gives up this very object. A spare that
    // points to another request, such as the one a copy was made from, is ignored and the request
    // is copied.
    schema::Request* spare = context.spare == &request ? context.spare : nullptr;
    return run_exchange(ExchangeInput{*client, std::move(*prepared), request,
                                      context.settings.max_response_bytes.value, std::move(names),
                                      spare, /*bytes_only=*/false, context.body_stays_at_origin});
}

// Returns lower-case names without duplicates or empty entries. For inline authentication only an
// API key placed in a header adds a name; the other schemes add nothing here.
std::vector<std::string> credential_header_names(const schema::Request& request) {
    std::vector<std::string> names;
    const auto add = [&](std::string_view raw) {
        std::string name = text::to_lower_ascii(raw);
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    };
    if (const auto& auth = request.auth) {
        if (auth->inject && auth->inject->target == schema::InjectTarget::header)
            add(auth->inject->name);
        if (const auto& inl = auth->inline_) {
            // A missing placement means the header.
            const bool header_placed = inl->placement.value_or(schema::InjectTarget::header) ==
                                       schema::InjectTarget::header;
            if (inl->scheme == schema::InlineAuthScheme::apiKey && header_placed) {
                const bool blank =
                    !inl->name || std::all_of(inl->name->begin(), inl->name->end(),
                                              [](unsigned char c) { return std::isspace(c); });
                // A missing or all-whitespace name falls back to X-API-Key, listed as "x-api-key";
                // a name such as "X-Token" is listed as "x-token".
                add(blank ? std::string("X-API-Key") : *inl->name);
            }
        }
    }
    // Request signing leaves these beside its Authorization header.
    for (const char* signing : {"x-amz-date", "x-amz-security-token", "x-amz-content-sha256"}) {
        // Only signing headers the request really has are listed, whatever their case; one that
        // occurs twice is still listed once, because `add` drops repeats.
        for (const auto& header : request.headers) {
            if (text::to_lower_ascii(header.first) == signing) add(signing);
        }
    }
    return names;
}

}  // namespace quorvel::engine::protocol::http
