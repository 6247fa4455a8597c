#include "route/regex_to_prefix.hpp"

#include "route/path_text.hpp"

namespace quorvel::engine::route {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The length of a capture reference at `at` ("$1", "${12}", "${3", "$4}",
// "\5"), or 0.
std::size_t reference_length(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    if (text[at] == '$') {
        if (i < text.size() && text[i] == '{') ++i;
    } else if (text[at] != '\\') {
        return 0;
    }
    const std::size_t digits = i;
    while (i < text.size() && is_digit(text[i]))
        ++i;
    if (i == digits) return 0;
    if (text[at] == '$' && i < text.size() && text[i] == '}') ++i;
    return i - at;
}

std::string without_references(std::string_view text) {
    std::string cleaned;
    for (std::size_t i = 0; i < text.size();) {
        if (const auto length = reference_length(text, i); length > 0) {
            i += length;
        } else {
            cleaned.push_back(text[i++]);
        }
    }
    return cleaned;
}

// The pattern without its leading '^' and trailing '$' anchors.
std::string_view without_anchors(std::string_view pattern) {
    while (!pattern.empty() && pattern.front() == '^')
        pattern.remove_prefix(1);
    while (!pattern.empty() && pattern.back() == '$')
        pattern.remove_suffix(1);
    return pattern;
}

// The number of capture groups when the text is nothing but groups one
// after another, "(...)(...)"; none for anything else: a quantifier or a
// literal between or after them, a group that does not capture or is named
// at the top, or a capturing group nested in another (it would renumber
// the ones after it). Escapes and bracket classes are passed over.
std::optional<std::size_t> top_level_groups(std::string_view text) {
    std::size_t groups = 0;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (depth == 0 && c != '(') return std::nullopt;
        if (c == '\\') {
            ++i;
        } else if (c == '[') {
            // A ']' right after "[" or "[^" belongs to the class.
            ++i;
            if (i < text.size() && text[i] == '^') ++i;
            if (i < text.size() && text[i] == ']') ++i;
            while (i < text.size() && text[i] != ']')
                i += text[i] == '\\' ? 2 : 1;
            if (i >= text.size()) return std::nullopt;
        } else if (c == '(') {
            const bool plain = text.substr(i + 1, 1) != "?";
            if (depth == 0 && !plain) return std::nullopt;
            if (depth > 0 && plain) return std::nullopt;
            if (depth == 0) ++groups;
            ++depth;
        } else if (c == ')') {
            --depth;
        }
    }
    if (depth != 0) return std::nullopt;
    return groups;
}

// How many '/' the text ends with.
std::size_t trailing_slashes(std::string_view text) {
    std::size_t count = 0;
    while (count < text.size() && text[text.size() - 1 - count] == '/')
        ++count;
    return count;
}

// The group number of the capture reference of `length` bytes at `at`.
std::size_t reference_number(std::string_view text, std::size_t at, std::size_t length) {
    std::size_t number = 0;
    for (const char c : text.substr(at, length)) {
        if (is_digit(c)) number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    return number;
}

}  // namespace

std::optional<PrefixPair> regex_to_prefix(std::string_view pattern, std::string_view replacement) {
    pattern = without_anchors(pattern);
    const auto group = pattern.find('(');
    if (group == std::string_view::npos) return std::nullopt;
    const std::string_view literal = pattern.substr(0, group);
    if (literal.find_first_of("$()*+.?[\\]^|") != std::string_view::npos) return std::nullopt;
    const std::string cleaned = without_references(replacement);
    if (cleaned.find_first_of("()\\") != std::string::npos) return std::nullopt;
    return PrefixPair{trim_trailing_slashes(literal), trim_trailing_slashes(cleaned)};
}

std::optional<PrefixPair> rewrite_to_prefix(std::string_view pattern,
                                            std::string_view replacement) {
    const std::string_view groups = without_anchors(pattern);
    const auto group = groups.find('(');
    if (group == std::string_view::npos) return std::nullopt;
    const auto count = top_level_groups(groups.substr(group));
    if (!count) return std::nullopt;
    // The replacement's literal runs up to its first reference; behind it
    // come references to groups 1, 2, ... and nothing else.
    std::size_t at = 0;
    while (at < replacement.size() && reference_length(replacement, at) == 0)
        ++at;
    if (replacement.substr(0, at).find('$') != std::string_view::npos) return std::nullopt;
    // The pair joins its prefixes to the rest at one "/", so the slash
    // before the groups must be on both sides or on neither, and single:
    // "^/a/(.*)" with "/b$1" takes /a/x to /bx, not /b/x, and with "/b//$1"
    // to /b//x.
    const std::size_t slashes = trailing_slashes(groups.substr(0, group));
    if (slashes > 1 || slashes != trailing_slashes(replacement.substr(0, at))) return std::nullopt;
    std::size_t expected = 1;
    while (at < replacement.size()) {
        const auto length = reference_length(replacement, at);
        if (length == 0 || reference_number(replacement, at, length) != expected)
            return std::nullopt;
        at += length;
        ++expected;
    }
    if (expected != *count + 1) return std::nullopt;
    return regex_to_prefix(pattern, replacement);
}

namespace {

std::string_view without_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

// Whether every path under `inner` is under `outer` too, whole segments
// compared ("/core" holds "/core/users" but not "/corex").
bool holds(std::string_view outer, std::string_view inner) {
    return outer.empty() || inner == outer ||
           (inner.starts_with(outer) && inner.size() > outer.size() && inner[outer.size()] == '/');
}

}  // namespace

std::optional<PrefixPair> within_match(std::string_view matched, const PrefixPair& rewrite) {
    const auto route = without_trailing_slashes(matched);
    const auto literal = without_trailing_slashes(rewrite.gateway_prefix);
    if (route == literal) return PrefixPair{std::string(matched), rewrite.upstream_prefix};
    if (holds(route, literal)) return rewrite;
    if (holds(literal, route)) {
        // The groups take the rest of the route's own path too.
        return PrefixPair{std::string(matched),
                          join_path(rewrite.upstream_prefix, matched.substr(literal.size()))};
    }
    return std::nullopt;
}

}  // namespace quorvel::engine::route
