#pragma once
// The time left before a deadline, for the time-outs made from it. Such a
// time-out never ends before its deadline: a chain's time budget knows that
// it cut a node by the clock, so a transfer whose timer fired a moment early
// would come back as the node's own outcome (its request's time-out, or a
// gRPC status) where the budget's time-out is due.

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace quorvel::engine {

// Whole milliseconds left before the deadline, rounded up; at least 1, so a
// time-out made at or after the deadline still ends as a time-out.
inline std::uint64_t ms_left(std::chrono::steady_clock::time_point deadline,
                             std::chrono::steady_clock::time_point now) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<std::uint64_t>(std::max<std::int64_t>(1, left));
}

// libcurl's CURLOPT_TIMEOUT_MS for a transfer that lasts until the deadline.
// libcurl counts the time spent in whole milliseconds, rounding a part up,
// so its timer may fire up to 1 ms before the time-out it was given; one
// more keeps the transfer from ending before its deadline.
inline long transfer_timeout_ms(std::chrono::steady_clock::time_point deadline,
                                std::chrono::steady_clock::time_point now) {
    return static_cast<long>(ms_left(deadline, now)) + 1;
}

}  // namespace quorvel::engine
