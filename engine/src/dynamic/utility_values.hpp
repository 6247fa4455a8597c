#pragma once
// Generated values: the inline utility placeholders ({{$uuid}},
// {{$randomInt 1 6}}, {{$randomString 8}}, {{$timestamp iso}}) that every
// substitution expands last, and the generator node's utilities.
//
// Random values are drawn uniformly from OpenSSL's RAND_bytes (see
// random_source.hpp); they are unpredictable, not merely fast.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "quorvel/engine/core/engine_error.hpp"
#include "quorvel/engine/core/substitution.hpp"
#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::dynamic {

// The generator node's functions: the file format's own enumeration.
using UtilityFn = schema::UtilityFn;

// The longest random string generated, in characters. Longer requests are
// refused rather than letting a short template allocate without bound.
inline constexpr std::uint64_t kMaxRandomStringLength = 1024 * 1024;

// The value of a generator node: `fn` with its named arguments (min, max,
// length, format, start, step, values) at the given iteration index. Bad or
// missing arguments take their defaults. Fails only with EngineError::Body
// when randomString asks for more than kMaxRandomStringLength characters.
std::expected<std::string, EngineError> eval_utility(UtilityFn fn,
                                                     const std::map<std::string, std::string>& args,
                                                     std::int64_t index);

// Replaces every known utility placeholder in the text; unknown names and
// unclosed placeholders stay as written. Each occurrence gets a fresh value.
// Fails only with EngineError::Body: on an over-long randomString, and when
// the result would pass the ceiling (checked before each value is made); a
// text already longer than the ceiling may keep its size but not grow.
std::expected<std::string, EngineError> expand_inline(std::string_view text,
                                                      SubstitutionCeiling ceiling = {});

// A random version-4 UUID, lower-case 8-4-4-4-12 form.
std::string uuid_v4();

// The current time: Unix seconds, or YYYY-MM-DDTHH:MM:SSZ (UTC) when iso.
std::string timestamp_text(bool iso);

// The ISO form of a count of seconds since the epoch (0 and up).
std::string iso_timestamp(std::uint64_t seconds);

// n characters drawn uniformly from A-Z, a-z and 0-9. The caller bounds n.
std::string random_alnum(std::uint64_t n);

}  // namespace quorvel::engine::dynamic
