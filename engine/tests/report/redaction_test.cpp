#include "quorvel/engine/report/redaction.hpp"

#include <gtest/gtest.h>

#include "quorvel/engine/report/reporter.hpp"

namespace quorvel::engine::report {
namespace {

struct RedactCase {
    const char* label;
    std::vector<std::string> secrets;
    std::string text;
    std::string expected;
};

class RedactTest : public ::testing::TestWithParam<RedactCase> {};

TEST_P(RedactTest, HidesEveryKnownValue) {
    const auto& c = GetParam();
    EXPECT_EQ(redact(c.text, c.secrets), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedactTest,
    ::testing::Values(
        RedactCase{
            "longer_value_first", {"abc", "abcdef"}, "x abcdef y abc", "x <redacted> y <redacted>"},
        RedactCase{"empty_value_changes_nothing", {""}, "some text", "some text"},
        RedactCase{"no_secrets", {}, "token=abc", "token=abc"},
        RedactCase{"every_occurrence",
                   {"s3cr3t"},
                   "s3cr3ts3cr3t and s3cr3t",
                   "<redacted><redacted> and <redacted>"},
        RedactCase{"non_overlapping_left_to_right", {"aa"}, "aaa", "<redacted>a"},
        // A later, shorter value is searched in the text as already changed,
        // including inside earlier replacements.
        RedactCase{
            "inside_earlier_replacement", {"longsecret", "act"}, "longsecret", "<red<redacted>ed>"},
        RedactCase{"equal_length_keep_list_order", {"ab", "bc"}, "abc", "<redacted>c"},
        RedactCase{"multibyte_value", {"pässwörd"}, "pw=pässwörd;", "pw=<redacted>;"},
        // Escaped spellings of a value hold it as surely as the value does.
        RedactCase{"json_escaped",
                   {"Sp3c \"q\" \\b/&=+ <x>"},
                   R"({"token":"Sp3c \"q\" \\b/&=+ <x>"})",
                   R"({"token":"<redacted>"})"},
        // An assertion message quotes a JSON body: escaped twice.
        RedactCase{"json_escaped_twice",
                   {"Sp3c \"q\" \\b"},
                   R"(body: "{\"token\":\"Sp3c \\\"q\\\" \\\\b\"}")",
                   R"(body: "{\"token\":\"<redacted>\"}")"},
        RedactCase{"json_escaped_slash", {"a\"/b"}, R"(["a\"\/b"])", R"(["<redacted>"])"},
        RedactCase{
            "json_unicode_escapes_either_case",
            {"pässwörd😀", "<t&k>"},
            R"(p\u00e4ssw\u00f6rd\ud83d\ude00 p\u00E4ssw\u00F6rd\uD83D\uDE00 \u003ct\u0026k\u003e)",
            "<redacted> <redacted> <redacted>"},
        RedactCase{"json_control_characters",
                   {"line1\nline2\x01"},
                   R"("line1\nline2\u0001")",
                   R"("<redacted>")"},
        RedactCase{"percent_encoded_every_style",
                   {"Sp3c \"q\" \\b/&=+ <x>"},
                   "a=Sp3c+%22q%22+%5Cb%2F%26%3D%2B+%3Cx%3E "
                   "b=Sp3c%20%22q%22%20%5cb%2f%26%3d%2b%20%3cx%3e "
                   "c=Sp3c%20%22q%22%20%5Cb/&=+%20%3Cx%3E",
                   "a=<redacted> b=<redacted> c=<redacted>"},
        RedactCase{"percent_encoded_utf8",
                   {"pässwörd"},
                   "?pw=p%C3%A4ssw%C3%B6rd&pw=p%c3%a4ssw%c3%b6rd",
                   "?pw=<redacted>&pw=<redacted>"},
        RedactCase{"xml_escaped",
                   {"Sp3c \"q\" 'b' & <x>"},
                   "<v a=\"Sp3c &quot;q&quot; &apos;b&apos; &amp; &lt;x&gt;\">"
                   "Sp3c \"q\" 'b' &amp; &lt;x></v> Sp3c &#34;q&#34; &#39;b&#39; &amp; &lt;x&gt;",
                   "<v a=\"<redacted>\"><redacted></v> <redacted>"},
        // A longer value is hidden whole in each spelling before a shorter
        // value inside it is looked for.
        RedactCase{"longest_first_across_spellings",
                   {"ab", "ab c\"d"},
                   R"(ab+c%22d "ab c\"d" ab)",
                   "<redacted> \"<redacted>\" <redacted>"}),
    [](const auto& test) { return std::string(test.param.label); });

// Whatever the JUnit writer makes of a secret, the redactor knows as one of
// its spellings: a report that quotes a peer's XML echo of the value leaks
// nothing, however tricky the value.
TEST(RedactTest, KnowsTheJunitWritersSpellings) {
    const std::string secrets[] = {
        "q\"uo'te",   "a<b>&c;",         "tab\tnl\ncr\r",   "ctl\x01\x1f\x7f",  "pässwörd😀",
        "end]]>more", "bad\xff\xc3utf8", "\xef\xbf\xbe&\"", "&amp;already&lt;", "<![CDATA[x]]>",
    };
    for (const auto& secret : secrets) {
        const Redactor redactor(std::vector<std::string>{secret});
        for (const auto& written : {junit::escape_attribute(secret), junit::escape_text(secret)}) {
            EXPECT_EQ(redactor.redact("<" + written + ">"), "<<redacted>>") << written;
        }
    }
}

std::string ascii(std::size_t n) {
    return std::string(n, 'a');
}

TEST(TruncateTest, TextAtTheLimitIsUnchanged) {
    EXPECT_EQ(truncate_text(ascii(8192), 8192), ascii(8192));
}

TEST(TruncateTest, CutsAtTheLimitAndCountsTheRest) {
    EXPECT_EQ(truncate_text(ascii(8200), 8192), ascii(8192) + "…\n[8 more bytes truncated]");
}

TEST(TruncateTest, NeverSplitsACharacter) {
    // A two-byte character in bytes 8191 and 8192: the cut moves back to 8191.
    const std::string text = ascii(8191) + "é" + ascii(7);
    ASSERT_EQ(text.size(), 8200u);
    EXPECT_EQ(truncate_text(text, 8192), ascii(8191) + "…\n[9 more bytes truncated]");
}

TEST(TruncateTest, FirstCharacterLongerThanTheLimitCutsEverything) {
    EXPECT_EQ(truncate_text("€uro", 2), "…\n[6 more bytes truncated]");
}

TEST(RedactAndTruncateTest, CountsTheRedactedText) {
    // 20 secret bytes become 10 ("<redacted>"), so 8202 bytes shrink to 8192.
    const std::string secret(20, 'S');
    EXPECT_EQ(redact_and_truncate(ascii(8182) + secret, {{secret}}, 8192),
              ascii(8182) + "<redacted>");
    EXPECT_EQ(redact_and_truncate(ascii(8190) + secret, {{secret}}, 8192),
              ascii(8190) + "<r…\n[8 more bytes truncated]");
}

TEST(RedactorTest, ReusableAcrossTexts) {
    const std::vector<std::string> secrets{"tok", "token-123"};
    const Redactor redactor(secrets);
    EXPECT_EQ(redactor.redact("Bearer token-123"), "Bearer <redacted>");
    EXPECT_EQ(redactor.redact("tok tok"), "<redacted> <redacted>");
    EXPECT_TRUE(Redactor(std::vector<std::string>{""}).empty());
}

}  // namespace
}  // namespace quorvel::engine::report
