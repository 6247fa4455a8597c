#pragma once
// Path texts as gateways and rewriting see them: slashes trimmed and joined,
// and a URL cut into origin, path and query without any decoding.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::engine::route {

// A text of at most one character unchanged; a longer one loses every
// trailing '/' (so "//" becomes empty while "/" stays).
std::string trim_trailing_slashes(std::string_view text);

// The base without any trailing '/' (a lone "/" too), then the rest with a
// '/' put in front when it lacks one; "/" when both are empty.
std::string join_path(std::string_view base, std::string_view rest);

struct SplitUrl {
    std::string origin;  // empty when the URL has no "://"
    std::string path;    // "/" when nothing follows the host
    std::optional<std::string> query;
    friend bool operator==(const SplitUrl&, const SplitUrl&) = default;
};

// With "://", the path begins at the first '/' after it; without, the whole
// URL is path. The query is what follows the path's first '?'.
SplitUrl split_url(std::string_view url);

// The text before its first '?' and, when there is one, the text after it.
std::pair<std::string_view, std::optional<std::string_view>> split_query(std::string_view text);

}  // namespace quorvel::engine::route
