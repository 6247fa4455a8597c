// OAuth 2.0 providers against real token endpoints: the published OAuth
// server package (discovery, client credentials) and the fixture peer's
// scenario routes (client authentication, refresh tokens, every failure).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "auth/auth_peer_support.hpp"
#include "auth/oauth/oauth_resolver.hpp"
#include "codec/base64.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"

namespace quorvel::engine::auth::oauth {
namespace {

using schema::OAuthClientAuth;
using schema::OAuthGrant;

// Sends OAuth providers through the authenticator to the peer and then reads the peer's log to see
// what was really sent. The base fixture supplies the peer, the authenticator, the secrets and the
// environment. The resolver is registered with the authenticator and also kept here, so a test can
// look at or plant remembered refresh tokens while its requests take the normal path.
class OAuthGrantsTest : public testing::AuthPeerTest {
  protected:
    // This override replaces the base set-up, which therefore has to be called by hand, and before
    // the authenticator is used.
    void SetUp() override {
        AuthPeerTest::SetUp();
        resolver =
            std::make_shared<OAuthAuthResolver>(protocol::http::PlainClient(), authenticator);
        authenticator.set_resolver(schema::AuthProviderKind::oauth2, resolver);
    }

    static schema::AuthProvider provider(std::string name, schema::OAuthConfig config) {
        schema::AuthProvider p;
        p.name = std::move(name);
        p.kind = schema::AuthProviderKind::oauth2;
        p.oauth = std::move(config);
        return p;
    }

    // A client-credentials provider with an explicit token URL, no issuer and no client secret, so
    // it runs no discovery and sends no credentials unless a test adds them. The query is appended
    // as it stands and must bring its own "?"; with it a test steers how the peer answers.
    schema::OAuthConfig at_peer(std::string token_query = "") const {
        schema::OAuthConfig config;
        config.grant = OAuthGrant::clientCredentials;
        config.client_id = "test-client";
        config.token_url = url("http", "/oauth/token" + token_query);
        return config;
    }

    // A refresh token the peer issued, fetched past the system under test.
    std::string fresh_refresh_token() const {
        const auto reply = protocol::http::PlainClient().send(protocol::http::PlainRequest{
            .method = "POST",
            .url = url("http", "/oauth/token?refresh=1"),
            .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
            .body = "grant_type=client_credentials&client_id=test-client&client_secret=test-"
                    "secret"});
        // ASSERT_TRUE works only in functions returning void, so the failure is recorded here and
        // the function leaves by itself, before the reply is dereferenced. The caller then gets an
        // empty token.
        EXPECT_TRUE(reply.has_value());
        if (!reply) return {};
        return nlohmann::json::parse(reply->body).at("refresh_token").get<std::string>();
    }

    // Spends a refresh token at the peer so that its next use is refused.
    void spend(const std::string& refresh_token) const {
        // The token is pasted into the form without encoding, so this relies on the peer's tokens
        // holding no character that form encoding would change.
        const auto reply = protocol::http::PlainClient().send(protocol::http::PlainRequest{
            .method = "POST",
            .url = url("http", "/oauth/token"),
            .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
            .body = "grant_type=refresh_token&client_id=test-client&client_secret=test-secret&"
                    "refresh_token=" +
                    refresh_token});
        // These assertions end just this helper, not the test that called it; the failure is
        // recorded and the caller runs on.
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(reply->status, 200) << reply->body;
    }

    // The forms of the token requests the resolver sent (the test's own
    // requests authenticate in the form, the resolver's here do not).
    std::vector<std::string> token_forms() const {
        // Keeps the order of the peer's log. A provider set to post its secret in the form would
        // vanish from this list, so tests that use it must let the secret travel in the Basic
        // header or send none.
        std::vector<std::string> out;
        for (const auto& entry : received("http", "/oauth/token")) {
            auto body = entry.value("body", std::string());
            if (body.find("client_secret=") == std::string::npos) out.push_back(std::move(body));
        }
        return out;
    }

