#include "quorvel/schema/text/utf8.hpp"

#include <gtest/gtest.h>

namespace quorvel::schema::text {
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

// Each length's first and last scalar value, encoded and read back.
TEST(Utf8, EncodingReadsBackAtEveryLengthBoundary) {
    struct Case {
        char32_t value;
        std::size_t length;
    };
    const Case cases[] = {{U'\0', 1},  {0x7F, 1},   {0x80, 2},   {0x7FF, 2},   {0x800, 3},
                          {0xD7FF, 3}, {0xE000, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4}};
    for (const Case& c : cases) {
        std::string out = "x";
        append_utf8(out, c.value);
        ASSERT_EQ(out.size(), 1 + c.length) << std::hex << static_cast<unsigned>(c.value);
        const DecodedChar d = decode_at(out, 1);
        EXPECT_TRUE(d.valid);
        EXPECT_EQ(d.value, c.value);
        EXPECT_EQ(d.length, c.length);
        EXPECT_TRUE(is_valid_utf8(out));
    }
}

}  // namespace
}  // namespace quorvel::schema::text
