#pragma once
// Our own redirect rules: which responses redirect, what the policy decides
// for each, and what the next request looks like.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine::protocol::http {

// The policy's answer for one redirect response.
enum class RedirectDecision { follow, stop, too_many };

struct RedirectVerdict {
    RedirectDecision decision = RedirectDecision::follow;
    bool within = true;  // the hop count is within the maximum
};

// `requested` holds the URLs requested so far, the first one included.
RedirectVerdict redirect_policy(std::uint32_t max_redirects, bool follow,
                                const std::vector<std::string>& requested);

// The display text of the policy's failure.
inline constexpr std::string_view kTooManyRedirects = "too many redirects";

// The statuses that redirect (when a Location is present).
bool is_redirect_status(long status);

// The target differs from `from` in host text or effective port (a scheme's
// default port counts where none is written); the scheme itself is not
// compared, so http://h/ to https://h/ differs by port.
bool cross_origin(std::string_view from, std::string_view to);

// The five headers a redirect to another origin never carries, in order.
inline constexpr std::string_view kSensitiveHeaders[] = {"authorization", "cookie", "cookie2",
                                                         "proxy-authorization", "www-authenticate"};

// The same origin: scheme, host and effective port all equal.
bool same_origin(std::string_view a, std::string_view b);

}  // namespace quorvel::engine::protocol::http
