/*
 * Turns resolved settings and looked-up secrets into a ready HTTP client, and computes the key
 * under which such a client can be cached. build_client fills a ClientState in steps (limits,
 * trust roots, client certificate, proxy plan, cookie jar) and stops at the first step that fails,
 * so a caller gets a complete client or an error. client_key reads the same settings but takes
 * secrets in only as a fingerprint. default_clients runs build_client twice for the case without
 * proxy or TLS settings.
 */
#include "quorvel/engine/protocol/http/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include "protocol/http/client_state.hpp"
#include "protocol/http/trust_material.hpp"

namespace quorvel::engine::protocol::http {
namespace {

EngineError missing_secret(std::string_view setting, std::string_view name) {
    return EngineError::transport(fmt::format(
        "{} references the secret {}, which the host did not provide — add it to the keychain "
        "(or check the reference name)",
        setting, name));
}

// A null map counts as one that lacks the secret, so a caller without secrets gets the same error
// as one whose host left this name out.
[[nodiscard]] std::expected<std::string, EngineError> secret(const SecretValues* secrets,
                                                             std::string_view setting,
                                                             const std::string& name) {
    if (secrets) {
        if (auto it = secrets->find(name); it != secrets->end()) return it->second;
    }
    return std::unexpected(missing_secret(setting, name));
}

// libcurl's own URL parser decides what a proxy URL may be.
[[nodiscard]] std::expected<void, std::string> check_proxy_url(const std::string& url) {
    CURLU* u = curl_url();
    // CURLU_NON_SUPPORT_SCHEME lets the parser accept schemes libcurl does not know, so that the
    // list below refuses them by name. A URL with no scheme already fails here, since no flag asks
    // for a default or a guess. If curl_url() gave null, this call reports a bad handle and the
    // function still ends in an error.
    const CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    std::string error;
    if (rc != CURLUE_OK) {
        error = curl_url_strerror(rc);
    } else {
        char* scheme = nullptr;
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
        const std::string_view s = scheme ? scheme : "";
        if (s != "http" && s != "https" && s != "socks4" && s != "socks4a" && s != "socks5" &&
            s != "socks5h") {
            error = fmt::format("unsupported proxy scheme '{}'", s);
        }
        // `s` is a view into this buffer, so it may be freed only after the message has been
        // formatted.
        curl_free(scheme);
    }
    curl_url_cleanup(u);
    if (!error.empty()) return std::unexpected(error);
    return {};
}

// Empty text counts as blank.
bool is_blank(std::string_view text) {
    for (unsigned char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
    }
    return true;
}

}  // namespace

bool HttpClient::uses_cookie_jar() const {
    return state_->jar != nullptr;
}
std::uint32_t HttpClient::max_redirects() const {
    return state_->max_redirects;
}
bool HttpClient::follow_redirects() const {
    return state_->follow_redirects;
}

std::string redact_url_credentials(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const auto sep = text.find("://", pos);
        if (sep == std::string_view::npos) break;
        const std::size_t authority = sep + 3;
        out.append(text.substr(pos, authority - pos));
        // The authority ends at the first of these; '@' before it marks
        // user information.
        const auto end = text.find_first_of("/?# \t\r\n'\"<>", authority);
        const std::string_view auth = text.substr(
            authority, end == std::string_view::npos ? std::string_view::npos : end - authority);
        // The last '@' is taken, so a password that itself contains '@' is dropped whole.
        const auto at = auth.rfind('@');
        pos = authority;
        if (at != std::string_view::npos) pos = authority + at + 1;
    }
    out.append(text.substr(pos));
    return out;
}

// Must cover each setting that build_client puts into a client: a setting read there but left out
// here would let the cache hand out a client built with another value. The connect timeout,
// request timeout and response limit are not part of it, because build_client does not read them.
ClientKey client_key(const EffectiveSettings& settings, const SecretValues& secrets,
                     bool cookie_jar) {
    ClientKey key;
    std::string fed;
    const auto feed = [&](const std::optional<std::string>& ref) {
        if (!ref) return;
        fed += *ref;
        // The byte 0xFF cannot occur in UTF-8 text, so it keeps name and value apart: "ab" with
        // "c" and "a" with "bc" feed different bytes. A missing secret feeds its name and an empty
        // value; the error for it comes from build_client.
        fed += '\xFF';
        if (auto it = secrets.find(*ref); it != secrets.end()) fed += it->second;
        fed += '\xFF';
    };
    if (const auto& proxy = settings.proxy.value) {
        key.proxy_url = proxy->url;
        key.no_proxy = proxy->no_proxy;
        if (proxy->auth) {
            key.proxy_user = proxy->auth->username;
            feed(proxy->auth->password_ref);
        }
    }
    if (const auto& tls = settings.tls.value) {
        key.ca_bundle_path = tls->ca_bundle_path;
        key.os_trust_store = tls->use_os_trust_store.value_or(false);
        feed(tls->client_cert_ref);
        feed(tls->client_key_ref);
    }
    key.secrets_fingerprint = siphash13(fed);
    key.max_redirects = settings.max_redirects.value;
    key.cookie_jar = cookie_jar;
    key.insecure = settings.insecure.value;
    key.follow_redirects = settings.follow_redirects.value;
    key.http_version = settings.http_version.value;
    return key;
}

