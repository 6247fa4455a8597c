#include "protocol/http/client_state.hpp"

#include <mutex>

#include "base/openssl_start.hpp"
#include "protocol/http/trust_material.hpp"
#include "quorvel/engine/base/allocation_failure.hpp"

namespace quorvel::engine::protocol::http {
namespace {

// Installs the client's own trust store and identity on every TLS context
// libcurl makes for it, so that only these roots decide.
CURLcode install_tls_now(void* ssl_ctx, void* user) {
    auto* state = static_cast<ClientState*>(user);
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    X509_STORE* store = state->trust_store();
    if (!store) return CURLE_OUT_OF_MEMORY;
    X509_STORE_up_ref(store);
    SSL_CTX_set_cert_store(ctx, store);
    if (state->identity) {
        if (SSL_CTX_use_certificate(ctx, state->identity->certificate.get()) != 1 ||
            SSL_CTX_use_PrivateKey(ctx, state->identity->key.get()) != 1) {
            return CURLE_SSL_CERTPROBLEM;
        }
        for (const auto& cert : state->identity->chain)
            SSL_CTX_add1_chain_cert(ctx, cert.get());
    }
    return CURLE_OK;
}

// libcurl's callback: the trust store is built on first use.
CURLcode install_tls(CURL*, void* ssl_ctx, void* user) {
    return or_on_allocation_failure([] { return CURLE_OUT_OF_MEMORY; },
                                    [&] { return install_tls_now(ssl_ctx, user); });
}

}  // namespace

void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        start_openssl();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

X509_STORE* ClientState::trust_store() {
    std::call_once(trust_once_, [this] { trust_ = make_trust_store(os_trust_store); });
    return trust_.get();
}

ClientState::~ClientState() {
    for (const PooledHandle& pooled : idle_)
        curl_easy_cleanup(pooled.handle);
}

CURL* ClientState::make_handle() {
    ensure_curl_initialised();
    CURL* h = curl_easy_init();
    if (!h) return nullptr;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Proxies are chosen by us per URL; libcurl must not consult NO_PROXY.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    // Room for the largest response head libcurl accepts in one read: with
    // the default 16 KiB, an HTTP/2 head far over that size (a thousand
    // headers) stalls until the time-out instead of being read.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(CURL_MAX_HTTP_HEADER));
    // Every encoding libcurl can decode: gzip, deflate, br, zstd.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // Trust comes only from our own store, installed per TLS context.
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &install_tls);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
    const long verify = insecure ? 0L : 1L;
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, verify);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, insecure ? 0L : 2L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, insecure ? 0L : 2L);
    long version = CURL_HTTP_VERSION_2TLS;
    if (http_version == schema::HttpVersion::http1) version = CURL_HTTP_VERSION_1_1;
    if (http_version == schema::HttpVersion::http2) version = CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE;
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, version);
    if (connect_timeout_ms > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    if (jar) {
        curl_easy_setopt(h, CURLOPT_SHARE, static_cast<CURLSH*>(jar->share()));
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    }
    return h;
}

PooledHandle ClientState::acquire() {
    {
        std::lock_guard lock(idle_mutex_);
        if (!idle_.empty()) {
            PooledHandle pooled = std::move(idle_.back());
            idle_.pop_back();
            return pooled;
        }
    }
    return PooledHandle{make_handle(), {}};
}

void ClientState::release(PooledHandle handle) {
    if (!handle.handle) return;
    std::lock_guard lock(idle_mutex_);
    idle_.push_back(std::move(handle));
}

}  // namespace quorvel::engine::protocol::http
