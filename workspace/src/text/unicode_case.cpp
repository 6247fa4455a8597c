/*
 * Lowercases text by a plain byte loop when it is all ASCII, and through ICU's full case mapping
 * otherwise.
 */
#include "quorvel/workspace/text/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "quorvel/workspace/text/utf8.hpp"

namespace quorvel::workspace::text {

std::string to_lower_full(std::string_view text) {
    // ASCII needs no trip through ICU, and record names are nearly always ASCII.
    bool ascii = true;
    // Unsigned matters: where char is signed, bytes from 0x80 up would be negative and pass as
    // ASCII.
    for (unsigned char c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    const std::string valid = decode_utf8_lossy(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(valid);
    // The root locale makes "I" become "i" whatever the user's language.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace quorvel::workspace::text
