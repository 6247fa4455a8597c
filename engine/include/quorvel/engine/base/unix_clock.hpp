#pragma once
// The wall clock in Unix time, as tokens (`iat`, `exp`), generated
// timestamps and report start times count it. A clock set before the epoch
// reads as none; callers that must write a number write 0.

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvel::engine {

template <class Unit>
std::optional<std::uint64_t> unix_time_now() {
    const auto since =
        std::chrono::duration_cast<Unit>(std::chrono::system_clock::now().time_since_epoch());
    if (since.count() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(since.count());
}

// Whole seconds since the Unix epoch.
inline std::optional<std::uint64_t> unix_seconds_now() {
    return unix_time_now<std::chrono::seconds>();
}

// Whole milliseconds since the Unix epoch.
inline std::optional<std::uint64_t> unix_millis_now() {
    return unix_time_now<std::chrono::milliseconds>();
}

}  // namespace quorvel::engine
