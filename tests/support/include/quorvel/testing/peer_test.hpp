#pragma once
// The fixture of the tests that talk to the Node peers. The suite's set-up
// starts them (once for the test program: it is the shared peer, so a test
// that also reaches for shared_peer() talks to the same process); each
// test's set-up hands them over as `peer`, first emptying the request log
// when the fixture asks for that. A test whose peers did not start skips,
// saying why; with QUORVEL_STRICT=1 in the environment it fails instead, as
// a test that would skip for a fallback of the build does, so that no run
// of CI passes without having talked to the peers.
//
// A fixture's own SetUp calls PeerTest::SetUp() first and returns when
// `peer` is still null (the test is then skipped or failed already).

#include <gtest/gtest.h>

#include "quorvel/testing/build_fallback.hpp"
#include "quorvel/testing/peer_process.hpp"

namespace quorvel::testing {

// What each test finds in the peers' request log.
enum class PeerLog {
    kept,     // whatever earlier tests of the program left there
    emptied,  // nothing: the log is reset before the test
};

class PeerTest : public ::testing::Test {
  protected:
    explicit PeerTest(PeerLog log = PeerLog::kept) : log_(log) {}

    static void SetUpTestSuite() { static_cast<void>(shared_peer()); }

    void SetUp() override {
        const auto& started = shared_peer();
        if (!started) {
            if (strict_build())
                FAIL() << "the test peers did not start: " << started.error().message
                       << " — QUORVEL_STRICT=1 refuses to skip the tests that need them";
            GTEST_SKIP() << "the test peers did not start: " << started.error().message;
        }
        peer = &*started;
        if (log_ == PeerLog::emptied) {
            const auto reset = peer->reset_log();
            ASSERT_TRUE(reset.has_value()) << reset.error().message;
        }
    }

    const PeerProcess* peer = nullptr;

  private:
    PeerLog log_;
};

}  // namespace quorvel::testing
