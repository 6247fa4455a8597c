#include <fmt/format.h>

#include "quorvel/schema/record_writer.hpp"

namespace quorvel::schema {
namespace {

void quote(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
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
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\x{:02x}", c);
                } else {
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
                if (out.size() - start > 1000) out.insert(start, "? ");
                out += ": ";
                emit(out, e.value);
            }
            out += '}';
            return;
        }
        case YamlValue::Kind::tagged:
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
