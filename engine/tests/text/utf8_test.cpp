/*
 * Checks trim and first_chars on raw UTF-8 bytes, where white space and characters may take
 * several bytes each.
 */
#include <gtest/gtest.h>

#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::text {
namespace {

TEST(Utf8, TrimsUnicodeWhiteSpaceAndCountsCharacters) {
    EXPECT_EQ(trim(" \t\r\n x y \n"), "x y");
    EXPECT_EQ(trim("\xC2\xA0\xE3\x80\x80wide\xE2\x80\x89"),
              "wide");                        // NBSP, U+3000, U+2009
    EXPECT_EQ(trim("\xC3\xA9"), "\xC3\xA9");  // é is no white space
    EXPECT_EQ(trim("  \n "), "");
    // Six bytes hold three characters here, so a limit of 2 keeps four bytes; counting bytes would
    // cut after the first é.
    EXPECT_EQ(first_chars("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(first_chars("ab", 5), "ab");
    EXPECT_EQ(first_chars("\xF0\x9F\x98\x80z", 1), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace quorvel::engine::text
