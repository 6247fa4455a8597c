// Firebase's password sign-in against the fixture peer's Identity Toolkit
// route, over TLS with the peers' private CA, and the rule that chooses a
// custom-token sign-in instead.

#include <gtest/gtest.h>

#include "auth/auth_peer_support.hpp"

namespace quorvel::engine::auth::integration {
namespace {

using schema::AuthIntegration;
using testing::integration_provider;

class FirebaseTest : public testing::AuthPeerTest {
  protected:
    void SetUp() override {
        AuthPeerTest::SetUp();
        use_integrations();
        secrets = {{"alice-pw", "alice-pass"}, {"PASSWORD", "bob-pass"}, {"sa", "{}"}};
    }

    schema::TextMap config(std::string_view knobs = "") const {
        return {{"apiKey", "peer-api-key"},
                {"baseUrl", url("https", "/firebase") + std::string(knobs) + "//"}};
    }

    static schema::AuthSender alice() {
        schema::AuthSender sender{.id = "alice", .secret_ref = "alice-pw"};
        sender.vars = {{"email", "alice@example.com"}};
        return sender;
    }

    const testing::TrustPeerCa trust{quorvel::testing::shared_peer()->ca_file()};
};

TEST_F(FirebaseTest, PasswordSignInAndTheLifetimeFromExpiresIn) {
    auto signed_in =
        outcome(integration_provider("fb", AuthIntegration::firebase, config(), {alice()}));
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().display();
    EXPECT_EQ(signed_in->values.size(), 1u);
    const auto log = received("https", "/firebase");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["url"], "/firebase/v1/accounts:signInWithPassword?key=peer-api-key");
    EXPECT_EQ(log[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(log[0]["body"],
              R"({"email":"alice@example.com","password":"alice-pass","returnSecureToken":true})");

    struct Case {
        std::string knob;
        long seconds_left;
    };
    const std::vector<Case> cases = {{"/expires-3600", 3570}, {"/expires-%2B60", 30},
                                     {"/expires-none", 3570}, {"/expires-abc", 3570},
                                     {"/expires--5", 3570},   {"/expires-number", 3570},
                                     {"/expires-10", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knob);
        authenticator.invalidate("fb", std::nullopt);
        auto result = outcome(
            integration_provider("fb", AuthIntegration::firebase, config(c.knob), {alice()}));
        ASSERT_TRUE(result.has_value()) << result.error().display();
        ASSERT_TRUE(result->expiry.has_value());
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*result->expiry - Clock::now() +
                                                                   std::chrono::milliseconds(500))
                      .count(),
                  c.seconds_left);
    }
}

TEST_F(FirebaseTest, ServiceAccountChoiceAndEveryFailure) {
    const auto with = [](schema::TextMap base, schema::TextMap extra) {
        for (auto& [k, v] : extra)
            base[k] = v;
        return base;
    };
    struct Case {
        std::string label;
        schema::TextMap settings;
        std::vector<schema::AuthSender> senders;
        std::optional<std::string> sender;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no API key",
         {{"apiKey", ""}},
         {alice()},
         std::nullopt,
         "Firebase provider 'p' needs config.apiKey"},
        {"a sender with a password keeps the password sign-in",
         with(config(), {{"serviceAccountRef", "sa"}}),
         {alice()},
         std::nullopt,
         "(ok)"},
        {"a service account whose secret is missing",
         with(config(), {{"serviceAccountRef", "none"}}),
         {},
         "bob",
         "(ok)"},
        {"no sender at all needs config.email",
         with(config(), {{"serviceAccountRef", "sa"}}),
         {},
         std::nullopt,
         "Firebase provider 'p' has no sender — add a sender (email + password) or set "
         "config.email"},
        {"an undeclared sender with a service account",
         with(config(), {{"serviceAccountRef", "sa"}}),
         {alice()},
         "carol",
         "Firebase provider 'p' signs in with a service-account custom token, which this build "
         "cannot make yet"},
        {"refused",
         config(),
         {},
         "alice@example.com",
         "Firebase returned 400 Bad Request: "
         "{\"error\":{\"code\":400,\"message\":\"INVALID_LOGIN_CREDENTIALS\"}}"},
        {"not JSON",
         config("/not-json"),
         {alice()},
         std::nullopt,
         "Firebase response wasn't JSON: …"},
        {"a token field the reply lacks",
         with(config(), {{"tokenField", "accessToken"}}),
         {alice()},
         std::nullopt,
         "Firebase: no idToken in response: kind, email, idToken, refreshToken, expiresIn"},
        {"unreachable",
         {{"apiKey", "k"}, {"baseUrl", "http://127.0.0.1:1/"}},
         {alice()},
         std::nullopt,
         "Firebase sign-in failed: …"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        authenticator.invalidate("p", c.sender);
        expect_message(
            failure(integration_provider("p", AuthIntegration::firebase, c.settings, c.senders),
                    c.sender),
            c.message);
    }
}

}  // namespace
}  // namespace quorvel::engine::auth::integration
