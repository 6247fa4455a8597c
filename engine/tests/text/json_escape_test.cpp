// JSON string escaping in each writer's style, and bytes that are not UTF-8
// kept, refused or replaced.

#include "text/json_escape.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::engine::text {
namespace {

TEST(JsonEscape, EachStyleSpellsWhatItChoosesAndNothingElse) {
    constexpr EscapeStyle kSlash{true, false, false, false};
    constexpr EscapeStyle kNonAscii{false, true, false, false};
    constexpr EscapeStyle kNonAsciiUpper{false, true, false, true};
    constexpr EscapeStyle kHtmlUpper{false, false, true, true};
    struct Case {
        EscapeStyle style;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases{
        {kPlainStyle, "plain text", "plain text"},
        {kPlainStyle, "q\"b\\s/", "q\\\"b\\\\s/"},
        {kPlainStyle, std::string("\x01\b\f\n\r\t\x1f", 7), "\\u0001\\b\\f\\n\\r\\t\\u001f"},
        {kPlainStyle, "<a&b>", "<a&b>"},
        {kPlainStyle, "é😀", "é😀"},
        {kSlash, "a/b/", "a\\/b\\/"},
        {kNonAscii, "é😀x", "\\u00e9\\ud83d\\ude00x"},
        {kNonAsciiUpper, "é😀\x1b", "\\u00E9\\uD83D\\uDE00\\u001B"},
        {kHtmlUpper, "<a&b>\x1b", "\\u003Ca\\u0026b\\u003E\\u001B"},
        // Bytes that are not UTF-8 stay as they are, escaped style or not.
        {kPlainStyle,
         "a\xff"
         "b",
         "a\xff"
         "b"},
        {kNonAscii, "\xc3(é", "\xc3(\\u00e9"},
    };
    for (const auto& c : cases) {
        std::string out = "[";
        EXPECT_TRUE(append_escaped(out, c.text, c.style, InvalidUtf8::keep));
        EXPECT_EQ(out, "[" + c.expected) << c.text;
    }
}

TEST(JsonEscape, RefusingInvalidUtf8LeavesTheOutputAsItWas) {
    std::string out = "kept";
    EXPECT_FALSE(append_escaped(out, "ok \"then\" \xe2\x82", kPlainStyle, InvalidUtf8::refuse));
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(append_escaped(out, " \xe2\x82\xac", kPlainStyle, InvalidUtf8::refuse));
    EXPECT_EQ(out, "kept \xe2\x82\xac");
}

TEST(JsonEscape, ReplacingWritesEachIllFormedSequenceAsOneReplacementCharacter) {
    std::string out;
    EXPECT_TRUE(
        append_escaped(out, "a\xff\"\xe2\x82z\xe2\x82\xac", kPlainStyle, InvalidUtf8::replace));
    EXPECT_EQ(out, "a\xEF\xBF\xBD\\\"\xEF\xBF\xBDz\xe2\x82\xac");
    out.clear();
    EXPECT_TRUE(
        append_escaped(out, "\xff\xe2\x82\xac", {false, true, false, false}, InvalidUtf8::replace));
    EXPECT_EQ(out, "\\ufffd\\u20ac");  // escaped as the style escapes it
}

// The size is what the escaper appends, in every style and for every way with
// bytes that are not UTF-8; none where it refuses.
TEST(JsonEscape, EscapedSizeIsTheSizeAppended) {
    const std::vector<std::string> texts{"",
                                         "plain",
                                         "q\"b\\s/<&>",
                                         "\x01\x1f\n",
                                         "\xe2\x82\xac\xf0\x9f\x98\x80",
                                         "a\xff"
                                         "b\xe2\x82"};
    for (const EscapeStyle style : {kPlainStyle, EscapeStyle{true, true, true, true}}) {
        for (const InvalidUtf8 invalid :
             {InvalidUtf8::keep, InvalidUtf8::refuse, InvalidUtf8::replace}) {
            for (const auto& text : texts) {
                std::string out;
                const bool written = append_escaped(out, text, style, invalid);
                const auto size = escaped_size(text, style, invalid);
                EXPECT_EQ(size, written ? std::optional(out.size()) : std::nullopt) << text;
            }
        }
    }
}

// For ASCII the answer agrees with what the plain style writes; past ASCII
// it is no, leaving UTF-8 checks and their replacements to the escaper.
TEST(JsonEscape, PlainStyleWritesAsIsExactlyTheTextsItLeavesUnchanged) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        const std::string text = std::string("a/<&") + static_cast<char>(byte) + "z";
        std::string out;
        (void)append_escaped(out, text, kPlainStyle, InvalidUtf8::keep);
        EXPECT_EQ(plain_style_writes_as_is(text), byte < 0x80 && out == text) << byte;
    }
    EXPECT_TRUE(plain_style_writes_as_is(""));
    EXPECT_FALSE(plain_style_writes_as_is("â¬"));  // valid UTF-8, still not ASCII
}

}  // namespace
}  // namespace quorvel::engine::text
