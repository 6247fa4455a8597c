#include "base/openssl_start.hpp"

#include <openssl/conf.h>
#include <openssl/crypto.h>

#include <mutex>

namespace quorvel::engine {
namespace {

// Whether `url` begins with `scheme` (lower case) and its colon, in any case.
bool starts_with_scheme(std::string_view url, std::string_view scheme) {
    if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = url[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i])
            return false;
    }
    return true;
}

}  // namespace

void start_openssl() {
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
    });
}

void load_openssl_config() {
    static std::once_flag once;
    std::call_once(once, [] {
        start_openssl();
        // What OpenSSL's own automatic load does: the default file (or
        // OPENSSL_CONF), its default section, a missing file no error.
        CONF_modules_load_file_ex(nullptr, nullptr, nullptr,
                                  CONF_MFLAGS_DEFAULT_SECTION | CONF_MFLAGS_IGNORE_MISSING_FILE |
                                      CONF_MFLAGS_IGNORE_RETURN_CODES);
    });
}

bool may_use_tls(std::string_view url, std::string_view proxy) {
    const bool plain_proxy =
        proxy.empty() || starts_with_scheme(proxy, "http") || starts_with_scheme(proxy, "socks4") ||
        starts_with_scheme(proxy, "socks4a") || starts_with_scheme(proxy, "socks5") ||
        starts_with_scheme(proxy, "socks5h");
    return !(plain_proxy && starts_with_scheme(url, "http"));
}

}  // namespace quorvel::engine