// Gives no value when neither reference is set, an error when only one is, and otherwise
// certificate and key joined into one PEM text.
std::expected<std::optional<std::string>, EngineError> client_identity_pem(
    const std::optional<schema::TlsSettings>& tls, const SecretValues* secrets) {
    if (!tls || (!tls->client_cert_ref && !tls->client_key_ref)) return std::nullopt;
    if (tls->client_cert_ref.has_value() != tls->client_key_ref.has_value()) {
        return std::unexpected(EngineError::transport(
            "mTLS needs both tls.clientCertRef and tls.clientKeyRef — one was set "
            "without the other"));
    }
    auto cert = secret(secrets, "tls.clientCertRef", *tls->client_cert_ref);
    if (!cert) return std::unexpected(cert.error());
    auto key = secret(secrets, "tls.clientKeyRef", *tls->client_key_ref);
    if (!key) return std::unexpected(key.error());
    std::string pem = *cert;
    // Without the line break the certificate's END line and the key's BEGIN line would run
    // together, and the PEM text could not be parsed.
    if (!pem.ends_with('\n')) pem += '\n';
    pem += *key;
    return pem;
}

// `secrets` may be null, but then any proxy password or client certificate the settings refer to
// ends in an error. A null `jar` gives a client that keeps no cookies.
std::expected<HttpClient, EngineError> build_client(const EffectiveSettings& settings,
                                                    const SecretValues* secrets,
                                                    std::shared_ptr<CookieJar> jar) {
    auto state = std::make_shared<ClientState>();
    state->max_redirects = settings.max_redirects.value;
    state->follow_redirects = settings.follow_redirects.value;
    state->insecure = settings.insecure.value;
    state->http_version = settings.http_version.value;

    const auto& tls = settings.tls.value;
    state->os_trust_store = tls && tls->use_os_trust_store.value_or(false);

    // An empty path is treated like an unset one, so the trust store is not asked for here.
    if (tls && tls->ca_bundle_path && !tls->ca_bundle_path->empty()) {
        X509_STORE* store = state->trust_store();
        if (!store)
            return std::unexpected(
                EngineError::transport("cannot build an HTTP client: out of memory"));
        if (auto added = add_ca_bundle(store, *tls->ca_bundle_path); !added) {
            return std::unexpected(EngineError::transport(added.error()));
        }
    }
    auto pem = client_identity_pem(tls, secrets);
    if (!pem) return std::unexpected(std::move(pem.error()));
    if (*pem) {
        auto identity = parse_identity(**pem);
        if (!identity) {
            return std::unexpected(EngineError::transport(
                fmt::format("client certificate is not usable: {}", identity.error())));
        }
        state->identity = std::move(*identity);
    }

    if (const auto& proxy = settings.proxy.value) {
        // The URL is checked before the password is looked up, so a bad URL is the error reported
        // when both are wrong. The message shows the URL without its user information.
        if (auto usable = check_proxy_url(proxy->url); !usable) {
            return std::unexpected(EngineError::transport(
                fmt::format("proxy URL {} is not usable: {}", redact_url_credentials(proxy->url),
                            usable.error())));
        }
        ProxyRoute route{proxy->url, std::nullopt, std::nullopt};
        if (proxy->auth) {
            auto password = secret(secrets, "proxy.auth.passwordRef", proxy->auth->password_ref);
            if (!password) return std::unexpected(password.error());
            route.username = proxy->auth->username;
            route.password = *password;
        }
        state->proxies.all = std::move(route);
        // A blank exception list is skipped and leaves the plan's own default in place.
        if (proxy->no_proxy && !is_blank(*proxy->no_proxy)) {
            state->proxies.no_proxy = NoProxyList::parse(*proxy->no_proxy);
        }
    } else {
        // The environment is consulted only when the settings name no proxy; a configured proxy
        // replaces it rather than adding to it.
        state->proxies = ProxyPlan::from_environment();
    }
    state->jar = std::move(jar);
    return HttpClient(std::move(state));
}

// Returns the client with the jar first and the one without it second. Proxy and TLS options are
// removed because they may refer to secrets, which are not at hand here; requests that have such
// settings get their client from build_client with the secrets instead.
std::pair<HttpClient, HttpClient> default_clients(const SendOptions& options,
                                                  const std::shared_ptr<CookieJar>& jar) {
    SendOptions plain = options;
    plain.proxy.reset();
    plain.tls.reset();
    const EffectiveSettings settings = EffectiveSettings::resolve(std::nullopt, {}, plain);
    // Callers get two clients in any case: if building fails, this one has ClientState's initial
    // values and only the jar set.
    const auto fallback = [](std::shared_ptr<CookieJar> j) {
        auto state = std::make_shared<ClientState>();
        state->jar = std::move(j);
        return HttpClient(std::move(state));
    };
    auto with = build_client(settings, nullptr, jar);
    auto without = build_client(settings, nullptr, nullptr);
    return {with ? *with : fallback(jar), without ? *without : fallback(nullptr)};
}

}  // namespace quorvel::engine::protocol::http
