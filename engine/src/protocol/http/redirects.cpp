/*
 * Decides whether a redirect is followed and whether its target shares an origin with the URL
 * before it.
 */
#include "protocol/http/redirects.hpp"

#include "protocol/http/proxy_choice.hpp"

namespace quorvel::engine::protocol::http {

RedirectVerdict redirect_policy(std::uint32_t max_redirects, bool follow,
                                const std::vector<std::string>& requested) {
    RedirectVerdict verdict;
    // With a maximum of 1, the first redirect sees one requested URL and passes; the second sees
    // two and is too many.
    verdict.within = requested.size() <= max_redirects;
    if (!follow) {
        verdict.decision = RedirectDecision::stop;
    } else if (!verdict.within) {
        verdict.decision = RedirectDecision::too_many;
    }
    return verdict;
}

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool cross_origin(std::string_view from, std::string_view to) {
    const UrlParts a = url_parts(from);
    const UrlParts b = url_parts(to);
    // An unreadable host counts as another origin, the stricter answer for sensitive headers.
    if (!a.has_host || !b.has_host) return true;
    return a.host != b.host || effective_port(a) != effective_port(b);
}

bool same_origin(std::string_view a, std::string_view b) {
    const UrlParts x = url_parts(a);
    const UrlParts y = url_parts(b);
    return x.scheme == y.scheme && !cross_origin(a, b);
}

}  // namespace quorvel::engine::protocol::http
