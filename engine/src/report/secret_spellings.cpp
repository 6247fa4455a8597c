#include "report/secret_spellings.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "quorvel/engine/text/unicode_text.hpp"
#include "text/json_escape.hpp"
#include "xml/xml_escape.hpp"

namespace quorvel::engine::report {
namespace {

enum class HexCase { upper, lower };
constexpr HexCase kHexCases[] = {HexCase::upper, HexCase::lower};

bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void append_hex(std::string& out, unsigned value, int digits, HexCase hex) {
    out += hex == HexCase::upper ? fmt::format("{:0{}X}", value, digits)
                                 : fmt::format("{:0{}x}", value, digits);
}

// ---- percent-encoding ----------------------------------------------------

// What each family of encoders leaves as it is besides letters and digits.
constexpr std::string_view kPercentKept[] = {
    "-._~",                  // RFC 3986 unreserved: curl and most URL libraries
    "*-._",                  // HTML forms, and this program's own query encoding
    "-_.!~*'()",             // encodeURIComponent
    "-_.!~*'();/?:@&=+$,#",  // encodeURI
};

std::string percent_encoded(std::string_view value, std::string_view kept, bool space_as_plus,
                            HexCase hex) {
    std::string out;
    for (const unsigned char c : value) {
        if (is_ascii_alnum(c) || kept.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else if (c == ' ' && space_as_plus) {
            out += '+';
        } else {
            out += '%';
            append_hex(out, c, 2, hex);
        }
    }
    return out;
}

// ---- JSON ----------------------------------------------------------------

std::string json_escaped(std::string_view value, const text::EscapeStyle& style) {
    std::string out;
    text::append_escaped(out, value, style, text::InvalidUtf8::keep);
    return out;
}

// ---- XML -----------------------------------------------------------------

// The common writers' spellings, quotes as they are, as named entities or as
// numeric references; then this program's own JUnit writer's, which differ
// from the first two only for white space and characters XML cannot carry.
constexpr xml::EscapeStyle kXmlStyles[] = {
    {"&quot;", "&apos;", true, false, false},
    {"&quot;", "&#39;", true, false, false},
    {"&quot;", "&#x27;", true, false, false},
    {"&#34;", "&#39;", true, false, false},
    {"&quot;", "'", true, false, false},
    {"\"", "'", true, false, false},
    {"\"", "'", false, false, false},
    xml::kAttributeStyle,
    xml::kTextStyle,
};

}  // namespace

std::vector<std::string> secret_spellings(std::string_view value) {
    std::vector<std::string> out{std::string(value)};
    const auto add = [&out](std::string spelling) {
        if (std::find(out.begin(), out.end(), spelling) == out.end())
            out.push_back(std::move(spelling));
    };
    std::vector<std::string> json;
    for (const HexCase hex : kHexCases) {
        for (const bool slash : {false, true}) {
            for (const bool non_ascii : {false, true}) {
                for (const bool html : {false, true})
                    json.push_back(
                        json_escaped(value, {slash, non_ascii, html, hex == HexCase::upper}));
            }
        }
    }
    for (const auto& spelling : json) {
        add(spelling);
        // A JSON body quoted in a message (an assertion's "body: \"...\"") is
        // escaped once more.
        add(json_escaped(spelling, text::kPlainStyle));
    }
    for (const HexCase hex : kHexCases) {
        for (const std::string_view kept : kPercentKept) {
            for (const bool plus : {false, true})
                add(percent_encoded(value, kept, plus, hex));
        }
    }
    for (const xml::EscapeStyle& style : kXmlStyles)
        add(xml::escaped(value, style));
    return out;
}

}  // namespace quorvel::engine::report
