/*
 * Checks that control characters turn into visible escapes while ordinary text, accented letters
 * included, passes unchanged. Each sample runs through both layouts: the kept one leaves tabs and
 * newlines alone, the escaped one rewrites them too.
 */
#include "text/visible_text.hpp"

#include <gtest/gtest.h>

namespace quorvel::runner::text {
namespace {

TEST(VisibleTextTest, ControlsBecomeVisibleEscapesInBothLayouts) {
    struct Case {
        std::string_view text, kept, escaped;
    };
    // The explicit length 4 keeps the NUL inside the view, where a plain literal would end before
    // it.
    const Case cases[] = {
        {"plain é ü", "plain é ü", "plain é ü"},
        {"a\tb\nc", "a\tb\nc", "a\\tb\\nc"},
        {"cr\r\n", "cr\\x0d\n", "cr\\r\\n"},
        {"\x1b[31mred\x07", "\\x1b[31mred\\x07", "\\x1b[31mred\\x07"},
        {std::string_view("nul\0", 4), "nul\\x00", "nul\\x00"},
        {"del\x7f", "del\\x7f", "del\\x7f"},
        // C1 controls as UTF-8; a no-break space (U+00A0) and a cut-off lead byte stay.
        {"\xc2\x80\xc2\x9b\xc2\xa0\xc2", "\\u{80}\\u{9b}\xc2\xa0\xc2",
         "\\u{80}\\u{9b}\xc2\xa0\xc2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(visible_text(c.text, Layout::kept), c.kept);
        EXPECT_EQ(visible_text(c.text, Layout::escaped), c.escaped);
    }
}

}  // namespace
}  // namespace quorvel::runner::text
