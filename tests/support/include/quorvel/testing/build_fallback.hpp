#pragma once
// A test that needs what the build can fall back from (the project-built
// libcurl and its fixes, protobuf started on first use) skips where the
// build fell back, saying why. With QUORVEL_STRICT=1 in the environment (as
// .ci/run sets it, beside the configure's own QUORVEL_STRICT) it fails
// instead, so that no such skip passes in CI.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace quorvel::testing {

inline bool strict_build() {
    const char* strict = std::getenv("QUORVEL_STRICT");
    return strict != nullptr && std::string_view(strict) == "1";
}

}  // namespace quorvel::testing

// Ends the test: skipped, or failed under QUORVEL_STRICT=1.
#define QUORVEL_SKIP_FOR_FALLBACK(reason)                                              \
    do {                                                                               \
        if (::quorvel::testing::strict_build())                                        \
            FAIL() << (reason) << " — a fallback of the build QUORVEL_STRICT refuses"; \
        GTEST_SKIP() << (reason);                                                      \
    } while (false)
