#include "quorvel/engine/text/unicode_text.hpp"

#include <gtest/gtest.h>

namespace quorvel::engine::text {
namespace {

// Ill-formed input: one U+FFFD per maximal subpart of a valid prefix, the
// rule every decoder in the system shares (lossy text, character counts,
// JSON and XML writers).
TEST(UnicodeText, LossyDecodingReplacesMaximalSubparts) {
    const std::string r = "\xEF\xBF\xBD";
    struct Row {
        std::string in, out;
        std::size_t chars;
    };
    const Row rows[] = {
        {"plain é ✓ 𝄞", "plain é ✓ 𝄞", 11},
        {"\xE2\x82"
         "a",
         r + "a", 2},                            // truncated three-byte sequence
        {"\xF0\x90\x80", r, 1},                  // truncated four-byte sequence at the end
        {"\xC0\xAF", r + r, 2},                  // overlong lead byte
        {"\xED\xA0\x80", r + r + r, 3},          // surrogate: the lead's prefix stops at A0
        {"\xF4\x90\x80\x80", r + r + r + r, 4},  // above U+10FFFF
        {"\x80x", r + "x", 2},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(decode_utf8_lossy(row.in), row.out);
        EXPECT_EQ(char_count(row.in), row.chars);
        EXPECT_EQ(is_valid_utf8(row.in), row.in == row.out);
    }
    EXPECT_EQ(first_chars("é✓x", 2), "é✓");
    EXPECT_EQ(trim("\u3000 a b\u00a0\n"), "a b");
}

}  // namespace
}  // namespace quorvel::engine::text
