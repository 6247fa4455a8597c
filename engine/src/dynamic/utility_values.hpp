#pragma once
// Generated values: those of the inline utility placeholders ({{$uuid}},
// {{$randomInt 1 6}}, {{$randomString 8}}, {{$timestamp iso}}; their
// reading is placeholder/inline_utilities) and the generator node's
// utilities.
//
// Random values are drawn uniformly from OpenSSL's RAND_bytes (see
// random_source.hpp); they are unpredictable, not merely fast.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/engine/base/engine_error.hpp"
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
[[nodiscard]] std::expected<std::string, EngineError> eval_utility(
    UtilityFn fn, const std::map<std::string, std::string>& args, std::int64_t index);

// The {{$randomInt}} value: a whole number drawn uniformly from the closed
// range between min and max (either order; 0 and 2147483647 where absent or
// not a 64-bit whole number).
std::string random_int_text(std::optional<std::string_view> min_text,
                            std::optional<std::string_view> max_text);

// The length a {{$randomString}} asks for (16 where absent or not a number).
std::uint64_t random_string_length(std::optional<std::string_view> length_text);

// A {{$randomString}} value; fails with EngineError::Body, naming the
// placeholder as `shown_as`, past kMaxRandomStringLength characters.
[[nodiscard]] std::expected<std::string, EngineError> random_string_text(
    std::optional<std::string_view> length_text, std::string_view shown_as);

// A random version-4 UUID, lower-case 8-4-4-4-12 form.
std::string uuid_v4();

// The current time: Unix seconds, or YYYY-MM-DDTHH:MM:SSZ (UTC) when iso.
std::string timestamp_text(bool iso);

// The ISO form of a count of seconds since the epoch (0 and up).
std::string iso_timestamp(std::uint64_t seconds);

// n characters drawn uniformly from A-Z, a-z and 0-9. The caller bounds n.
std::string random_alnum(std::uint64_t n);

}  // namespace quorvel::engine::dynamic
