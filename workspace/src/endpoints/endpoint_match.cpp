/*
 * Finds which of several request forms a concrete method and URL belong to. Both URLs are reduced
 * to a path by endpoint_path(), split into segments and compared pair by pair. The first form that
 * fits wins, so the order of the forms decides between a placeholder and a literal segment.
 */
#include "endpoints/endpoint_match.hpp"

#include <vector>

namespace quorvel::workspace::endpoints {
namespace {

bool is_scheme(std::string_view s) {
    if (s.empty()) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(s[0])) return false;
    for (char c : s.substr(1)) {
        if (!(letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
            return false;
        }
    }
    return true;
}

// The views point into the given text, which must outlive them. Empty segments are dropped, so
// "/a//b/" gives "a" and "b".
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) out.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// The placeholder has to span the whole segment; "v{{id}}" is compared literally.
bool is_placeholder_segment(std::string_view s) {
    return s.size() >= 4 && s.starts_with("{{") && s.ends_with("}}");
}

}  // namespace

std::string endpoint_path(std::string_view url) {
    std::string_view rest = url;
    if (auto sep = rest.find("://");
        sep != std::string_view::npos && sep > 0 && is_scheme(rest.substr(0, sep))) {
        const auto slash = rest.find('/', sep + 3);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find('?'));
    if (!rest.starts_with('/')) return "/" + std::string(rest);
    return std::string(rest);
}

std::optional<std::size_t> match_endpoint(std::span<const schema::Request> forms,
                                          schema::HttpMethod method, std::string_view url) {
    // Kept in a named string because the segments are views into it; splitting the temporary
    // directly would leave them dangling.
    const std::string wanted_path = endpoint_path(url);
    const auto wanted = segments(wanted_path);
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const auto& form = forms[i];
        if (form.grpc || form.method != method) continue;
        const std::string form_path = endpoint_path(form.url);
        const auto have = segments(form_path);
        if (have.size() != wanted.size()) continue;
        bool all = true;
        for (std::size_t s = 0; s < have.size() && all; ++s) {
            all = is_placeholder_segment(have[s]) || have[s] == wanted[s];
        }
        if (all) return i;
    }
    return std::nullopt;
}

}  // namespace quorvel::workspace::endpoints
