// The transform node's named operations.

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>
#include <string_view>

#include "chain/base64_text.hpp"
#include "quorvel/engine/chain/expressions.hpp"
#include "quorvel/engine/path_selection.hpp"
#include "quorvel/engine/unicode_text.hpp"

namespace quorvel::engine::chain {
namespace {

std::string change_case(std::string_view value, bool upper) {
    // Root-locale full case mapping: one character may become several.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(value.data(), static_cast<int32_t>(value.size())));
    if (upper) {
        text.toUpper(icu::Locale::getRoot());
    } else {
        text.toLower(icu::Locale::getRoot());
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string transform(std::string_view op, std::string_view value, const schema::TextMap& config) {
    if (op == "trim") return std::string(text::trim(value));
    if (op == "length") return std::to_string(text::char_count(value));
    if (op == "jsonpath") {
        const auto path = config.find("path");
        return path::select_or_empty(
            value, path == config.end() ? std::string_view{} : std::string_view(path->second));
    }
    if (op == "uppercase") return change_case(value, true);
    if (op == "lowercase") return change_case(value, false);
    if (op == "base64encode") return base64_encode(value);
    if (op == "base64decode") {
        auto decoded = base64_decode_strict(text::trim(value));
        if (!decoded || !text::is_valid_utf8(*decoded)) return {};
        return std::move(*decoded);
    }
    return std::string(value);
}

}  // namespace quorvel::engine::chain
