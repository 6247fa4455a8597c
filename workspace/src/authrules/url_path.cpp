/*
 * Cuts a request URL down to its path, without query or fragment and with a leading slash, for
 * matching against rules.
 */
#include <string>

#include "quorvel/workspace/authrules/request_auth.hpp"

namespace quorvel::workspace::authrules {
namespace {

bool all_ascii_letters(std::string_view s) {
    for (char c : s) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

}  // namespace

std::string path_from_url(std::string_view url) {
    std::string_view rest = url;
    // Drops a leading variable, so {{base}}/v1/users?x=1 gives /v1/users.
    if (auto close = rest.find("}}"); close != std::string_view::npos)
        rest.remove_prefix(close + 2);
    if (auto sep = rest.find("://");
        sep != std::string_view::npos && sep > 0 && all_ascii_letters(rest.substr(0, sep))) {
        const auto slash = rest.find('/', sep + 3);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find('?'));
    rest = rest.substr(0, rest.find('#'));
    if (!rest.starts_with('/')) return "/" + std::string(rest);
    return std::string(rest);
}

}  // namespace quorvel::workspace::authrules
