#pragma once
// The characters a JSON string may hold as they are but the YAML reader
// refuses (DEL, the C1 controls, U+FFFE, U+FFFF) or reads as a line break
// that folds (NEL, U+2028, U+2029). Both roads of a JSON description's
// reading turn on them: the plain reader leaves a text holding one to the
// YAML reader, and before that reader they are written as `\u` escapes.

namespace quorvel::engine::spec {

constexpr bool is_json_only_char(char32_t c) {
    return c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFFFE ||
           c == 0xFFFF;
}

}  // namespace quorvel::engine::spec
