// Clerk sign-ins against the fixture peer's backend and frontend API
// routes, over TLS with the peers' private CA.

#include "auth/clerk/clerk_sign_in.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "auth/auth_peer_support.hpp"
#include "auth/integration/integration_resolver.hpp"

namespace quorvel::engine::auth::clerk {
namespace {

using schema::AuthIntegration;
using testing::integration_provider;

// Runs the real integration resolver against the shared peer. Knobs are extra path segments placed
// after the base path; they select a variant of the peer's answers and show up in the logged URLs.
class ClerkSignInTest : public testing::AuthPeerTest {
  protected:
    void SetUp() override {
        AuthPeerTest::SetUp();
        use_integrations();
        // The default key the peer accepts; a test may replace the whole set before it asks for an
        // outcome, because the context points at this member.
        secrets = {{"CLERK_SECRET_KEY", "sk_test_peer"}};
    }

    // apiUrl and frontendApi at the peer, knob segments appended.
    schema::TextMap config(std::string_view backend_knobs = "",
                           std::string_view frontend_knobs = "") const {
        // The surplus slashes are deliberate: the logged URLs expected below have a single slash
        // before "v1", so the sign-in code has to trim whatever trails the configured base.
        return {{"apiUrl", url("https", "/clerk-api") + std::string(backend_knobs) + "//"},
                {"frontendApi", url("https", "/clerk-fe") + std::string(frontend_knobs) + "///"}};
    }

    // With no sender given, the sign-in falls back to the first one declared, which makes this
    // user the default.
    static std::vector<schema::AuthSender> alice() { return {{.id = "user_alice"}}; }

    // "METHOD url" of every request the TLS listener received.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& entry : received("https"))
            out.push_back(entry["method"].get<std::string>() + " " +
                          entry["url"].get<std::string>());
        return out;
    }

