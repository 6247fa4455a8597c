/*
 * Writes a value tree as flow-style YAML, with brackets and braces instead of indentation. One
 * string is passed down the recursion and appended to, and the closing newline is added once,
 * after the root value. Text values are double-quoted, so a string such as true or 12 reads back
 * as text and not as a boolean or number. Line breaks inside them become escapes.
 */
#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "quorvel/schema/yaml/record_writer.hpp"

namespace quorvel::schema {
namespace {

// The escape for a character a YAML reader would not take back as it is:
// NEL, LS and PS are line breaks there (folded to a space inside quotes),
// and the other C1 controls, the byte order mark and U+FFFE/U+FFFF are not
// printable. `p` points at a UTF-8 lead byte; `n` is the bytes left.
// Returns the escape and the sequence's length, or an empty escape.
std::pair<std::string_view, std::size_t> unprintable_escape(const unsigned char* p, std::size_t n) {
    static constexpr std::string_view kC1[] = {
        "\\x80", "\\x81", "\\x82", "\\x83", "\\x84", "\\N",   "\\x86", "\\x87",
        "\\x88", "\\x89", "\\x8a", "\\x8b", "\\x8c", "\\x8d", "\\x8e", "\\x8f",
        "\\x90", "\\x91", "\\x92", "\\x93", "\\x94", "\\x95", "\\x96", "\\x97",
        "\\x98", "\\x99", "\\x9a", "\\x9b", "\\x9c", "\\x9d", "\\x9e", "\\x9f"};
    // The second byte less 0x80 is the table index: C2 85 gives index 5, which is \N. The length
    // test comes first so that a sequence cut off at the end is not read past.
    if (n >= 2 && p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) return {kC1[p[1] - 0x80], 2};
    if (n >= 3 && p[0] == 0xE2 && p[1] == 0x80 && p[2] == 0xA8) return {"\\L", 3};
    if (n >= 3 && p[0] == 0xE2 && p[1] == 0x80 && p[2] == 0xA9) return {"\\P", 3};
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return {"\\uFEFF", 3};
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] == 0xBE) return {"\\uFFFE", 3};
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] == 0xBF) return {"\\uFFFF", 3};
    return {{}, 0};
}

void quote(std::string& out, const std::string& s) {
    out += '"';
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = bytes[i];
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                // Two hex digits are needed, as YAML's \x escape takes exactly two: byte 0x1b
                // becomes \x1b, and 0x01 becomes \x01.
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\x{:02x}", c);
                } else if (auto [escape, length] = unprintable_escape(bytes + i, s.size() - i);
                           length != 0) {
                    out += escape;
                    // The loop's own increment takes the last byte. For a three-byte sequence at
                    // 4, i becomes 6 here and 7 on the next round.
                    i += length - 1;
                } else {
                    // Other UTF-8 sequences pass through here byte by byte. Their continuation
                    // bytes cannot match an escape, since those start with a lead byte.
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void emit(std::string& out, const YamlValue& v) {
    switch (v.kind()) {
        case YamlValue::Kind::null:
            out += "null";
            return;
        case YamlValue::Kind::boolean:
            out += v.as_bool() ? "true" : "false";
            return;
        case YamlValue::Kind::unsigned_integer:
            out += std::to_string(v.as_unsigned());
            return;
        case YamlValue::Kind::negative_integer:
            out += std::to_string(v.as_negative());
            return;
        case YamlValue::Kind::floating: {
            std::string f = format_float(v.as_float());
            // YAML spells these values with a leading dot; a bare inf or NaN would be read back as
            // a string.
            out += f == "inf" ? ".inf" : f == "-inf" ? "-.inf" : f == "NaN" ? ".nan" : f;
            return;
        }
        case YamlValue::Kind::text:
            quote(out, v.str());
            return;
        case YamlValue::Kind::sequence: {
            out += '[';
            bool first = true;
            for (const YamlValue& x : v.items()) {
                if (!first) out += ", ";
                first = false;
                emit(out, x);
            }
            out += ']';
            return;
        }
        case YamlValue::Kind::mapping: {
            out += '{';
            bool first = true;
            for (const YamlEntry& e : v.entries()) {
                if (!first) out += ", ";
                first = false;
                // An implicit key may not exceed 1024 characters; longer ones
                // are written as explicit keys.
                std::size_t start = out.size();
                emit(out, e.key);
                // The key's length is known only once it is written, so the marker is inserted in
                // front of it afterwards. Bytes are counted, quotes and escapes included, which is
                // never less than the characters. A key of 998 plain ASCII letters takes 1000
                // bytes and stays implicit; one of 999 gets the marker.
                if (out.size() - start > 1000) out.insert(start, "? ");
                out += ": ";
                emit(out, e.value);
            }
            out += '}';
            return;
        }
        case YamlValue::Kind::tagged:
            // For this kind str() is the tag, written without quotes or escapes. The space keeps
            // it apart from the value, as in !a [1, 2].
            out += v.str();
            out += ' ';
            emit(out, v.tagged_value());
            return;
    }
}

}  // namespace

std::string emit_yaml(const YamlValue& value) {
    std::string out;
    emit(out, value);
    out += '\n';
    return out;
}

}  // namespace quorvel::schema
