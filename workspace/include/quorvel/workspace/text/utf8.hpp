#pragma once
// The workspace's text about text: what an I/O error says of a file that
// must be UTF-8 and is not. The UTF-8 helpers themselves are the schema
// layer's (quorvel/schema/text/utf8.hpp), named by the engine among its
// own (quorvel/engine/text/unicode_text.hpp).

#include <string_view>

#include "quorvel/engine/text/file_bytes.hpp"

namespace quorvel::workspace::text {

// The I/O error text used when a file that must be text is not valid UTF-8:
// the one engine::text::read_text_file gives.
inline constexpr std::string_view kInvalidUtf8Text = engine::text::kInvalidUtf8Text;

}  // namespace quorvel::workspace::text
