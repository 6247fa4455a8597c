#pragma once
// How many times slower than a release build this test binary may run. A
// test that bounds a cost in seconds (to catch a quadratic or an unbounded
// case) scales its bound by it, so a sanitizer build on a busy machine does
// not fail it while the cost it guards against still would.

namespace quorvel::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kBuildSlowdown = 6;
#else
inline constexpr int kBuildSlowdown = 1;
#endif

}  // namespace quorvel::testing
