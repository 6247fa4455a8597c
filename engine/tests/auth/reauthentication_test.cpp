// The one re-send after a stale credential, over scripted steps: which
// answers lead to a second send, that there is never a third, what is
// dropped, and the note the second answer carries.

#include "auth/reauthentication.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::engine::auth {
namespace {

using Sent = std::expected<SendOutcome, EngineError>;

Sent answer(std::uint16_t status, std::optional<CredentialSource> source) {
    EngineResponse response;
    response.status = status;
    return SendOutcome{std::move(response), std::move(source)};
}

Sent failed() {
    return std::unexpected(EngineError::timeout("the send gave up"));
}

const CredentialSource kFirst{"idp", "ci"};
// The second send settles its credential afresh; the note still names the
// credential that was found stale.
const CredentialSource kRenewed{"idp", "nightly"};

TEST(SendReauthenticating, ResendsOnceOnlyAfterAStaleCachedCredential) {
    const struct {
        const char* name;
        std::vector<Sent> answers;  // what the sends return, in order
        bool stale = true;          // what the decision says
        std::optional<Invalidation> dropped = Invalidation{};
        std::size_t sends = 1, decisions = 1, drops = 1;
        std::optional<std::uint16_t> status;  // none: the result is the send's error
        std::optional<ReauthNote> note;
    } cases[] = {
        {.name = "the first send fails", .answers = {failed()}, .decisions = 0, .drops = 0},
        {.name = "no provider credential",
         .answers = {answer(401, std::nullopt)},
         .decisions = 0,
         .drops = 0,
         .status = 401},
        {.name = "the decision says no",
         .answers = {answer(401, kFirst)},
         .stale = false,
         .drops = 0,
         .status = 401},
        {.name = "nothing was cached",
         .answers = {answer(401, kFirst)},
         .dropped = std::nullopt,
         .status = 401},
        {.name = "renewed",
         .answers = {answer(401, kFirst), answer(200, kRenewed)},
         .dropped = Invalidation{5000, 120},
         .sends = 2,
         .status = 200,
         .note = ReauthNote{"idp", "ci", 5000, 120, 401, true}},
        {.name = "stale again: never a third send",
         .answers = {answer(403, kFirst), answer(401, kFirst), answer(200, kFirst)},
         .dropped = Invalidation{std::nullopt, 7},
         .sends = 2,
         .status = 401,
         .note = ReauthNote{"idp", "ci", std::nullopt, 7, 403, false}},
        {.name = "the second send fails", .answers = {answer(401, kFirst), failed()}, .sends = 2},
    };
    for (const auto& c : cases) {
        std::size_t sends = 0;
        std::size_t decisions = 0;
        std::vector<CredentialSource> dropped;
        const auto result = send_reauthenticating([&] { return c.answers.at(sends++); },
                                                  [&](const EngineResponse&) {
                                                      ++decisions;
                                                      return c.stale;
                                                  },
                                                  [&](const CredentialSource& source) {
                                                      dropped.push_back(source);
                                                      return c.dropped;
                                                  });
        EXPECT_EQ(sends, c.sends) << c.name;
        EXPECT_EQ(decisions, c.decisions) << c.name;
        EXPECT_EQ(dropped.size(), c.drops) << c.name;
        for (const auto& source : dropped)
            EXPECT_EQ(source, kFirst) << c.name;
        if (!c.status) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().display(), failed().error().display()) << c.name;
            continue;
        }
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->response.status, *c.status) << c.name;
        EXPECT_EQ(result->response.reauth, c.note) << c.name;
        // The answer given back is the last send's, with its own credential.
        EXPECT_EQ(result->source, c.answers.at(sends - 1)->source) << c.name;
    }
}

}  // namespace
}  // namespace quorvel::engine::auth
