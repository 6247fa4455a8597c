// The transform node's named operations.

#include <string>
#include <string_view>

#include "chain/expressions.hpp"
#include "codec/base64.hpp"
#include "quorvel/engine/path/selection.hpp"
#include "quorvel/engine/text/unicode_case.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::chain {

std::string transform(std::string_view op, std::string_view value, const schema::TextMap& config) {
    if (op == "trim") return std::string(text::trim(value));
    if (op == "length") return std::to_string(text::char_count(value));
    // A missing `path` setting is handled as an empty path, not as an error.
    if (op == "jsonpath") {
        const auto path = config.find("path");
        return path::select_or_empty(
            value, path == config.end() ? std::string_view{} : std::string_view(path->second));
    }
    if (op == "uppercase") return text::to_upper_full(value);
    if (op == "lowercase") return text::to_lower_full(value);
    if (op == "base64encode") return codec::base64_encode(value);
    if (op == "base64decode") {
        auto decoded = codec::base64_decode_strict(text::trim(value));
        // Both failures answer an empty text, so only valid UTF-8 leaves this branch: "gA=="
        // decodes to the single byte 0x80, which is not UTF-8, and gives nothing.
        if (!decoded || !text::is_valid_utf8(*decoded)) return {};
        return std::move(*decoded);
    }
    // An operation name not matched exactly above passes the value through unchanged.
    return std::string(value);
}

}  // namespace quorvel::engine::chain
