#pragma once
// Unsigned decimal numbers as the engine reads them from settings, replies
// and paths: ASCII digits with one optional leading "+", nothing else (no
// spaces, no minus, no empty text).

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::engine::text {

// What a number beyond the 64-bit range reads as.
enum class Overflow {
    refuse,    // no number
    saturate,  // the largest value: "a very long time" stays very long
};

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, Overflow overflow);

}  // namespace quorvel::engine::text
