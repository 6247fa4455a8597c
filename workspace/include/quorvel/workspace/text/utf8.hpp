#pragma once
// The workspace's text about text: what an I/O error says of a file that
// must be UTF-8 and is not. The UTF-8 helpers themselves are the schema
// layer's (quorvel/schema/text/utf8.hpp), named by the engine among its
// own (quorvel/engine/text/unicode_text.hpp).

#include <string_view>

namespace quorvel::workspace::text {

// The I/O error text used when a file that must be text is not valid UTF-8.
inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";

}  // namespace quorvel::workspace::text
