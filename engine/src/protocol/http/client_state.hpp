#pragma once
// The inside of a built client: its fixed configuration, its TLS material and
// its pool of idle libcurl easy handles (each keeps its connections alive, so
// the idle handles are the client's connection pool).

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/http/proxy_choice.hpp"
#include "quorvel/engine/protocol/http/cookie_jar.hpp"
#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::protocol::http {

struct X509StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct X509Free {
    void operator()(X509* c) const { X509_free(c); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// A client certificate with its key and any chain certificates after it.
struct ClientIdentity {
    std::unique_ptr<X509, X509Free> certificate;
    std::unique_ptr<EVP_PKEY, PkeyFree> key;
    std::vector<std::unique_ptr<X509, X509Free>> chain;
};

// The most decoded body one exchange holds when no size limit keeps less.
// "No limit" stays the default users see, but a decompression bomb or an
// endless body ends here with an HTTP error instead of exhausting memory.
inline constexpr std::uint64_t kBodyCeiling = std::uint64_t{1} << 30;  // 1 GiB

// The per-exchange options a pooled handle was last given, so that the next
// exchange sets only those that differ: libcurl copies every text option it
// is given and frees the one before. Nothing is known of a new handle.
struct HandleOptions {
    std::optional<std::string> url;
    bool plain_get = false;  // the method options of a GET without a body
    bool no_proxy = false;   // no proxy and no proxy credentials
    std::optional<long> path_as_is;
    std::optional<long> forbid_reuse;
    std::optional<long> timeout_ms;
    bool sinks = false;  // the exchange's body and header callbacks
};

// A handle out of the pool, with what is known of its options.
struct PooledHandle {
    CURL* handle = nullptr;
    HandleOptions options;
};

struct ClientState {
    schema::HttpVersion http_version = schema::HttpVersion::auto_;
    bool insecure = false;
    bool follow_redirects = true;
    std::uint32_t max_redirects = 10;
    std::shared_ptr<CookieJar> jar;  // null: no cookies at all
    bool os_trust_store = false;
    std::optional<ClientIdentity> identity;
    ProxyPlan proxies;
    std::uint64_t body_ceiling = kBodyCeiling;  // lowered by tests and the plain client
    long connect_timeout_ms = 0;                // 0: libcurl's own

    ClientState() = default;
    ClientState(const ClientState&) = delete;
    ClientState& operator=(const ClientState&) = delete;
    ~ClientState();

    // The trust store, made on first use so that a run without TLS never
    // parses the built-in roots. Null only when out of memory.
    X509_STORE* trust_store();

    // An easy handle with this client's fixed options set; an idle one
    // (keeping its live connections) when there is one. A null handle when
    // libcurl cannot make one.
    PooledHandle acquire();
    // Back to the idle pool for the next exchange; `options` must tell what
    // the handle now holds.
    void release(PooledHandle handle);

  private:
    CURL* make_handle();
    std::once_flag trust_once_;
    std::unique_ptr<X509_STORE, X509StoreFree> trust_;
    std::mutex idle_mutex_;
    std::vector<PooledHandle> idle_;
};

// libcurl's process-wide set-up, done once before the first handle.
void ensure_curl_initialised();

}  // namespace quorvel::engine::protocol::http
