#pragma once
// Escaping text for XML, in the spellings the common writers choose. The
// JUnit reporter writes with the two styles below; the redactor runs every
// style over a secret so that it finds the value however a peer or a report
// wrote it.

#include <string>
#include <string_view>

namespace quorvel::engine::xml {

struct EscapeStyle {
    std::string_view quot;  // how `"` is written
    std::string_view apos;  // how `'` is written
    bool escape_gt;         // `>` as `&gt;`, or as it is
    // Tab, line feed and carriage return as character references: a parser
    // normalises them to spaces in an attribute value.
    bool whitespace_as_references;
    // Characters XML cannot carry (controls but tab, LF and CR, U+FFFE,
    // U+FFFF, bytes that are not UTF-8) become U+FFFD, so the document stays
    // well formed; otherwise every byte but the escaped ones is kept.
    bool replace_uncarriable;
};

inline constexpr EscapeStyle kAttributeStyle{"&quot;", "&apos;", true, true, true};
inline constexpr EscapeStyle kTextStyle{"\"", "'", true, false, true};

// `&` and `<` always as entities; the rest as the style says.
std::string escaped(std::string_view text, const EscapeStyle& style);

}  // namespace quorvel::engine::xml
