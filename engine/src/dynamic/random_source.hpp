#pragma once
// Uniform random draws for generated values. Bytes come from OpenSSL's
// RAND_bytes through a small per-thread buffer, so generated ids and strings
// are unpredictable (they often end up as nonces or idempotency keys) while a
// draw stays cheap. If RAND_bytes ever fails, a std::random_device-seeded
// per-thread generator takes over for that refill.

#include <cstdint>

namespace quorvel::engine::dynamic {

std::uint64_t random_u64();

// Uniform in [0, bound); bound must be > 0.
std::uint64_t random_below(std::uint64_t bound);

// Uniform in the closed range [low, high]; low must be <= high.
std::int64_t random_between(std::int64_t low, std::int64_t high);

}  // namespace quorvel::engine::dynamic