    // As a member it is set up before SetUp and before any TLS request, and it puts the earlier
    // trust setting back when the test ends.
    const testing::TrustPeerCa trust;
};

TEST_F(ClerkSignInTest, UserFlowCarriesTheCookiesDevBrowserTokenAndClientAuthorization) {
    auto settings = config();
    // The space shows how the template name is encoded in the query of the last call.
    settings["template"] = "tmpl a";
    auto signed_in =
        outcome(integration_provider("clerk", AuthIntegration::clerk, settings, alice()));
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().display();
    EXPECT_EQ(signed_in->values.size(), 1u);
    ASSERT_TRUE(signed_in->expiry.has_value());
    // The credential should last about 20 seconds from its arrival; the lower bound leaves two
    // seconds for the test itself.
    const auto left = *signed_in->expiry - Clock::now();
    EXPECT_GT(left, std::chrono::seconds(18));
    EXPECT_LE(left, std::chrono::seconds(20));

    const auto log = received("https");
    // The order is fixed: a sign-in token from the backend, then a dev browser token, the sign-in
    // and the session token from the frontend. The indexes below rely on it.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["url"], "/clerk-api/v1/sign_in_tokens");
    EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer sk_test_peer");
    EXPECT_EQ(log[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(log[0]["body"], R"({"user_id":"user_alice"})");

    EXPECT_EQ(log[1]["url"], "/clerk-fe/v1/dev_browser");
    // The secret key belongs to the backend alone and must not reach the frontend API.
    EXPECT_FALSE(log[1]["headers"].contains("authorization"));
    EXPECT_EQ(log[1]["bodyBytes"], 0);

    // The peer makes up this value, so it is read from the first request that carries it and then
    // looked for in the places that must repeat it.
    const std::string dev = log[2]["query"]["__clerk_db_jwt"].get<std::string>();
    ASSERT_TRUE(dev.starts_with("dvb_"));
    EXPECT_EQ(log[2]["url"], "/clerk-fe/v1/client/sign_ins?__clerk_db_jwt=" + dev);
    EXPECT_EQ(log[2]["headers"]["cookie"], "__clerk_db_jwt=" + dev);
    // Also kept for the redaction check at the end.
    const std::string ticket = log[2]["form"]["ticket"].get<std::string>();
    EXPECT_EQ(log[2]["body"], "strategy=ticket&ticket=" + ticket);

    // A query encodes the space as "+", whereas a path segment uses "%20".
    EXPECT_EQ(log[3]["url"], "/clerk-fe/v1/client/sessions/sess_user_alice/tokens?__clerk_db_jwt=" +
                                 dev + "&template=tmpl+a");
    const std::string cookie = log[3]["headers"]["cookie"].get<std::string>();
    EXPECT_NE(cookie.find("__clerk_db_jwt=" + dev), std::string::npos) << cookie;
    // Skips the 9 characters of "__client=". The rest may hold further cookies, so the comparison
    // below cuts at the first ";": "client_1; a=b" gives "client_1", and the header must then be
    // "client-auth-client_1".
    const auto client = cookie.substr(cookie.find("__client=") + 9);
    EXPECT_TRUE(client.starts_with("client_")) << cookie;
    EXPECT_EQ(log[3]["headers"]["authorization"],
              "client-auth-" + client.substr(0, client.find(';')));

    // What the flow obtained on its way is hidden like the token.
    const auto redacted = authenticator.values_to_redact();
    // The ticket and the dev browser token never appear in the outcome's values, so the flow has
    // to register them for redaction separately.
    for (const std::string& value : {ticket, dev, signed_in->values.at("token")})
        EXPECT_NE(std::find(redacted.begin(), redacted.end(), value), redacted.end()) << value;
}

TEST_F(ClerkSignInTest, FrontendVariantsShapeTheLaterCalls) {
    struct Case {
        std::string knobs;
        std::optional<std::string> sender;
        std::vector<std::string> tail;  // the calls after sign_in_tokens and dev_browser
        bool authorization;             // the session-token call carries one
    };
    // When no usable dev browser token comes back, the sign-in goes on and the later URLs have no
    // query. "user_zed" is not a declared sender and is still used as given. The odd session id,
    // "sess/../x y?z", must stay one path segment, so its slashes, space and question mark are
    // escaped.
    const std::vector<Case> cases = {
        {"/dev-404",
         std::nullopt,
         {"POST /clerk-fe/dev-404/v1/client/sign_ins",
          "POST /clerk-fe/dev-404/v1/client/sessions/sess_user_alice/tokens"},
         true},
        {"/dev-number",
         std::nullopt,
         {"POST /clerk-fe/dev-number/v1/client/sign_ins",
          "POST /clerk-fe/dev-number/v1/client/sessions/sess_user_alice/tokens"},
         true},
        {"/no-auth-header/odd-session",
         "user_zed",
         {"POST /clerk-fe/no-auth-header/odd-session/v1/client/sign_ins?__clerk_db_jwt=",
          "POST /clerk-fe/no-auth-header/odd-session/v1/client/sessions/"
          "sess%2F..%2Fx%20y%3Fz/tokens?__clerk_db_jwt="},
         false},
        {"/both-session/dev-nested",
         std::nullopt,
         {"POST /clerk-fe/both-session/dev-nested/v1/client/sign_ins?__clerk_db_jwt=",
          "POST /clerk-fe/both-session/dev-nested/v1/client/sessions/sess_user_alice/"
          "tokens?__clerk_db_jwt="},
         true},
        {"/top-session/dev-404",
         std::nullopt,
         {"POST /clerk-fe/top-session/dev-404/v1/client/sign_ins",
          "POST /clerk-fe/top-session/dev-404/v1/client/sessions/sess_user_alice/tokens"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knobs);
        // Each case indexes the log from 0, so requests of the previous case must be gone.
        ASSERT_TRUE(peer->reset_log().has_value());
        // The provider name is the same in every case, so a credential cached by an earlier one
        // would be returned and no request made.
        authenticator.invalidate("clerk", c.sender);
        auto signed_in = outcome(
            integration_provider("clerk", AuthIntegration::clerk, config("", c.knobs), alice()),
            c.sender);
        ASSERT_TRUE(signed_in.has_value()) << signed_in.error().display();
        const auto log = received("https");
        // Four requests even when the dev browser call yields nothing, because it is still
        // attempted.
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[0]["body"], R"({"user_id":")" + c.sender.value_or("user_alice") + R"("})");
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string call = log[2 + i]["method"].get<std::string>() + " " +
                                     log[2 + i]["url"].get<std::string>();
            // An expected URL ending in "=" stops where the generated token begins, so only its
            // start can be compared; the others must match in full, which also proves that no
            // query was added.
            if (c.tail[i].ends_with("=")) {
                EXPECT_TRUE(call.starts_with(c.tail[i] + "dvb_")) << call;
            } else {
                EXPECT_EQ(call, c.tail[i]);
            }
        }
        EXPECT_EQ(log[3]["headers"].contains("authorization"), c.authorization);
    }
}

// An empty sender is the user id the request named, not a reason to sign
// in as the first declared sender.
TEST_F(ClerkSignInTest, AnEmptySenderIsTheUserIdAskedFor) {
    ASSERT_TRUE(peer->reset_log().has_value());
    // Passing an empty string is different from passing no sender, which would have signed in as
    // "user_alice".
    const auto signed_in = outcome(
        integration_provider("clerk", AuthIntegration::clerk, config(), alice()), std::string());
    const auto log = received("https");
    ASSERT_FALSE(log.empty());
    // The request is logged although the sign-in fails, so the id that was sent can still be
    // checked.
    EXPECT_EQ(log[0]["body"], R"({"user_id":""})");
    EXPECT_FALSE(signed_in.has_value()) << "the peer knows no user with the empty id";
}

TEST_F(ClerkSignInTest, SessionPathAsksTheBackendOnly) {
    auto settings = config();
    // A configured session id makes both the frontend API and the senders unnecessary; this
    // provider has neither.
    settings.erase("frontendApi");
    settings["sessionId"] = "sess_9";
    settings["template"] = "ignored";
    auto token = outcome(integration_provider("clerk", AuthIntegration::clerk, settings));
    ASSERT_TRUE(token.has_value()) << token.error().display();
    // Comparing the whole list proves that nothing else was called, and the URL without a query
    // shows that the template was ignored.
    EXPECT_EQ(calls(), std::vector<std::string>{"POST /clerk-api/v1/sessions/sess_9/tokens"});
    EXPECT_EQ(received("https")[0]["headers"]["authorization"], "Bearer sk_test_peer");
}

TEST_F(ClerkSignInTest, EveryFailureHasItsMessage) {
    struct Case {
        std::string label;
        schema::TextMap settings;
        std::vector<schema::AuthSender> senders;
        SecretValues secrets;
        std::string message;
    };
    // Holds only the default name, so the case that sets secretKeyRef to "ck" fails and must name
    // "ck" in its message.
    const SecretValues key{{"CLERK_SECRET_KEY", "sk_test_peer"}};
    // Takes the base by value and overwrites or adds the extra entries, so each case starts from a
    // fresh configuration and differs only in what it lists.
    auto with = [](schema::TextMap base, schema::TextMap extra) {
        for (auto& [k, v] : extra)
            base[k] = v;
        return base;
    };
    // Cases follow the flow from missing settings through refused or incomplete answers to
    // connection failures. Nothing is expected to listen on port 1, and the client's own error
    // text varies, hence the messages ending in "…". With the frontend unreachable, the message
    // names the sign-in exchange, not the dev browser call before it, whose failure is tolerated.
    // Messages about a missing field list the names of the response's members, not their values.
    const std::vector<Case> cases = {
        {"no secret key", config(), alice(), {}, "provider 'p' needs secret 'CLERK_SECRET_KEY'"},
        {"a secret key under its own name", with(config(), {{"secretKeyRef", "ck"}}), alice(), key,
         "provider 'p' needs secret 'ck'"},
        {"nobody to sign in as",
         config(),
         {},
         key,
         "Clerk provider 'p' has no senders — Fetch senders and add at least one (or set "
         "config.sessionId)"},
        {"no frontend API", with(config(), {{"frontendApi", ""}}), alice(), key,
         "Clerk provider 'p' needs config.frontendApi (from your Publishable Key)"},
        {"a wrong secret key",
         config(),
         alice(),
         {{"CLERK_SECRET_KEY", "sk_wrong"}},
         "Clerk sign_in_tokens returned 401 Unauthorized: "
         "{\"errors\":[{\"code\":\"authentication_invalid\"}]}"},
        {"sign-in token refused", config("/sit-422"), alice(), key,
         "Clerk sign_in_tokens returned 422 Unprocessable Content: "
         "{\"errors\":[{\"code\":\"form_param_missing\"}]}"},
        {"sign-in token missing", config("/sit-no-token"), alice(), key,
         "Clerk sign_in_tokens: no `token` in response: object, user_id"},
        {"backend unreachable",
         {{"apiUrl", "http://127.0.0.1:1"}, {"frontendApi", "x"}},
         alice(),
         key,
         "Clerk sign-in token request: …"},
        {"frontend unreachable", with(config(), {{"frontendApi", "http://127.0.0.1:1"}}), alice(),
         key, "Clerk sign-in exchange request: …"},
        {"no text session id", config("", "/numeric-session"), alice(), key,
         "Clerk sign_ins had no created_session_id: response, client"},
        {"session refused",
         with(config("/session-404"), {{"sessionId", "s"}}),
         {},
         key,
         "Clerk API returned 404 Not Found: {\"errors\":[{\"code\":\"resource_not_found\"}]}"},
        {"session backend unreachable",
         {{"apiUrl", "http://127.0.0.1:1/"}, {"sessionId", "s"}},
         {},
         key,
         "Clerk token request failed: …"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        secrets = c.secrets;
        // Keeps the cases independent: should one succeed unexpectedly, its credential would
        // otherwise answer the next.
        authenticator.invalidate("p", std::nullopt);
        expect_message(
            failure(integration_provider("p", AuthIntegration::clerk, c.settings, c.senders)),
            c.message);
    }
}

TEST(ClerkPathSegment, KeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(path_segment("sess_2aB-9.x~"), "sess_2aB-9.x~");
    // Dots are kept, but with the slashes escaped "a/../b" cannot act as a step up in the path.
    // The percent sign is escaped too, so text that already looks encoded is not decoded into
    // something else.
    EXPECT_EQ(path_segment("a/../b?c#d e%"), "a%2F..%2Fb%3Fc%23d%20e%25");
}

}  // namespace
}  // namespace quorvel::engine::auth::clerk
