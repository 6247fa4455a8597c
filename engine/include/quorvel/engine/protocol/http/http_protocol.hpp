#pragma once
// The HTTP protocol handler: sends a resolved request over HTTP/1.1 or
// HTTP/2 and returns the protocol-neutral response. One instance belongs to
// an Engine and is shared (by shared_ptr) with the GraphQL and MCP handlers,
// so the three share one cookie jar, one set of global send options and one
// client cache.
//
// Clients: requests without client-level settings use one of two long-lived
// default clients (with and without the cookie jar); others use up to 8
// cached clients keyed by their settings' values, most recently used first.
// Redirects are followed by the handler itself (hop records, header
// stripping at other origins), proxies are chosen per URL and hop.
//
// Thread-safe: locks are held only for lookups, copies and inserts, never
// across network I/O.

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/engine/base/effective_settings.hpp"
#include "quorvel/engine/base/engine_response.hpp"
#include "quorvel/engine/base/protocol_handler.hpp"
#include "quorvel/engine/protocol/http/cookie_jar.hpp"
#include "quorvel/engine/protocol/http/http_client.hpp"
#include "quorvel/engine/protocol/http/request_building.hpp"

namespace quorvel::engine::protocol::http {

inline constexpr std::size_t kClientCacheSize = 8;

class HttpProtocol : public HttpHandler {
  public:
    // Empty cookie jar, default SendOptions, default clients built from them.
    HttpProtocol();
    // The same, but no client of this handler waits longer than that for a
    // connection (the authentication code's own handler).
    explicit HttpProtocol(std::chrono::milliseconds connect_timeout);
    static std::shared_ptr<HttpProtocol> create() { return std::make_shared<HttpProtocol>(); }

    // Sends with the global options under the request's own settings, no
    // secrets.
    SendResult send(const schema::Request& request) override;
    // Sends with the given effective settings and secrets.
    SendResult send_with(const schema::Request& request, const SendContext& context) override;
    // As send_with, and also never carries the named request headers (the
    // ones the credential step placed) to another origin on a redirect.
    SendResult send_with_credentials(const schema::Request& request, const SendContext& context,
                                     const std::vector<std::string>& credential_headers);

    // Installs new global options: renews the default clients, empties the
    // client cache, then replaces the options.
    void set_options(SendOptions options) override;
    // A copy of the current global options.
    SendOptions options() const override;
    // The unexpired cookies of the shared jar.
    std::vector<JarCookie> cookies() const override;

    // The settings of a request without settings layers: its own settings
    // over the current global options. No path is made absolute.
    EffectiveSettings unlayered(const schema::Request& request) const;

    // The client for one request: a default client, a cached one, or a new
    // one (EngineError::Transport when it cannot be built).
    [[nodiscard]] std::expected<HttpClient, EngineError> client_for(
        const schema::Request& request, const EffectiveSettings& settings,
        const SecretValues& secrets);

    // Builds what the exchange sends (EngineError::Body on body problems).
    [[nodiscard]] static std::expected<PreparedRequest, EngineError> build(
        const HttpClient& client, const schema::Request& request, std::uint64_t timeout_ms,
        bool as_signed = false);

    std::size_t cached_client_count() const;

  private:
    HttpClient limited(HttpClient client) const;
    std::pair<HttpClient, HttpClient> limited_defaults(const SendOptions& options) const;

    long connect_timeout_ms_ = 0;  // 0: libcurl's own
    std::shared_ptr<CookieJar> jar_;
    mutable std::shared_mutex defaults_mutex_;
    std::pair<HttpClient, HttpClient> defaults_;  // (with the jar, without it)
    mutable std::shared_mutex options_mutex_;
    SendOptions options_;
    mutable std::mutex cache_mutex_;
    std::list<std::pair<ClientKey, HttpClient>> cache_;
};

// The header names the credential step placed, as far as the request's auth
// choice tells them (inject rule header, inline header placement), plus the
// request-signing headers when the request carries them.
std::vector<std::string> credential_header_names(const schema::Request& request);

}  // namespace quorvel::engine::protocol::http
