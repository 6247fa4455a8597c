#include <gtest/gtest.h>

#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::text {
namespace {

constexpr std::string_view kFffd = "\xEF\xBF\xBD";

TEST(Utf8, ValidationRejectsIllFormedSequences) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("plain ascii"));
    EXPECT_TRUE(
        is_valid_utf8("stra\xC3\x9F"
                      "e \xE2\x82\xAC \xF0\x9F\x98\x80"));
    EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));   // U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong "/"
    EXPECT_FALSE(is_valid_utf8("\xE0\x80\xAF"));      // overlong, three bytes
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate U+D800
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("abc\xE2\x82"));       // cut short at the end
    EXPECT_FALSE(is_valid_utf8("\x80"));
    EXPECT_FALSE(is_valid_utf8("\xFF"));
}

// Long ASCII runs are validated in blocks: a sequence placed at any offset
// inside them, at any alignment and right at the end, must still be judged.
TEST(Utf8, ValidationSeesSequencesAtEveryOffsetOfLongText) {
    struct Case {
        std::string_view sequence;
        bool valid;
    };
    const Case cases[] = {
        {"\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"\x80", false},
        {"\xFF", false},
        {"\xE2\x82", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
    };
    for (const Case& c : cases) {
        for (std::size_t at = 0; at <= 17; ++at) {
            for (std::size_t tail : {std::size_t{0}, std::size_t{1}, std::size_t{9}}) {
                const std::string text =
                    std::string(at, 'a') + std::string(c.sequence) + std::string(tail, 'b');
                EXPECT_EQ(is_valid_utf8(text), c.valid)
                    << "sequence of " << c.sequence.size() << " bytes at " << at << ", " << tail
                    << " after";
            }
        }
    }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
    struct Case {
        std::string_view bytes;
        std::string expected;
    };
    const std::string r(kFffd);
    const Case cases[] = {
        {"ok \xC3\xA9", "ok \xC3\xA9"},
        {"a\x80"
         "b",
         "a" + r + "b"},
        // A truncated three-byte sequence is one subpart, so one replacement.
        {"\xE2\x82"
         "x",
         r + "x"},
        // Overlong and surrogate lead bytes: each byte is its own subpart.
        {"\xC0\xAF", r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xF0\x9F\x98", r},
        {"\xF0\x9F\x98\xF0\x9F\x98\x80", r + "\xF0\x9F\x98\x80"},
        {"\xFF\xFE", r + r},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected) << c.bytes;
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAndCountsCharacters) {
    EXPECT_EQ(trim(" \t\r\n x y \n"), "x y");
    EXPECT_EQ(trim("\xC2\xA0\xE3\x80\x80wide\xE2\x80\x89"),
              "wide");                        // NBSP, U+3000, U+2009
    EXPECT_EQ(trim("\xC3\xA9"), "\xC3\xA9");  // é is no white space
    EXPECT_EQ(trim("  \n "), "");
    EXPECT_EQ(first_chars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(first_chars("ab", 5), "ab");
    EXPECT_EQ(first_chars("\xF0\x9F\x98\x80z", 1), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace quorvel::engine::text
