#pragma once
// The inline utility placeholders ({{$uuid}}, {{$randomInt 1 6}},
// {{$randomString 8}}, {{$timestamp iso}}) that every substitution expands
// last; their values come from dynamic/utility_values.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"

namespace quorvel::engine {

// Replaces every known utility placeholder in the text; unknown names and
// unclosed placeholders stay as written. Each occurrence gets a fresh value.
// Fails only with EngineError::Body: on an over-long randomString, and when
// the result would pass the ceiling (checked before each value is made); a
// text already longer than the ceiling may keep its size but not grow.
[[nodiscard]] std::expected<std::string, EngineError> expand_inline(
    std::string_view text, SubstitutionCeiling ceiling = {});

}  // namespace quorvel::engine
