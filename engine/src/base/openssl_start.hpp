#pragma once
// When OpenSSL reads the system's configuration (openssl.cnf). Left to
// itself it reads it when libcurl starts, which every run pays for, although
// a plain-HTTP run never uses it. So OpenSSL is started without it, and the
// configuration is loaded, exactly as OpenSSL itself would, before the first
// use it can govern: the first transfer that may speak TLS, the first key,
// certificate or random number of ours. OpenSSL is also told not to clean up
// at exit; the process ends right after.

#include <string_view>

namespace quorvel::engine {

// Starts OpenSSL without its configuration. Cheap; call before anything else
// of OpenSSL's (libcurl's start included) may run.
void start_openssl();

// Loads the system's OpenSSL configuration once (after start_openssl).
void load_openssl_config();

// Whether a transfer to `url` through `proxy` (empty: none) may use TLS, so
// that the configuration must be loaded first. Only plain http through no
// proxy, an http proxy or a SOCKS proxy is sure not to.
bool may_use_tls(std::string_view url, std::string_view proxy);

}  // namespace quorvel::engine
