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

#include "quorvel/engine/text/json_tree.hpp"

namespace quorvel::engine::path {

// The text `path` selects in `body`, or nothing when the scan cannot vouch
// for it (the caller then selects from the parsed document).
std::optional<std::string> scan_member_text(std::string_view body, std::string_view path);

// The same pass building the tree the full reader builds, for a body within
// the pass's subset; nothing for any other (the full reader then reads it).
// The full reader keeps the text of every run of brackets, literals and
// white space until a string or number ends it, so a body of empty
// containers costs it once more its size; this pass keeps nothing.
std::optional<text::JsonTree> scan_json_tree(std::string_view body);

}  // namespace quorvel::engine::path
