/*
 * Cuts and joins paths as plain text, byte by byte. split_query returns views into its argument,
 * so that text must outlive them, while split_url copies the pieces into strings of its own before
 * it returns.
 */
#include "route/path_text.hpp"

namespace quorvel::engine::route {

std::string trim_trailing_slashes(std::string_view text) {
    if (text.size() <= 1) return std::string(text);
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return std::string(text);
}

std::string join_path(std::string_view base, std::string_view rest) {
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    // An empty rest adds no slash: "/a/" with "" gives "/a".
    if (rest.empty()) return base.empty() ? std::string("/") : std::string(base);
    std::string joined(base);
    if (rest.front() != '/') joined.push_back('/');
    joined.append(rest);
    return joined;
}

std::pair<std::string_view, std::optional<std::string_view>> split_query(std::string_view text) {
    const auto mark = text.find('?');
    if (mark == std::string_view::npos) return {text, std::nullopt};
    return {text.substr(0, mark), text.substr(mark + 1)};
}

SplitUrl split_url(std::string_view url) {
    const auto to_text = [](std::optional<std::string_view> part) {
        return part ? std::optional<std::string>(*part) : std::nullopt;
    };
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        const auto [path, query] = split_query(url);
        return {"", std::string(path), to_text(query)};
    }
    // The search starts past the three bytes of "://", or its own slashes would pass for the start
    // of the path.
    const auto slash = url.find('/', scheme + 3);
    if (slash == std::string_view::npos) {
        const auto [host, query] = split_query(url.substr(scheme + 3));
        return {std::string(url.substr(0, scheme + 3)) + std::string(host), "/", to_text(query)};
    }
    const auto [path, query] = split_query(url.substr(slash));
    return {std::string(url.substr(0, slash)), std::string(path), to_text(query)};
}

}  // namespace quorvel::engine::route
