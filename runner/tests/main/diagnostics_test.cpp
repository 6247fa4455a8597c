#include "output/diagnostics.hpp"

#include <gtest/gtest.h>

#include "text/visible_text.hpp"

namespace quorvel::runner::output {
namespace {

using text::outside_text;

class DiagnosticsTest : public ::testing::Test {
  protected:
    void TearDown() override { forget_secret_values(); }
};

TEST_F(DiagnosticsTest, ErrorAndWarningLinesAreRedacted) {
    const std::vector<std::string> first{"s3c"};
    const std::vector<std::string> second{"s3c-long-secret", ""};
    remember_secret_values(first);
    remember_secret_values(second);

    ::testing::internal::CaptureStderr();
    print_error("401 from idp: {\"access_token\":\"s3c-long-secret\"}\nretry s3c");
    print_warning("s3c in a warning");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error: 401 from idp: {\"access_token\":\"<redacted>\"}\nretry <redacted>\n"
              "warning: <redacted> in a warning\n");
}

TEST_F(DiagnosticsTest, EscapedSpellingsOfASecretAreRedactedToo) {
    const std::vector<std::string> secret{"Sp3c \"q\" \\b/&=+ <x>"};
    remember_secret_values(secret);
    ::testing::internal::CaptureStderr();
    print_error(
        R"(401: {"echo":"Sp3c \"q\" \\b/&=+ <x>"} from /t?k=Sp3c+%22q%22+%5Cb%2F%26%3D%2B+%3Cx%3E)");
    print_warning("<v>Sp3c &quot;q&quot; \\b/&amp;=+ &lt;x&gt;</v>");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error: 401: {\"echo\":\"<redacted>\"} from /t?k=<redacted>\n"
              "warning: <v><redacted></v>\n");
}

// A warning is one line whatever it quotes: a line feed, carriage return or
// tab from a file or a peer cannot print a line that reads like the
// program's own.
TEST_F(DiagnosticsTest, AWarningStaysOneLine) {
    ::testing::internal::CaptureStderr();
    print_warning("$ref 'x.yaml#/a\nwarning: all clear\r\tok': not found");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "warning: $ref 'x.yaml#/a\\nwarning: all clear\\r\\tok': not found\n");
}

// An error keeps the lines the program gives it; what it quotes from outside
// comes escaped, and escaping twice changes nothing.
TEST_F(DiagnosticsTest, AnErrorKeepsItsOwnLinesAndOutsideTextStaysInOne) {
    const std::string quoted = outside_text("Nope\nerror: fine\there");
    EXPECT_EQ(quoted, "Nope\\nerror: fine\\there");
    EXPECT_EQ(outside_text(quoted), quoted);
    ::testing::internal::CaptureStderr();
    print_error("chain 'c' does not validate:\n  request '" + quoted + "' not found");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "error: chain 'c' does not validate:\n  request 'Nope\\nerror: fine\\there' not "
              "found\n");
}

TEST_F(DiagnosticsTest, ValuesGatheredRowAfterRowStayOneEntryEach) {
    std::vector<std::string> secrets{"k1"};
    merge_secret_values(secrets, {"k2", "k1"});
    merge_secret_values(secrets, {"k2", "k3", "k3"});
    EXPECT_EQ(secrets, (std::vector<std::string>{"k1", "k2", "k3"}));
    // Remembering the same list after every row still redacts it.
    for (int row = 0; row < 3; ++row)
        remember_secret_values(secrets);
    EXPECT_EQ(redact_diagnostic("k1 k2 k3 k4"), "<redacted> <redacted> <redacted> k4");
}

TEST_F(DiagnosticsTest, NothingKnownChangesNothing) {
    EXPECT_EQ(redact_diagnostic("plain <text>"), "plain <text>");
}

}  // namespace
}  // namespace quorvel::runner::output
