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

}  // namespace

std::optional<PrefixPair> regex_to_prefix(std::string_view pattern, std::string_view replacement) {
    while (!pattern.empty() && pattern.front() == '^')
        pattern.remove_prefix(1);
    while (!pattern.empty() && pattern.back() == '$')
        pattern.remove_suffix(1);
    const auto group = pattern.find('(');
    if (group == std::string_view::npos) return std::nullopt;
    const std::string_view literal = pattern.substr(0, group);
    if (literal.find_first_of("$()*+.?[\\]^|") != std::string_view::npos) return std::nullopt;
    const std::string cleaned = without_references(replacement);
    if (cleaned.find_first_of("()\\") != std::string::npos) return std::nullopt;
    return PrefixPair{trim_trailing_slashes(literal), trim_trailing_slashes(cleaned)};
}

}  // namespace quorvel::engine::route
