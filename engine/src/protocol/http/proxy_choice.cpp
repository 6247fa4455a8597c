/*
 * Chooses the proxy for each URL from a plan, which can be filled from the process environment.
 * Choosing splits the URL, lets a match in the no-proxy list override every proxy, then prefers
 * the scheme's own proxy over the general one. Host text is compared in lower case, IP addresses
 * also by CIDR prefix. The URL splitting and port rules here also decide the origin comparisons
 * for redirects.
 */
#include "protocol/http/proxy_choice.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "quorvel/engine/text/unicode_case.hpp"

namespace quorvel::engine::protocol::http {
namespace {

// The casts are needed because isspace is undefined for negative char values.
std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// A v4 or v6 address as bytes; false when the text is neither.
bool parse_ip(std::string_view text, unsigned char out[16], int& family) {
    // inet_pton needs terminated text, which a string_view does not promise. A v4 address fills
    // only the first 4 of the 16 bytes.
    const std::string s(text);
    if (inet_pton(AF_INET, s.c_str(), out) == 1) {
        family = AF_INET;
        return true;
    }
    if (inet_pton(AF_INET6, s.c_str(), out) == 1) {
        family = AF_INET6;
        return true;
    }
    return false;
}

bool in_cidr(std::string_view host, std::string_view cidr) {
    const auto slash = cidr.find('/');
    if (slash == std::string_view::npos) return false;
    unsigned char net[16], addr[16];
    int net_family = 0, addr_family = 0;
    if (!parse_ip(cidr.substr(0, slash), net, net_family)) return false;
    if (!parse_ip(host, addr, addr_family) || addr_family != net_family) return false;
    const int bits = std::atoi(std::string(cidr.substr(slash + 1)).c_str());
    const int max_bits = net_family == AF_INET ? 32 : 128;
    // This bound also keeps i / 8 inside the bytes parse_ip filled.
    if (bits < 0 || bits > max_bits) return false;
    // Bits are compared from the highest down: for /20 that is bytes 0 and 1 whole and the top
    // four bits of byte 2.
    for (int i = 0; i < bits; ++i) {
        const unsigned char mask = static_cast<unsigned char>(0x80 >> (i % 8));
        if ((net[i / 8] & mask) != (addr[i / 8] & mask)) return false;
    }
    return true;
}

// The upper-case name wins. A variable set to nothing counts as unset, so an empty HTTP_PROXY
// still lets http_proxy apply.
std::optional<std::string> env(const char* upper) {
    if (const char* v = std::getenv(upper); v && *v) return std::string(v);
    const std::string low = text::to_lower_ascii(upper);
    if (const char* v = std::getenv(low.c_str()); v && *v) return std::string(v);
    return std::nullopt;
}

std::optional<ProxyRoute> env_route(const char* name) {
    auto value = env(name);
    if (!value) return std::nullopt;
    std::string url(trim_ascii(*value));
    if (url.empty()) return std::nullopt;
    // A bare "host:port" means an HTTP proxy.
    if (url.find("://") == std::string::npos) url = "http://" + url;
    // Credentials written in the variable stay inside the URL; the separate fields are left unset.
    return ProxyRoute{url, std::nullopt, std::nullopt};
}

}  // namespace

// Takes the address without brackets: "::1" is a literal, "[::1]" is not. url_parts has already
// removed them from its host.
bool is_ip_literal(std::string_view host) {
    unsigned char bytes[16];
    int family = 0;
    return parse_ip(host, bytes, family);
}

UrlParts url_parts(std::string_view url) {
    UrlParts parts;
    const auto colon = url.find("://");
    if (colon == std::string_view::npos) return parts;
    parts.scheme = text::to_lower_ascii(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 3);
    const auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    // User information is dropped up to the last '@', so an '@' inside it does not end up in the
    // host.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        // An unclosed bracket leaves has_host false, which cross_origin treats as a different
        // origin.
        if (close == std::string_view::npos) return parts;
        parts.host = text::to_lower_ascii(authority.substr(1, close - 1));
        authority.remove_prefix(close + 1);
        if (authority.starts_with(':')) parts.port = std::string(authority.substr(1));
    } else {
        const auto port = authority.rfind(':');
        parts.host = text::to_lower_ascii(authority.substr(0, port));
        if (port != std::string_view::npos) parts.port = std::string(authority.substr(port + 1));
    }
    parts.has_host = !parts.host.empty();
    return parts;
}

// Returned as text, and empty when the URL has no port and its scheme has no default here.
std::string effective_port(const UrlParts& parts) {
    if (!parts.port.empty()) {
        // "080" and "80" are one port.
        std::string_view p = parts.port;
        while (p.size() > 1 && p.front() == '0')
            p.remove_prefix(1);
        return std::string(p);
    }
    if (parts.scheme == "http" || parts.scheme == "ws") return "80";
    if (parts.scheme == "https" || parts.scheme == "wss") return "443";
    return "";
}

NoProxyList NoProxyList::parse(std::string_view text) {
    NoProxyList list;
    while (!text.empty()) {
        const auto comma = text.find(',');
        std::string_view entry = trim_ascii(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (entry.empty()) continue;
        if (entry == "*") {
            list.all_ = true;
            continue;
        }
        list.entries_.push_back(text::to_lower_ascii(entry));
    }
    return list;
}

bool NoProxyList::matches(std::string_view host_text) const {
    if (all_) return true;
    const std::string host = text::to_lower_ascii(host_text);
    const bool ip = is_ip_literal(host);
    for (const auto& entry : entries_) {
        // An address is compared only as a whole or by range; the suffix rules for names below
        // would make no sense for it.
        if (ip) {
            if (entry == host || in_cidr(host, entry)) return true;
            continue;
        }
        std::string_view domain = entry;
        // Dropping just the '*' leaves ".example.com", so "*.example.com" matches example.com
        // itself as well.
        if (domain.starts_with("*.")) domain.remove_prefix(1);
        if (domain.starts_with('.')) {
            // ".example.com" matches example.com and every subdomain.
            if (host == domain.substr(1) || host.ends_with(domain)) return true;
            continue;
        }
        if (host == domain) return true;
        // The character before the suffix must be a dot: "example.com" matches a.example.com but
        // not notexample.com.
        if (host.size() > domain.size() && host.ends_with(domain) &&
            host[host.size() - domain.size() - 1] == '.')
            return true;
    }
    return false;
}

std::optional<ProxyRoute> ProxyPlan::choose(std::string_view url) const {
    // Without any proxy every target connects directly: nothing to parse.
    if (!http && !https && !all) return std::nullopt;
    const UrlParts parts = url_parts(url);
    if (no_proxy.matches(parts.host)) return std::nullopt;
    if (parts.scheme == "http" && http) return http;
    if (parts.scheme == "https" && https) return https;
    // Also reached by schemes other than http and https; when no general proxy is set, this empty
    // value means a direct connection.
    return all;
}

ProxyPlan ProxyPlan::from_environment() {
    ProxyPlan plan;
    plan.all = env_route("ALL_PROXY");
    plan.http = env_route("HTTP_PROXY");
    plan.https = env_route("HTTPS_PROXY");
    if (auto list = env("NO_PROXY")) plan.no_proxy = NoProxyList::parse(*list);
    return plan;
}

}  // namespace quorvel::engine::protocol::http
