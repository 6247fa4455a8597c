#pragma once
// The placeholder grammar, which every reader of placeholders uses. A
// variable placeholder is "{{", optional white space (Unicode white space), a
// name, optional white space and "}}"; a name is an ASCII letter or "_"
// followed by ASCII letters, digits, "_", "." or "-". A utility placeholder
// opens with "{{$" instead; the utility names themselves are those the
// dynamic values know ({{$uuid}}, {{$randomInt 1 6}}, ...).

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvel::engine {

inline constexpr std::string_view kPlaceholderOpen = "{{";
inline constexpr std::string_view kPlaceholderClose = "}}";
inline constexpr std::string_view kUtilityOpen = "{{$";

constexpr bool is_placeholder_name_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

constexpr bool is_placeholder_name_char(char c) {
    return is_placeholder_name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Whether the whole text is a placeholder name.
bool is_placeholder_name(std::string_view name);

// The index of the first character at or after `at` that is no white space.
std::size_t skip_placeholder_space(std::string_view text, std::size_t at);

// The name after the "{{" at `open`, past white space (a view into `text`);
// none when no name follows.
std::optional<std::string_view> name_after_open(std::string_view text, std::size_t open);

struct PlaceholderMatch {
    std::string_view name;  // a view into the text searched
    std::size_t end = 0;    // just past the closing "}}"
};

// The first whole variable placeholder starting at or after `from`.
std::optional<PlaceholderMatch> find_placeholder(std::string_view text, std::size_t from = 0);

}  // namespace quorvel::engine
