#pragma once
// A shortcut for the commonest body check, `$.name` of a JSON object: one
// pass over the text that validates it and finds the member, without
// building the document. It answers only where its answer is certainly the
// one the full selection gives (plain ASCII text, the member once at the top
// level, a boolean or a string without escapes); everywhere else it declines
// and the body is parsed as usual.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::engine::path {

// The text `path` selects in `body`, or nothing when the scan cannot vouch
// for it (the caller then selects from the parsed document).
std::optional<std::string> scan_member_text(const std::string& body, std::string_view path);

}  // namespace quorvel::engine::path
