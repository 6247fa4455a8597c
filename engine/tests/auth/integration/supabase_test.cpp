// Supabase's password sign-in against the fixture peer's auth API route,
// over TLS with the peers' private CA.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "auth/auth_peer_support.hpp"
#include "auth/integration/integration_resolver.hpp"

namespace quorvel::engine::auth::integration {
namespace {

using schema::AuthIntegration;
using testing::integration_provider;

class SupabaseTest : public testing::AuthPeerTest {
  protected:
    void SetUp() override {
        AuthPeerTest::SetUp();
        use_integrations();
    }

    const testing::TrustPeerCa trust;
};

TEST_F(SupabaseTest, SignsInWithTheAnonKeyAndTheSendersPassword) {
    environment.variables = {{"anon", "anon-peer-key"}};
    secrets = {{"alice-pw", "alice-pass"}};
    schema::AuthSender alice{.id = "alice", .secret_ref = "alice-pw"};
    alice.vars = {{"email", "alice@example.com"}};
    const schema::TextMap config{{"projectUrl", url("https", "/supabase//")},
                                 {"anonKey", "{{anon}}"}};

    auto signed_in =
        outcome(integration_provider("sb", AuthIntegration::supabase, config, {alice}));
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().display();
    ASSERT_TRUE(signed_in->expiry.has_value());
    EXPECT_GT(*signed_in->expiry - Clock::now(), std::chrono::seconds(3560));
    const auto log = received("https", "/supabase");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["url"], "/supabase/auth/v1/token?grant_type=password");
    EXPECT_EQ(log[0]["body"], R"({"email":"alice@example.com","password":"alice-pass"})");
    const auto& headers = log[0]["headerList"];
    const auto apikey =
        std::find(headers.begin(), headers.end(), nlohmann::json{"apikey", "anon-peer-key"});
    ASSERT_NE(apikey, headers.end()) << headers.dump();
    EXPECT_EQ(*std::next(apikey), (nlohmann::json{"content-type", "application/json"}));

    auto lasting = outcome(integration_provider(
        "sb-no-expiry", AuthIntegration::supabase,
        {{"projectUrl", url("https", "/supabase/no-expiry")}, {"anonKey", "anon-peer-key"}},
        {alice}));
    ASSERT_TRUE(lasting.has_value()) << lasting.error().display();
    EXPECT_FALSE(lasting->expiry.has_value());
}

TEST_F(SupabaseTest, EveryFailureHasItsMessage) {
    const std::string project = url("https", "/supabase");
    secrets = {{"PASSWORD", "wrong"}};
    struct Case {
        std::string label;
        schema::TextMap config;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"nothing configured",
         {{"anonKey", ""}},
         "Supabase provider 'p' needs config.projectUrl (e.g. https://<project-ref>.supabase.co)"},
        {"no anon key", {{"projectUrl", project}}, "Supabase provider 'p' needs config.anonKey"},
        {"no sender",
         {{"projectUrl", project}, {"anonKey", "k"}},
         "Supabase provider 'p' has no sender — add a sender (email + password) or set "
         "config.email"},
        {"no password",
         {{"projectUrl", project}, {"anonKey", "k"}, {"email", "bob"}, {"passwordRef", "bob-pw"}},
         "Supabase provider 'p' needs secret 'bob-pw' (password for bob)"},
        {"refused",
         {{"projectUrl", project}, {"anonKey", "anon-peer-key"}, {"email", "bob"}},
         "Supabase returned 400 Bad Request: "
         "{\"error\":\"invalid_grant\",\"error_description\":\"Invalid login credentials\"}"},
        {"unreachable",
         {{"projectUrl", "http://127.0.0.1:1"}, {"anonKey", "k"}, {"email", "bob"}},
         "Supabase sign-in failed: …"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        expect_message(failure(integration_provider("p", AuthIntegration::supabase, c.config)),
                       c.message);
    }
    EXPECT_EQ(received("https", "/supabase").size(), 1u) << "only the refused sign-in was sent";
}

// A request that names the empty sender signs in as no declared sender:
// the first sender's password is not used, and nothing is sent.
TEST_F(SupabaseTest, AnEmptySenderNeverSignsInAsTheFirstSender) {
    secrets = {{"alice-pw", "alice-pass"}};
    schema::AuthSender alice{.id = "alice", .secret_ref = "alice-pw"};
    const schema::TextMap config{{"projectUrl", url("https", "/supabase")},
                                 {"anonKey", "anon-peer-key"}};
    const auto provider = integration_provider("sb", AuthIntegration::supabase, config, {alice});
    expect_message(failure(provider, std::string()),
                   "Supabase provider 'sb' needs secret 'PASSWORD' (password for )");
    EXPECT_TRUE(received("https", "/supabase").empty());
}

}  // namespace
}  // namespace quorvel::engine::auth::integration
