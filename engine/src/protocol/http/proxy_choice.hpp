#pragma once
// Which proxy, if any, carries a request to one URL: an explicit proxy with
// its no-proxy list, or the proxy environment variables (ALL_PROXY,
// HTTP_PROXY, HTTPS_PROXY, NO_PROXY, upper or lower case) when none is set.
// Chosen per URL, so every redirect hop gets its own choice.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine::protocol::http {

struct ProxyRoute {
    std::string url;
    std::optional<std::string> username;  // basic credentials of an explicit proxy
    std::optional<std::string> password;
    friend bool operator==(const ProxyRoute&, const ProxyRoute&) = default;
};

// A parsed no-proxy list: "*" for all, host names (matching themselves and
// their subdomains, a leading dot allowed), IP addresses and CIDR ranges.
class NoProxyList {
  public:
    NoProxyList() = default;
    // Comma-separated; blank entries are ignored.
    static NoProxyList parse(std::string_view text);
    bool matches(std::string_view host) const;
    bool empty() const { return entries_.empty() && !all_; }

  private:
    bool all_ = false;
    std::vector<std::string> entries_;
};

struct ProxyPlan {
    std::optional<ProxyRoute> http;   // for http:// targets
    std::optional<ProxyRoute> https;  // for https:// targets
    std::optional<ProxyRoute> all;    // for either, when the scheme has none
    NoProxyList no_proxy;

    // The proxy for a target URL, or none for a direct connection.
    std::optional<ProxyRoute> choose(std::string_view url) const;

    // The plan the process environment describes.
    static ProxyPlan from_environment();
};

// The scheme, host (without brackets) and port text of a URL; empty parts
// when absent. A small parser for URLs libcurl will accept anyway.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port;
    bool has_host = false;
};
UrlParts url_parts(std::string_view url);

// The port a URL connects to, counting the scheme's default.
std::string effective_port(const UrlParts& parts);

bool is_ip_literal(std::string_view host);

}  // namespace quorvel::engine::protocol::http
