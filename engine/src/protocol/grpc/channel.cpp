#include "protocol/grpc/channel.hpp"

#include <fmt/format.h>

#include "core/openssl_start.hpp"
#include "protocol/http/client_state.hpp"
#include "protocol/http/proxy_choice.hpp"
#include "protocol/http/trust_material.hpp"
#include "quorvel/engine/protocol/http/http_client.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::protocol::grpc {
namespace {

std::expected<void, EngineError> refuse_proxy(const GrpcTarget& target,
                                              const EffectiveSettings& settings) {
    const auto& proxy = settings.proxy.value;
    if (!proxy) return {};
    http::NoProxyList no_proxy;
    if (proxy->no_proxy && !text::trim(*proxy->no_proxy).empty()) {
        no_proxy = http::NoProxyList::parse(*proxy->no_proxy);
    }
    if (no_proxy.matches(target.host)) return {};
    return std::unexpected(EngineError::transport(fmt::format(
        "gRPC cannot be sent through a proxy yet ({} is configured by {}) — add this host to the "
        "proxy's noProxy list, or clear the proxy for this request",
        http::redact_url_credentials(proxy->url), settings.proxy.origin.label())));
}

// The trust and identity of a verified TLS channel.
std::expected<void, EngineError> verified_tls(http::ClientState& state,
                                              const std::optional<schema::TlsSettings>& tls,
                                              const std::optional<std::string>& identity_pem) {
    state.os_trust_store = tls && tls->use_os_trust_store.value_or(false);
    if (tls && tls->ca_bundle_path && !tls->ca_bundle_path->empty()) {
        auto pem = http::read_ca_bundle(*tls->ca_bundle_path);
        if (!pem) return std::unexpected(EngineError::transport(std::move(pem.error())));
        X509_STORE* store = state.trust_store();
        if (store == nullptr)
            return std::unexpected(EngineError::grpc("invalid TLS config: out of memory"));
        if (auto added = http::add_ca_certificates(store, *tls->ca_bundle_path, *pem); !added) {
            return std::unexpected(
                EngineError::grpc(fmt::format("invalid TLS config: {}", added.error())));
        }
    }
    if (identity_pem) {
        auto identity = http::parse_identity(*identity_pem);
        if (!identity) {
            return std::unexpected(EngineError::grpc(fmt::format(
                "invalid TLS config: client certificate is not usable: {}", identity.error())));
        }
        state.identity = std::move(*identity);
    }
    return {};
}

}  // namespace

EngineError connect_failed(std::string_view reason) {
    return EngineError::grpc(fmt::format("connect failed: {}", reason));
}

bool reached_server(CURL* handle, bool use_tls) {
    curl_off_t connected = 0;
    curl_off_t handshaken = 0;
    curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &handshaken);
    return connected > 0 && (!use_tls || handshaken > 0);
}

Channel::Channel(GrpcTarget target, std::unique_ptr<http::ClientState> tls, CURL* handle)
    : target_(std::move(target)), tls_(std::move(tls)), handle_(handle) {}

Channel::Channel(Channel&& other) noexcept
    : target_(std::move(other.target_)), tls_(std::move(other.tls_)), handle_(other.handle_) {
    other.handle_ = nullptr;
}

Channel::~Channel() {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

long time_left_ms(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          *deadline - std::chrono::steady_clock::now())
                          .count();
    return left > 0 ? static_cast<long>(left) : 1L;
}

std::expected<void, EngineError> Channel::connect_only(
    std::optional<std::chrono::steady_clock::time_point> deadline) const {
    CURL* probe = curl_easy_duphandle(handle_);
    if (probe == nullptr) return std::unexpected(connect_failed("libcurl could not make a handle"));
    char errors[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(probe, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(probe, CURLOPT_URL, target_.uri.c_str());
    curl_easy_setopt(probe, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(probe, CURLOPT_TIMEOUT_MS, time_left_ms(deadline));
    const CURLcode rc = curl_easy_perform(probe);
    curl_easy_cleanup(probe);
    if (rc != CURLE_OK)
        return std::unexpected(connect_failed(errors[0] ? errors : curl_easy_strerror(rc)));
    return {};
}

std::expected<Channel, EngineError> open_channel(const GrpcTarget& target,
                                                 const SendContext& context,
                                                 std::chrono::milliseconds connect_timeout) {
    const EffectiveSettings& settings = context.settings;
    if (auto direct = refuse_proxy(target, settings); !direct) {
        return std::unexpected(std::move(direct.error()));
    }
    auto state = std::make_unique<http::ClientState>();
    state->http_version = schema::HttpVersion::http2;
    state->connect_timeout_ms = static_cast<long>(connect_timeout.count());
    const bool insecure = settings.insecure.value;
    if (target.use_tls) {
        load_openssl_config();  // before the first TLS context of the channel
        // A plain target never looks at TLS settings or their secrets.
        auto identity = http::client_identity_pem(settings.tls.value, &context.secrets);
        if (!identity) return std::unexpected(std::move(identity.error()));
        if (insecure) {
            if (*identity) {
                return std::unexpected(EngineError::transport(
                    "a gRPC call cannot combine `insecure` with a client certificate — the "
                    "insecure path uses its own TLS connector, which has no client-auth slot. "
                    "Drop one of them."));
            }
            state->insecure = true;
        } else if (auto tls = verified_tls(*state, settings.tls.value, *identity); !tls) {
            return std::unexpected(std::move(tls.error()));
        }
    }
    CURL* handle = state->acquire().handle;
    if (handle == nullptr)
        return std::unexpected(connect_failed("libcurl could not make a handle"));
    // Messages carry their own compression; HTTP content coding stays off.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                     target.use_tls ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE);
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    // One connection per channel: nothing is kept for a later call.
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    return Channel(target, std::move(state), handle);
}

}  // namespace quorvel::engine::protocol::grpc
