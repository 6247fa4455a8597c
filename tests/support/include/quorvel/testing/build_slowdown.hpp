#pragma once
// How many times slower than a release build this test binary may run. A
// test that bounds a cost in seconds (to catch a quadratic or an unbounded
// case) scales its bound by it, so a sanitizer build on a busy machine does
// not fail it while the cost it guards against still would.

#include <ctime>

namespace quorvel::testing {

// Whether this test binary runs under AddressSanitizer, which reserves
// terabytes of address space for its shadow memory and whose allocator pads
// every block and keeps freed ones in quarantine: an address-space limit or
// a peak of memory that a release build measures means nothing here.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kBuildSlowdown = 6;
#else
inline constexpr int kBuildSlowdown = 1;
#endif

// The processor time the process has used so far, in seconds: a bound on a
// cost measured in it holds on a machine busy with other work, which
// stretches the wall time but not this.
inline double cpu_seconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// The bound on a cost that is a second or so when it grows in proportion to
// the work and minutes when it grows with its square.
inline constexpr double kLinearCostBoundSeconds = 20.0 * kBuildSlowdown;

}  // namespace quorvel::testing
