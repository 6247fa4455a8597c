#pragma once
// A built HTTP client: the settings that shape its connections (trust,
// client identity, proxies, HTTP version, redirects, cookie jar) and its own
// pool of kept-alive connections. Copies share the pool, so a connection made
// under one trust set or client certificate is never used under another.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quorvel/engine/base/effective_settings.hpp"
#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/protocol_handler.hpp"

namespace quorvel::engine::protocol::http {

class CookieJar;
struct ClientState;

class HttpClient {
  public:
    explicit HttpClient(std::shared_ptr<ClientState> state) : state_(std::move(state)) {}

    // True when both handles share one connection pool (one build).
    bool shares_pool_with(const HttpClient& other) const { return state_ == other.state_; }
    bool uses_cookie_jar() const;
    std::uint32_t max_redirects() const;
    bool follow_redirects() const;

    ClientState& state() const { return *state_; }

  private:
    std::shared_ptr<ClientState> state_;
};

// What identifies a built client in the cache; equal keys share one client.
struct ClientKey {
    std::optional<std::string> proxy_url;
    std::optional<std::string> no_proxy;
    std::optional<std::string> proxy_user;
    std::optional<std::string> ca_bundle_path;
    std::uint64_t secrets_fingerprint = 0;
    std::uint32_t max_redirects = 10;
    bool cookie_jar = true;
    bool insecure = false;
    bool follow_redirects = true;
    bool os_trust_store = false;
    schema::HttpVersion http_version = schema::HttpVersion::auto_;
    friend bool operator==(const ClientKey&, const ClientKey&) = default;
};

// The key of a client built from these settings and secrets. The fingerprint
// is SipHash-1-3 (zero keys) over each set reference among the proxy
// password, client certificate and client key: name, 0xFF, value, 0xFF.
ClientKey client_key(const EffectiveSettings& settings, const SecretValues& secrets,
                     bool cookie_jar);

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::string_view bytes);

// Builds a client. Fails with EngineError::Transport (CA bundle, client
// identity, missing secrets, proxy URL); nothing is sent. Without an
// explicit proxy the client follows the proxy environment variables
// (ALL_PROXY, HTTP_PROXY, HTTPS_PROXY, NO_PROXY, either case), read now.
[[nodiscard]] std::expected<HttpClient, EngineError> build_client(const EffectiveSettings& settings,
                                                                  const SecretValues* secrets,
                                                                  std::shared_ptr<CookieJar> jar);

// The PEM text (certificate chain, then key) of the client identity that the
// TLS settings name, or none when they name no certificate. Errors
// (EngineError::Transport): one of the two references without the other, a
// reference without a secret value.
[[nodiscard]] std::expected<std::optional<std::string>, EngineError> client_identity_pem(
    const std::optional<schema::TlsSettings>& tls, const SecretValues* secrets);

// The two long-lived clients of a handler, built from the global options
// without their proxy and TLS settings: (with the jar, without it). Never
// fails: a client that cannot be built is replaced by a plain default one.
std::pair<HttpClient, HttpClient> default_clients(const SendOptions& options,
                                                  const std::shared_ptr<CookieJar>& jar);

// Removes "user:password@" from every URL in a text, so error messages never
// show proxy credentials.
std::string redact_url_credentials(std::string_view text);

}  // namespace quorvel::engine::protocol::http