    std::shared_ptr<OAuthAuthResolver> resolver;
};

TEST_F(OAuthGrantsTest, ClientCredentialsWithDiscoveryFetchOnceForEveryIssuerSpelling) {
    const std::string issuer = "http://127.0.0.1:" + std::to_string(peer->port("oauthLibrary"));
    schema::OAuthConfig config;
    config.grant = OAuthGrant::clientCredentials;
    // Becomes the issuer followed by two slashes. The trailing slashes have to be dropped before
    // the well-known path is added, and also before the discovery result is shared, or the plain
    // spelling used later would fetch the document again.
    config.issuer = "{{idp}}//";
    config.client_id = "{{client}}";
    // Scopes are joined with a space and not split or quoted, so these two entries travel as
    // "read:a write b".
    config.scopes = {"read:a", "write b"};
    config.audience = "https://api.example/{{env}}";
    config.extra_params = {{"resource", "{{env}}-r"}, {"prompt", "none"}};
    environment.variables = {{"idp", issuer}, {"client", "library-client"}, {"env", "staging"}};

    auto first = outcome(provider("first", config));
    ASSERT_TRUE(first.has_value()) << first.error().display();
    // A signed JWT is three parts joined by dots, hence two dots.
    EXPECT_EQ(std::count(first->values.at("token").begin(), first->values.at("token").end(), '.'),
              2)
        << "the package signs its access tokens as JWTs";
    EXPECT_EQ(first->values.at("tokenType"), "Bearer");
    ASSERT_TRUE(first->expiry.has_value());

    config.issuer = issuer;
    // The new provider name makes this a fresh sign-in with a token request of its own, so the
    // discovery document is the one thing the two calls can share.
    auto second = outcome(provider("second", config));
    ASSERT_TRUE(second.has_value()) << second.error().display();

    const auto requests = received("oauthLibrary");
    // One discovery GET and two token requests. A fourth entry would mean that the second spelling
    // of the issuer was looked up again.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["path"], "/.well-known/openid-configuration");
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(requests[i]["path"], "/token");
        // Compared as JSON objects, so the order of the fields doesn't matter here; the client
        // authentication test compares raw bodies and does fix the order. The templates in client
        // id, audience and extra parameters must have been substituted by now.
        EXPECT_EQ(requests[i]["form"], (nlohmann::json{{"grant_type", "client_credentials"},
                                                       {"client_id", "library-client"},
                                                       {"scope", "read:a write b"},
                                                       {"audience", "https://api.example/staging"},
                                                       {"prompt", "none"},
                                                       {"resource", "staging-r"}}));
        EXPECT_FALSE(requests[i]["headers"].contains("authorization"));
    }
}

TEST_F(OAuthGrantsTest, ClientAuthenticationPutsTheSecretWhereItsModeSays) {
    secrets = {{"cs", "test-secret"}};
    // One way of authenticating the client and what the peer must then have received. The label
    // also serves as the provider name, so no case can be answered with a token obtained by an
    // earlier one.
    struct Case {
        std::string label;
        std::string client_id;
        std::optional<std::string> secret_ref;
        // Without a mode, the presence of a secret decides: Basic with one, no authentication
        // without.
        std::optional<OAuthClientAuth> mode;
        // Empty means the header must be absent altogether, not just blank.
        std::optional<std::string> authorization;  // header the peer must see
        std::string form;
    };
    // The header value for an "id:secret" pair. An explicit Basic mode without a secret still
    // sends the header, with nothing after the colon.
    const auto basic = [](std::string_view pair) { return "Basic " + codec::base64_encode(pair); };
    // The client id is in the form in every row, even when the Basic header carries it too. The
    // secret appears in the form for the post mode alone, and the none mode holds it back although
    // one is configured.
    const std::vector<Case> cases = {
        {"secret means basic", "test-client", "cs", std::nullopt, basic("test-client:test-secret"),
         "grant_type=client_credentials&client_id=test-client"},
        {"post", "test-client", "cs", OAuthClientAuth::post, std::nullopt,
         "grant_type=client_credentials&client_id=test-client&client_secret=test-secret"},
        {"no secret means none", "public-client", std::nullopt, std::nullopt, std::nullopt,
         "grant_type=client_credentials&client_id=public-client"},
        {"basic without a secret", "public-client", std::nullopt, OAuthClientAuth::basic,
         basic("public-client:"), "grant_type=client_credentials&client_id=public-client"},
        {"post without a secret", "public-client", std::nullopt, OAuthClientAuth::post,
         std::nullopt, "grant_type=client_credentials&client_id=public-client"},
        {"none keeps the secret back", "public-client", "cs", OAuthClientAuth::none, std::nullopt,
         "grant_type=client_credentials&client_id=public-client"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Empties the peer's log so that the single request expected below belongs to this case.
        ASSERT_TRUE(peer->reset_log().has_value());
        auto config = at_peer();
        config.client_id = c.client_id;
        config.client_secret_ref = c.secret_ref;
        config.client_auth = c.mode;
        auto result = outcome(provider(c.label, config));
        ASSERT_TRUE(result.has_value()) << result.error().display();
        const auto requests = received("http", "/oauth/token");
        ASSERT_EQ(requests.size(), 1u);
        // The raw body is compared, which fixes the order of the fields and shows that nothing
        // extra, such as the secret, was sent.
        EXPECT_EQ(requests[0]["body"], c.form);
        EXPECT_EQ(requests[0]["headers"]["content-type"], "application/x-www-form-urlencoded");
        if (c.authorization) {
            EXPECT_EQ(requests[0]["headers"].value("authorization", ""), *c.authorization);
        } else {
            EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
        }
    }
}

TEST_F(OAuthGrantsTest, RefreshTokensAreRememberedReplacedKeptPerSenderAndForgottenOnFailure) {
    // Obtained outside the resolver, so it counts as a configured token and nothing is remembered
    // yet. The order of the steps below matters, because each exchange uses up the token it sends.
    const std::string seed = fresh_refresh_token();
    secrets = {{"cs", "test-secret"}, {"seed", seed}};
    auto config = at_peer();
    config.grant = OAuthGrant::refreshToken;
    config.client_secret_ref = "cs";
    config.refresh_token_ref = "seed";
    const auto p = provider("refreshing", config);

    // The configured token first; the peer rotates it and the new one is kept.
    ASSERT_TRUE(outcome(p).has_value());
    const auto second = resolver->stored_refresh("refreshing", std::nullopt);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, seed);
    // A rotated token is not among the configured secrets, so it must be added to the values to
    // redact, or it could appear in reports.
    const auto redacted = authenticator.values_to_redact();
    EXPECT_NE(std::find(redacted.begin(), redacted.end(), *second), redacted.end());

    // A remembered token wins over the configured one, and is replaced.
    authenticator.invalidate("refreshing", std::nullopt);
    ASSERT_TRUE(outcome(p).has_value());
    const auto third = resolver->stored_refresh("refreshing", std::nullopt);
    ASSERT_TRUE(third.has_value());
    EXPECT_NE(*third, *second);

    // Another sender has nothing remembered: it sends the spent seed.
    EXPECT_EQ(failure(p, "bob"),
              "OAuth provider 'refreshing': token endpoint returned 400 Bad Request "
              "invalid_grant: {\"error\":\"invalid_grant\"}");
    EXPECT_EQ(resolver->stored_refresh("refreshing", "bob"), std::nullopt);
    EXPECT_EQ(resolver->stored_refresh("refreshing", std::nullopt), third);

    // A refused remembered token is forgotten; the next try falls back.
    spend(*third);
    authenticator.invalidate("refreshing", std::nullopt);
    // The refusal ends this call; there is no second attempt with the configured token inside it.
    // The next call does fall back to the seed, which fails as well because the very first
    // exchange spent it.
    EXPECT_NE(failure(p), "(ok)");
    EXPECT_EQ(resolver->stored_refresh("refreshing", std::nullopt), std::nullopt);
    EXPECT_NE(failure(p), "(ok)");

    const auto forms = token_forms();
    // One form for each of the five calls: seed, second, seed for bob, third, seed. The forms sent
    // by fresh_refresh_token and spend are filtered out because they carry the client secret.
    ASSERT_EQ(forms.size(), 5u);
    // Builds the expected body with the fields in the order the resolver sends them. The secret is
    // missing because it goes in the Basic header.
    const auto sent = [](const std::string& token) {
        return "grant_type=refresh_token&refresh_token=" + token + "&client_id=test-client";
    };
    EXPECT_EQ(forms[0], sent(seed));
    EXPECT_EQ(forms[1], sent(*second));
    EXPECT_EQ(forms[2], sent(seed));
    EXPECT_EQ(forms[3], sent(*third));
    EXPECT_EQ(forms[4], sent(seed));
}

TEST_F(OAuthGrantsTest, InteractiveGrantsAreRefusedUntilARefreshTokenIsRemembered) {
    // A live refresh token is configured on purpose: the interactive grants must be refused all
    // the same, since for them a remembered token counts and a configured one does not.
    secrets = {{"rt", fresh_refresh_token()}, {"cs", "test-secret"}};
    auto config = at_peer();
    config.issuer = url("http", "/interactive");
    config.refresh_token_ref = "rt";
    config.client_secret_ref = "cs";

    config.grant = OAuthGrant::authorizationCode;
    EXPECT_EQ(failure(provider("browser", config)),
              "OAuth provider 'browser' needs an interactive sign-in first — start a browser "
              "sign-in (the host opens the URL from begin_authorization). Once signed in, the "
              "refresh token keeps this provider working without another prompt");
    config.grant = OAuthGrant::deviceCode;
    EXPECT_EQ(failure(provider("device", config)),
              "OAuth provider 'device' needs an interactive sign-in first — start a device "
              "sign-in (begin_device_authorization prints a code to enter). Once signed in, the "
              "refresh token keeps this provider working without another prompt");
    // Discovery ran before the refusal; no token request went out.
    EXPECT_EQ(received("http", "/interactive/.well-known/").size(), 1u);
    EXPECT_TRUE(token_forms().empty());

    // Plants what a finished sign-in leaves behind, in the shape of a token response and under the
    // provider's name with no sender. A different name or sender would not be found by the call
    // below.
    resolver->remember_refresh("device", std::nullopt,
                               nlohmann::ordered_json{{"refresh_token", secrets.at("rt")}});
    // The grant is still the device code one; with a remembered token it is carried out as a
    // refresh_token request instead of being refused.
    auto signed_in = outcome(provider("device", config));
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().display();
    ASSERT_EQ(token_forms().size(), 1u);
    // The closing "&" makes sure that the whole token matched and not just the beginning of a
    // longer one.
    EXPECT_TRUE(token_forms()[0].starts_with(
        "grant_type=refresh_token&refresh_token=" + secrets.at("rt") + "&"));
}

TEST_F(OAuthGrantsTest, ExplicitEndpointsOverrideDiscoveryWhichStillMustSucceed) {
    // The query makes the peer return the token under the name from_url, and token_field tells the
    // resolver to read it there. A success therefore proves that the explicit URL was used and not
    // the discovered one.
    auto config = at_peer("?token_field=from_url");
    config.client_id = "public-client";
    config.token_field = "from_url";
    config.issuer = url("http", "/both");
    auto both = outcome(provider("both", config));
    ASSERT_TRUE(both.has_value()) << both.error().display();
    EXPECT_EQ(received("http", "/oauth/token")[0]["url"], "/oauth/token?token_field=from_url");

    // An empty tokenUrl keeps the discovered endpoint (which has no knob).
    environment.variables = {{"nothing", ""}};
    // Substitutes to an empty string, which counts as no URL. The discovered endpoint answers with
    // the usual access_token, so the complaint about from_url shows which endpoint was asked.
    config.token_url = "{{nothing}}";
    EXPECT_EQ(failure(provider("emptied", config)),
              "OAuth provider 'emptied': no `from_url` in the token response (fields: "
              "access_token, token_type, expires_in)");

    // The explicit token URL would be enough for the request, but a configured issuer whose
    // discovery fails still ends the sign-in.
    config.issuer = url("http", "/fail-500");
    config.token_url = url("http", "/oauth/token");
    EXPECT_TRUE(failure(provider("broken-discovery", config)).starts_with("OIDC discovery at "));
}

TEST_F(OAuthGrantsTest, EveryFailureHasItsMessage) {
    const std::string http = url("http", "");
    // Another host and port than the token endpoint, used as the redirect's target. Its log is
    // checked at the end and must be empty.
    const std::string other_host =
        "http://127.0.0.2:" + std::to_string(peer->port("httpOtherHost")) + "/oauth/token";
    secrets = {{"cs", "test-secret"}};
    // One way to break, or in one case not break, a working provider. The shape function edits the
    // config that at_peer builds, so a row states just its difference.
    struct Case {
        std::string label;
        std::function<void(schema::OAuthConfig&)> shape;
        std::string message;  // exact, or a prefix when it ends in "…"
    };
    // Also drops the explicit token URL, so that the endpoint can come from discovery alone. The
    // returned function outlives the parameter and must hold a copy of it; a reference would
    // dangle.
    const auto issuer = [](std::string value) {
        return [value](schema::OAuthConfig& c) {
            c.issuer = value;
            c.token_url.reset();
        };
    };
    // Sets no issuer, so these rows skip discovery and fail at the token request or while its
    // answer is read.
    const auto token_url = [](std::string value) {
        return [value](schema::OAuthConfig& c) { c.token_url = value; };
    };
    // Rows with "…" leave the ending open because it comes from the network or the JSON parser.
    // The "(ok)" row checks that a slash at the end of the document's issuer is no mismatch. The
    // form-encoded reply "access_token=leaked" is 13 + 6 = 19 bytes, and just that size is
    // reported. In the last row the member exists but is a number, so it is listed among the
    // fields and still doesn't count as a token.
    const std::vector<Case> cases = {
        {"unreachable issuer", issuer("http://127.0.0.1:1"),
         "OIDC discovery failed for http://127.0.0.1:1/.well-known/openid-configuration: …"},
        {"discovery refused", issuer(http + "/fail-503/"),
         "OIDC discovery at " + http +
             "/fail-503/.well-known/openid-configuration returned 503 Service Unavailable — "
             "check the issuer, or set the endpoints explicitly (authorizationUrl / tokenUrl)"},
        {"discovery not JSON", issuer(http + "/not-json"),
         "OIDC discovery document at " + http +
             "/not-json/.well-known/openid-configuration was not JSON: …"},
        {"another issuer's document", issuer(http + "/x/other-issuer"),
         "OIDC discovery for '" + http +
             "/x/other-issuer' returned the issuer 'https://issuer.invalid'"},
        {"issuer with a trailing slash in the document", issuer(http + "/slash-issuer"), "(ok)"},
        {"no token endpoint discovered", issuer(http + "/no-token"),
         "OAuth provider 'p' has no token endpoint — set config.oauth.issuer for discovery, or "
         "config.oauth.tokenUrl explicitly"},
        {"issuer that substitutes to nothing",
         [](schema::OAuthConfig& c) {
             // Resolves to an empty string through the variable set before the loop, and is then
             // treated like an issuer that was never given: no discovery, and the message about
             // the missing endpoint.
             c.issuer = "{{nothing}}";
             c.token_url.reset();
         },
         "OAuth provider 'p' has no token endpoint — set config.oauth.issuer for discovery, or "
         "config.oauth.tokenUrl explicitly"},
        {"client secret not among the secrets",
         [](schema::OAuthConfig& c) { c.client_secret_ref = "absent"; },
         "OAuth provider 'p' needs secret 'absent' (client secret)"},
        {"refresh grant without a token",
         [](schema::OAuthConfig& c) {
             // A reference to a secret that doesn't exist is reported as having no refresh token
             // available, unlike the missing client secret above, which is named in its message.
             c.grant = OAuthGrant::refreshToken;
             c.refresh_token_ref = "absent";
         },
         "OAuth provider 'p' uses the refresh_token grant but no refresh token is available — set "
         "config.oauth.refreshTokenRef to a keychain entry holding one"},
        {"token endpoint unreachable", token_url("http://127.0.0.1:1/token"),
         "OAuth provider 'p': token request to http://127.0.0.1:1/token failed: …"},
        {"error and description",
         token_url(http + "/oauth/token?status=400&error=invalid_scope&description=nope"),
         "OAuth provider 'p': token endpoint returned 400 Bad Request invalid_scope: nope"},
        {"error without description",
         token_url(http + "/oauth/token?status=400&error=invalid_scope"),
         "OAuth provider 'p': token endpoint returned 400 Bad Request invalid_scope: "
         "{\"error\":\"invalid_scope\"}"},
        {"a redirect is not followed",
         token_url(http + "/oauth/token?status=307&location=" + other_host),
         "OAuth provider 'p': token endpoint returned 307 Temporary Redirect server_error: "
         "{\"error\":\"server_error\"}"},
        {"JSON null", token_url(http + "/oauth/token?raw=null"),
         "OAuth provider 'p': the token endpoint's response was not JSON: null"},
        {"a form-encoded credential is not shown",
         token_url(http +
                   "/oauth/token?raw=access_token%3Dleaked&type=application/x-www-form-urlencoded"),
         "OAuth provider 'p': the token endpoint's response was not JSON: (19 bytes of "
         "application/x-www-form-urlencoded, not shown)"},
        {"an array", token_url(http + "/oauth/token?raw=%5B1%5D"),
         "OAuth provider 'p': no `access_token` in the token response (fields: )"},
        {"a token that is a number",
         token_url(http + "/oauth/token?raw=%7B%22access_token%22%3A5%2C%22b%22%3A1%7D"),
         "OAuth provider 'p': no `access_token` in the token response (fields: access_token, b)"},
    };
    // Has to be set before the loop: the row with the empty issuer only stores the template, which
    // is substituted when its sign-in runs.
    environment.variables = {{"nothing", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto config = at_peer();
        config.client_id = "public-client";
        c.shape(config);
        // All rows share the provider name "p", and the "(ok)" row obtains a token. Without this,
        // the row after it could be answered from the cache and never reach its failure.
        authenticator.invalidate("p", std::nullopt);
        expect_message(failure(provider("p", config)), c.message);
    }
    // The oauth member is left unset, so the refusal must come before anything in it is read.
    EXPECT_EQ(
        failure(schema::AuthProvider{.name = "bare", .kind = schema::AuthProviderKind::oauth2}),
        "OAuth provider 'bare' has no `oauth` configuration (grant, clientId, "
        "issuer/tokenUrl)");
    // Neither the redirect's target nor the other issuer's token endpoint
    // was ever sent the client's request.
    EXPECT_TRUE(received("httpOtherHost").empty());
    for (const auto& entry : received("http", "/oauth/token"))
        EXPECT_EQ(entry["url"].get<std::string>().find("stolen"), std::string::npos);
}

TEST(OAuthTokenResponse, ValuesAndLifetimeComeFromTheirMembers) {
    using json = nlohmann::ordered_json;
    // Whole seconds until expiry, or nothing when there is none. Some time passes between reading
    // the response and this call, and the cast cuts off fractions: 3569.998 seconds would become
    // 3569. Adding half a second first gives 3570.498 and so 3570.
    const auto seconds_left = [](const AuthOutcome& outcome) -> std::optional<long> {
        if (!outcome.expiry) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::seconds>(*outcome.expiry - Clock::now() +
                                                                std::chrono::milliseconds(500))
            .count();
    };
    struct Case {
        json expires_in;
        // Empty means that the response must set no expiry at all.
        std::optional<long> left;
    };
    // The margin is 30 seconds with a floor of one: 3600 gives 3570, while 10 and 0 would fall
    // below zero and give 1. A string, a fraction, a negative number, null and an array give no
    // expiry.
    const std::vector<Case> cases = {{10, 1},      {3600, 3570}, {0, 1},       {"3600", {}},
                                     {3600.5, {}}, {-5, {}},     {json(), {}}, {json::array(), {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expires_in.dump());
        json reply{{"access_token", "a"}, {"expires_in", c.expires_in}};
        auto outcome = outcome_from_token_response(reply, "access_token", "p");
        // An unusable lifetime never fails the response; the token is accepted and simply has no
        // known expiry.
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(seconds_left(*outcome), c.left);
    }
    // The token is stored as "token" whatever its member was called, and the other two names
    // change to camel case. The refresh token is left out of the values, which keeps it away from
    // whoever reads them; the resolver remembers it separately.
    auto full = outcome_from_token_response(
        json{{"tok", "t"}, {"id_token", "i"}, {"token_type", "Bearer"}, {"refresh_token", "r"}},
        "tok", "p");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->values, (std::map<std::string, std::string>{
                                {"idToken", "i"}, {"token", "t"}, {"tokenType", "Bearer"}}));
    // Optional members that are not strings are dropped without an error, so the token is the one
    // value left. They are not turned into text, as the script provider does with numbers.
    auto odd = outcome_from_token_response(
        json{{"access_token", "t"}, {"id_token", 1}, {"token_type", nullptr}}, "access_token", "p");
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->values.size(), 1u);
}

}  // namespace
}  // namespace quorvel::engine::auth::oauth
