/*
 * Opens and keeps the connection state for gRPC calls to one target. open_channel refuses a proxy
 * that applies to the host, settles TLS trust and identity, and configures a libcurl handle
 * without running a transfer on it. The Channel owns that handle, and its streams reuse the
 * handle's connection, with count_stream tracking how many it has carried. connect_only tests
 * reachability on a duplicate handle, leaving the channel's own untouched. Setup problems come
 * back as EngineError values.
 */
#include "protocol/grpc/channel.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>

#include "base/openssl_start.hpp"
#include "protocol/http/client_state.hpp"
#include "protocol/http/proxy_choice.hpp"
#include "protocol/http/trust_material.hpp"
#include "quorvel/engine/base/time_left.hpp"
#include "quorvel/engine/protocol/http/http_client.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::protocol::grpc {
namespace {

// Passes when no proxy is set or the noProxy list covers the host. Otherwise the call fails here,
// and does not silently go out directly, since open_channel turns proxying off on the handle.
[[nodiscard]] std::expected<void, EngineError> refuse_proxy(const GrpcTarget& target,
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
[[nodiscard]] std::expected<void, EngineError> verified_tls(
    http::ClientState& state, const std::optional<schema::TlsSettings>& tls,
    const std::optional<std::string>& identity_pem) {
    // Without TLS settings the operating system's trust store is not asked for.
    state.os_trust_store = tls && tls->use_os_trust_store.value_or(false);
    if (tls && tls->ca_bundle_path && !tls->ca_bundle_path->empty()) {
        auto pem = http::read_ca_bundle(*tls->ca_bundle_path);
        if (!pem) return std::unexpected(EngineError::transport(std::move(pem.error())));
        X509_STORE* store = state.trust_store();
        if (store == nullptr)
            return std::unexpected(EngineError::grpc("invalid TLS config: out of memory"));
        // Certificates are added to the state's own store, so this has to happen before the handle
        // is acquired from that state.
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

EngineError not_ready_without_http2() {
    return EngineError::grpc("service not ready: the server did not agree to HTTP/2 (ALPN h2)");
}

bool agreed_on_h2(CURL* handle) {
    const curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
        info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr)
        return true;  // no session to ask: the HTTP version of the reply tells
    const unsigned char* protocol = nullptr;
    unsigned int length = 0;
    // Without an agreed protocol the length is 0, and the empty view compares unequal to "h2". The
    // bytes are not zero-terminated, so the length has to be used.
    SSL_get0_alpn_selected(static_cast<SSL*>(info->internals), &protocol, &length);
    return std::string_view(reinterpret_cast<const char*>(protocol), length) == "h2";
}

// Returns the reason a host cannot serve as a TLS server name, or nothing when it can. IPv4 and
// IPv6 literals pass at once; other names are checked label by label.
std::optional<std::string> server_name_problem(std::string_view host) {
    const std::string text(host);
    unsigned char address[16];
    if (inet_pton(AF_INET, text.c_str(), address) == 1 ||
        inet_pton(AF_INET6, text.c_str(), address) == 1)
        return std::nullopt;
    std::string_view name = host;
    if (name.ends_with('.')) name.remove_suffix(1);  // the root's empty label
    if (name.empty()) return "the name is empty";
    if (name.size() > 253) return "the name is longer than 253 bytes";
    std::size_t start = 0;
    // The bound is inclusive so that an empty last label is seen: "a.." loses one dot and becomes
    // "a.", whose second label starts at 2, equal to the size, and is refused. Without a further
    // dot, `dot` is the size and the next start ends the loop.
    while (start <= name.size()) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        const std::string_view label = name.substr(start, dot - start);
        if (label.empty()) return "the name has an empty label";
        if (label.size() > 63) return fmt::format("the label {} is longer than 63 bytes", label);
        if (label.front() == '-' || label.back() == '-')
            return fmt::format("the label {} begins or ends with a hyphen", label);
        for (const char c : label) {
            // std::isalnum is undefined for negative values, which a plain char above 127 can
            // have.
            const auto u = static_cast<unsigned char>(c);
            if (!std::isalnum(u) && c != '-' && c != '_')
                return fmt::format("the label {} holds a character a DNS name cannot", label);
        }
        start = dot + 1;
    }
    return std::nullopt;
}

Channel::Channel(GrpcTarget target, std::unique_ptr<http::ClientState> tls, CURL* handle)
    : target_(std::move(target)), tls_(std::move(tls)), handle_(handle) {}

// The connection state moves along with the handle, so the new channel goes on reusing the same
// connection.
Channel::Channel(Channel&& other) noexcept
    : target_(std::move(other.target_)),
      tls_(std::move(other.tls_)),
      handle_(other.handle_),
      connected_(other.connected_),
      streams_(other.streams_) {
    // Leaves the source with nothing to clean up, so the handle is released once.
    other.handle_ = nullptr;
}

Channel::~Channel() {
    // The destructor body runs before the members are destroyed, so the handle is gone before the
    // TLS state it was set up from.
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

void Channel::count_stream() {
    // Asked before the counter changes, so the answer matches the one prepare_stream used when it
    // told libcurl whether to close the connection.
    if (last_stream_of_connection()) {
        mark_disconnected();  // its connection closed with it
    } else {
        connected_ = true;
        ++streams_;
    }
}

EngineError Channel::connect_failed(CURLcode rc, std::string_view reason) const {
    // Name resolution failures get their own wording on insecure channels only; the others pass
    // libcurl's reason on unchanged.
    if (rc == CURLE_COULDNT_RESOLVE_HOST && tls_->insecure) {
        // The grpc:: prefix is needed because the member function of the same name hides the free
        // one.
        return grpc::connect_failed(fmt::format("could not resolve to any address: {}", reason));
    }
    return grpc::connect_failed(reason);
}

long time_left_ms(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) return 0;
    return transfer_timeout_ms(*deadline, std::chrono::steady_clock::now());
}

namespace {

// A connection made for its own sake: it ends before the request would go
// out (not even HTTP/2's preface is sent), once TCP and TLS are up.
struct Probe {
    CURL* handle = nullptr;
    bool use_tls = false;
    bool connected = false;
    bool h2 = false;
};

int probe_connected(void* user, char*, char*, int, int) {
    auto* probe = static_cast<Probe*>(user);
    probe->connected = true;
    // A plain connection has no ALPN and uses HTTP/2 by prior knowledge, so it counts as agreed.
    probe->h2 = !probe->use_tls || agreed_on_h2(probe->handle);
    // Aborting makes the transfer end with an error even on success, so connect_only judges by the
    // flags set above and not by the result code.
    return CURL_PREREQFUNC_ABORT;
}

}  // namespace

std::expected<void, EngineError> Channel::connect_only(
    std::optional<std::chrono::steady_clock::time_point> deadline) const {
    // The duplicate copies the channel's options but not its live connection, so the probe makes a
    // new one and the stream count stays as it was.
    Probe probe{curl_easy_duphandle(handle_), target_.use_tls};
    if (probe.handle == nullptr)
        return std::unexpected(grpc::connect_failed("libcurl could not make a handle"));
    char errors[CURL_ERROR_SIZE] = "";
    // The probe needs its own error buffer, and it is cleared up front so that an empty first byte
    // means libcurl wrote nothing.
    curl_easy_setopt(probe.handle, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(probe.handle, CURLOPT_URL, target_.uri.c_str());
    curl_easy_setopt(probe.handle, CURLOPT_PREREQFUNCTION, &probe_connected);
    curl_easy_setopt(probe.handle, CURLOPT_PREREQDATA, &probe);
    curl_easy_setopt(probe.handle, CURLOPT_TIMEOUT_MS, time_left_ms(deadline));
    const CURLcode rc = curl_easy_perform(probe.handle);
    curl_easy_cleanup(probe.handle);
    // The deadline passing before the connection is up also ends here, as a connect failure.
    if (!probe.connected)
        return std::unexpected(connect_failed(rc, errors[0] ? errors : curl_easy_strerror(rc)));
    if (!probe.h2) return std::unexpected(not_ready_without_http2());
    return {};
}

std::expected<Channel, EngineError> open_channel(const GrpcTarget& target,
                                                 const SendContext& context,
                                                 std::chrono::milliseconds connect_timeout) {
    const EffectiveSettings& settings = context.settings;
    // Checked first, so a refused proxy is reported before any certificate is read or secret
    // resolved.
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
            // An identity is refused outright and not ignored, so the caller does not believe a
            // client certificate was presented.
            if (*identity) {
                return std::unexpected(EngineError::transport(
                    "a gRPC call cannot combine `insecure` with a client certificate — the "
                    "insecure path uses its own TLS connector, which has no client-auth slot. "
                    "Drop one of them."));
            }
            // Only the insecure branch checks the name here, before any connection is tried.
            if (auto problem = server_name_problem(target.host)) {
                return std::unexpected(EngineError::grpc(
                    fmt::format("invalid TLS server name {}: {}", target.host, *problem)));
            }
            state->insecure = true;
        } else if (auto tls = verified_tls(*state, settings.tls.value, *identity); !tls) {
            return std::unexpected(std::move(tls.error()));
        }
    }
    // The state must be complete by now, because the handle is set up from it.
    CURL* handle = state->acquire().handle;
    if (handle == nullptr)
        return std::unexpected(connect_failed("libcurl could not make a handle"));
    // Messages carry their own compression; HTTP content coding stays off.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, nullptr);
    // Over TLS, HTTP/2 is offered through ALPN and the server may still decline it, which
    // on_connected and probe_connected check. A plain connection starts in HTTP/2 with no
    // negotiation.
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                     target.use_tls ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE);
    // Sets the lowest version accepted; newer TLS versions can still be negotiated.
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    // An empty string, unlike null, also stops libcurl from taking a proxy from environment
    // variables, which refuse_proxy does not look at.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    // The handle is the channel's own: the connection it keeps serves this
    // channel's streams and closes with it.
    return Channel(target, std::move(state), handle);
}

}  // namespace quorvel::engine::protocol::grpc
