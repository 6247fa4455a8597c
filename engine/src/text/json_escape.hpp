#pragma once
// Escaping text for a JSON string, in the spellings the common writers
// choose. The engine's JSON writers (the compact and pretty text, the JSON
// reporter) write with the plain style; the redactor runs every style over a
// secret so that it finds the value however a server or a report wrote it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::engine::text {

struct EscapeStyle {
    bool escape_slash;      // `/` as `\/`
    bool escape_non_ascii;  // characters past ASCII as \u escapes (pairs past U+FFFF)
    bool escape_html;       // `<`, `>` and `&` as \u escapes
    bool upper_hex;         // the digits of \u escapes in upper case
};

// The character a JSON one-letter escape stands for, given the letter after
// the backslash; nothing for any other letter (`u` included, whose four
// digits its reader decodes).
constexpr std::optional<char> json_escaped_character(char letter) {
    constexpr std::string_view kLetters = "\"\\/bfnrt";
    constexpr std::string_view kCharacters = "\"\\/\b\f\n\r\t";
    const std::size_t found = kLetters.find(letter);
    if (found == std::string_view::npos) return std::nullopt;
    return kCharacters[found];
}

// Only what JSON requires: `"`, `\`, the named controls and the other
// controls as \u00xx, lower-case digits.
inline constexpr EscapeStyle kPlainStyle{false, false, false, false};

// What becomes of bytes that are not UTF-8: kept as they are, the whole text
// refused, or each ill-formed sequence written as U+FFFD (spelled as the style
// spells other characters).
enum class InvalidUtf8 { keep, refuse, replace };

// Whether the text is ASCII that the plain style writes exactly as it is
// (printable ASCII and DEL, but the quote and the backslash): a writer may
// then copy it without escaping it.
bool plain_style_writes_as_is(std::string_view text);

// Appends the text escaped, without the quotes. With `refuse`, a text that
// is not UTF-8 appends nothing and the answer is false.
bool append_escaped(std::string& out, std::string_view text, const EscapeStyle& style,
                    InvalidUtf8 invalid);

// The size of what append_escaped would append, without writing it; none
// where it would refuse.
std::optional<std::size_t> escaped_size(std::string_view text, const EscapeStyle& style,
                                        InvalidUtf8 invalid);

}  // namespace quorvel::engine::text
