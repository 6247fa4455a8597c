#pragma once
// The wall clock as the auth code reads it: JWT times (`iat`, `exp`) count
// whole seconds since the Unix epoch.

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvel::engine::auth {

// Whole seconds since the Unix epoch; none with a clock before it.
inline std::optional<std::uint64_t> unix_seconds_now() {
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    if (since.count() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(since.count());
}

}  // namespace quorvel::engine::auth
