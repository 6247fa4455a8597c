// Keycloak and Auth0 sign-ins against the fixture peer's token endpoints
// (Auth0 over TLS with the peers' private CA), and the pieces every
// identity-provider integration shares.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "auth/auth_peer_support.hpp"
#include "auth/integration/integration_resolver.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"

namespace quorvel::engine::auth::integration {
namespace {

using schema::AuthIntegration;

using testing::integration_provider;

class KeycloakAuth0Test : public testing::AuthPeerTest {
  protected:
    void SetUp() override {
        AuthPeerTest::SetUp();
        use_integrations();
    }

    // The one token request the listener received.
    nlohmann::json token_request(std::string_view listener, std::string_view path) const {
        const auto requests = received(listener, path);
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? nlohmann::json() : requests.front();
    }
};

TEST_F(KeycloakAuth0Test, KeycloakPostsTheExactFormsOfBothGrants) {
    environment.variables = {{"kc", url("http", "")}, {"realm", "demo"}};
    secrets = {{"CLIENT_SECRET", "test-secret"}, {"alice-pw", "alice-pass"}};
    schema::TextMap config{{"baseUrl", "{{kc}}///"},
                           {"realm", "{{realm}}"},
                           {"clientId", "test-client"},
                           {"tokenUrl", ""}};

    auto service = outcome(integration_provider("kc", AuthIntegration::keycloak, config));
    ASSERT_TRUE(service.has_value()) << service.error().display();
    EXPECT_TRUE(service->values.at("token").starts_with("at-"));
    EXPECT_EQ(service->values.size(), 1u);
    ASSERT_TRUE(service->expiry.has_value());
    auto sent = token_request("http", "/realms/");
    EXPECT_EQ(sent["path"], "/realms/demo/protocol/openid-connect/token");
    EXPECT_EQ(sent["body"],
              "grant_type=client_credentials&client_id=test-client&client_secret="
              "test-secret");
    EXPECT_EQ(sent["headers"]["content-type"], "application/x-www-form-urlencoded");
    EXPECT_FALSE(sent["headers"].contains("authorization"));

    ASSERT_TRUE(peer->reset_log().has_value());
    config["grant"] = "password";
    config["scope"] = "openid profile";
    schema::AuthSender alice{.id = "alice", .secret_ref = "alice-pw"};
    alice.vars = {{"email", "alice@example.com"}, {"username", "not-this"}};
    auto user =
        outcome(integration_provider("kc-user", AuthIntegration::keycloak, config, {alice}));
    ASSERT_TRUE(user.has_value()) << user.error().display();
    EXPECT_EQ(token_request("http", "/realms/")["body"],
              "grant_type=password&client_id=test-client&scope=openid+profile&client_secret=test-"
              "secret&username=alice%40example.com&password=alice-pass");
}

TEST_F(KeycloakAuth0Test, Auth0SignsInOverTlsAtTheTenantDomain) {
    const testing::TrustPeerCa trust(peer->ca_file());
    const std::string domain = "127.0.0.1:" + std::to_string(peer->port("https"));
    secrets = {{"a0-secret", "test-secret"}, {"PASSWORD", "bob-pass"}};
    schema::TextMap config{{"domain", domain + "/"},
                           {"clientId", "test-client"},
                           {"audience", "https://api.example/v1"},
                           {"clientSecretRef", "a0-secret"}};

    auto service = outcome(integration_provider("a0", AuthIntegration::auth0, config));
    ASSERT_TRUE(service.has_value()) << service.error().display();
    auto sent = token_request("https", "/oauth/token");
    EXPECT_EQ(sent["body"],
              "grant_type=client_credentials&client_id=test-client&audience=https%3A%"
              "2F%2Fapi.example%2Fv1&client_secret=test-secret");

    // The sender the request names, undeclared: its id is the user name and
    // the password comes from "PASSWORD".
    ASSERT_TRUE(peer->reset_log().has_value());
    config["grant"] = "password";
    auto user = outcome(integration_provider("a0-user", AuthIntegration::auth0, config), "bob");
    ASSERT_TRUE(user.has_value()) << user.error().display();
    EXPECT_EQ(token_request("https", "/oauth/token")["body"],
              "grant_type=password&client_id=test-client&audience=https%3A%2F%2Fapi.example%2Fv1&"
              "client_secret=test-secret&username=bob&password=bob-pass");
}

TEST_F(KeycloakAuth0Test, EveryFailureHasItsMessage) {
    const std::string http = url("http", "");
    secrets = {{"PASSWORD", "pw"}};
    struct Case {
        std::string label;
        std::optional<AuthIntegration> integration;
        schema::TextMap config;
        std::string message;  // exact, or a prefix when it ends in "…"
    };
    const std::vector<Case> cases = {
        {"no integration", std::nullopt, {}, "integration provider 'p' has no `integration` set"},
        {"no base URL and no realm",
         AuthIntegration::keycloak,
         {{"baseUrl", ""}},
         "provider 'p' needs config.baseUrl"},
        {"no realm",
         AuthIntegration::keycloak,
         {{"baseUrl", http}},
         "provider 'p' needs config.realm"},
        {"no domain",
         AuthIntegration::auth0,
         {{"tokenUrl", ""}},
         "Auth0 provider 'p' needs config.domain (e.g. my-tenant.eu.auth0.com)"},
        {"client secret not among the secrets",
         AuthIntegration::keycloak,
         {{"tokenUrl", http + "/oauth/token"}, {"clientSecretRef", "kc-secret"}},
         "provider 'p' needs secret 'kc-secret'"},
        {"password grant without any sender",
         AuthIntegration::keycloak,
         {{"tokenUrl", http + "/oauth/token"}, {"grant", "password"}},
         "Keycloak provider 'p' has no sender — add a sender (email + password) or set "
         "config.email"},
        {"password under another reference",
         AuthIntegration::auth0,
         {{"tokenUrl", http + "/oauth/token"},
          {"grant", "password"},
          {"email", "carol@example.com"},
          {"passwordRef", "carol-pw"}},
         "Auth0 provider 'p' needs secret 'carol-pw' (password for carol@example.com)"},
        {"unreachable endpoint",
         AuthIntegration::keycloak,
         {{"tokenUrl", "http://127.0.0.1:1/t"}},
         "token request failed: …"},
        {"a URL the client cannot use",
         AuthIntegration::auth0,
         {{"domain", "https://x"}},
         "token request failed: …"},
        {"refused client",
         AuthIntegration::keycloak,
         {{"tokenUrl", http + "/oauth/token"}, {"clientId", "nobody"}},
         "token endpoint returned 401 Unauthorized: {\"error\":\"invalid_client\"}"},
        {"a redirect is refused",
         AuthIntegration::keycloak,
         {{"tokenUrl", http + "/oauth/token?status=302&location=/oauth/token"}},
         "token endpoint returned 302 Found: {\"error\":\"server_error\"}"},
        {"a refused reply's credential is masked",
         AuthIntegration::keycloak,
         {{"tokenUrl", http + "/oauth/token?status=400&description=eyJhbGc.eyJzdWIi.c2ln"}},
         "token endpoint returned 400 Bad Request: "
         "{\"error\":\"server_error\",\"error_description\":\"***\"}"},
        {"not JSON",
         AuthIntegration::keycloak,
         {{"tokenUrl", http + "/oauth/token?raw=token%3Dx&type=text/plain"}},
         "token response was not JSON: …"},
        {"empty body",
         AuthIntegration::keycloak,
         {{"tokenUrl", http + "/oauth/token?raw="}},
         "token response was not JSON: …"},
        {"a token that is a number",
         AuthIntegration::auth0,
         {{"tokenUrl", http + "/oauth/token?raw=%7B%22access_token%22%3A5%7D"}},
         "provider 'p': no `access_token` in token response"},
        {"a token field of its own",
         AuthIntegration::keycloak,
         {{"tokenUrl", http + "/oauth/token?token_field=jwt"},
          {"clientId", "public-client"},
          {"tokenField", "jwt"}},
         "(ok)"},
        {"an empty token field means access_token",
         AuthIntegration::keycloak,
         {{"tokenUrl", http + "/oauth/token?token_field=jwt"},
          {"clientId", "public-client"},
          {"tokenField", ""}},
         "provider 'p': no `access_token` in token response"},
        {"a grant spelled otherwise gets no sender fields",
         AuthIntegration::keycloak,
         {{"tokenUrl", http + "/oauth/token"},
          {"clientId", "public-client"},
          {"grant", "Password"}},
         "token endpoint returned 400 Bad Request: {\"error\":\"unsupported_grant_type\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        authenticator.invalidate("p", std::nullopt);
        expect_message(failure(integration_provider("p", c.integration, c.config)), c.message);
    }
    // Only the refused client and the misspelt grant asked the plain
    // endpoint: the redirect to it was not followed, and no configuration
    // or secret problem sent anything.
    const auto requests = received("http", "/oauth/token");
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& entry) { return entry["url"] == "/oauth/token"; }),
              2);
}

TEST(ResolvedConfig, FillsPlaceholdersAndTreatsEmptyAsUnset) {
    schema::Environment environment;
    environment.variables = {{"a", "{{b}}"}, {"b", "2"}, {"region", "eu"}};
    const ResolvedConfig config({{"one", "{{region}}-x"},
                                 {"spaced", "{{ region }}"},
                                 {"unknown", "{{nowhere}}"},
                                 {"chained", "{{a}}"},
                                 {"empty", ""}},
                                environment);
    EXPECT_EQ(config.get("one"), "eu-x");
    EXPECT_EQ(config.get("spaced"), "{{ region }}");
    EXPECT_EQ(config.get("unknown"), "{{nowhere}}");
    EXPECT_EQ(config.get("chained"), "2");
    EXPECT_EQ(config.get("empty"), std::nullopt);
    EXPECT_EQ(config.get_or("empty", "fallback"), "fallback");
    EXPECT_EQ(config.get("absent"), std::nullopt);
}

TEST(SenderCredentials, PickTheSenderItsAddressAndItsPassword) {
    const schema::Environment environment;
    const std::filesystem::path root(".");
    const SecretValues secrets{{"PASSWORD", "default-pw"}, {"own", "own-pw"}, {"cfg", "cfg-pw"}};
    schema::AuthSender named{.id = "u1", .secret_ref = "own"};
    named.vars = {{"username", "user-one"}};
    schema::AuthSender plain{.id = "u2"};
    schema::AuthSender empty_ref{.id = "u3", .secret_ref = ""};
    schema::AuthSender nameless{.id = "", .secret_ref = "cfg"};
    nameless.vars = {{"email", "nobody@x"}};
    struct Case {
        std::string label;
        std::optional<std::string> sender;
        schema::TextMap config;
        std::vector<schema::AuthSender> senders;
        std::string expected;  // "email/password" or the error
    };
    const std::vector<Case> cases = {
        {"the context's sender", "u2", {{"userId", "u1"}}, {named, plain}, "u2/default-pw"},
        {"an empty context sender is an id like any other, not the first sender",
         "",
         {{"userId", "u1"}},
         {named, plain},
         "/default-pw"},
        {"an empty context sender picks a sender declared with the empty id",
         "",
         {},
         {named, nameless},
         "nobody@x/cfg-pw"},
        {"userId before the first sender",
         std::nullopt,
         {{"userId", "u2"}},
         {named, plain},
         "u2/default-pw"},
        {"the first sender", std::nullopt, {}, {named, plain}, "user-one/own-pw"},
        {"passwordRef when the sender has none",
         std::nullopt,
         {{"passwordRef", "cfg"}},
         {plain},
         "u2/cfg-pw"},
        {"config email without senders", std::nullopt, {{"email", "e@x"}}, {}, "e@x/default-pw"},
        {"an undeclared id", "ghost", {}, {named}, "ghost/default-pw"},
        {"a present but empty secretRef",
         "u3",
         {{"passwordRef", "cfg"}},
         {empty_ref},
         "Label provider 'p' needs secret '' (password for u3)"},
        {"nobody",
         std::nullopt,
         {{"email", ""}},
         {},
         "Label provider 'p' has no sender — add a sender (email + password) or set "
         "config.email"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto provider = integration_provider("p", AuthIntegration::keycloak, {}, c.senders);
        const ResolvedConfig config(c.config, environment);
        const AuthContext context{environment, secrets, root, c.sender};
        const auto got = sender_credentials(provider, config, context, "Label");
        EXPECT_EQ(got ? got->email + "/" + got->password : got.error().display().substr(13),
                  c.expected);
    }
}

TEST(OutcomeFromJson, TokenAndLifetime) {
    const auto left = [](std::string_view body) -> std::optional<long> {
        auto outcome = outcome_from_json(body, "access_token", "p");
        EXPECT_TRUE(outcome.has_value()) << body;
        if (!outcome || !outcome->expiry) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::seconds>(*outcome->expiry - Clock::now() +
                                                                std::chrono::milliseconds(500))
            .count();
    };
    EXPECT_EQ(left(R"( {"access_token":"t","expires_in":20} )"), 1);
    EXPECT_EQ(left(R"({"access_token":"t","expires_in":3600})"), 3570);
    EXPECT_EQ(left(R"({"access_token":"t","expires_in":"3600"})"), std::nullopt);
    EXPECT_EQ(left(R"({"access_token":"t","expires_in":3.6e3})"), std::nullopt);
    EXPECT_EQ(left(R"({"access_token":"t","expires_in":-1})"), std::nullopt);
    EXPECT_EQ(left(R"({"access_token":"t"})"), std::nullopt);
    const auto array = outcome_from_json("[]", "access_token", "p");
    ASSERT_FALSE(array.has_value());
    EXPECT_EQ(array.error().display(),
              "auth failed: provider 'p': no `access_token` in token response");
}

// The send's deadline (a chain's time budget) ends a slow sign-in: the token
// endpoint answers only after five seconds, the deadline is 300 ms away.
TEST_F(KeycloakAuth0Test, ASlowTokenEndpointEndsAtTheSendsDeadline) {
    secrets = {{"CLIENT_SECRET", "test-secret"}};
    const auto provider = integration_provider(
        "kc", AuthIntegration::keycloak,
        {{"tokenUrl", url("http", "/delay/5000")}, {"clientId", "test-client"}});
    EngineContextRefs context;
    context.secrets = &secrets;
    const auto started = Clock::now();
    auto result = authenticator.outcome(provider, std::nullopt, environment, context,
                                        started + std::chrono::milliseconds(300));
    const auto elapsed = Clock::now() - started;
    ASSERT_FALSE(result.has_value());
    ASSERT_EQ(result.error().kind(), EngineError::Kind::Auth) << result.error().display();
    expect_message(result.error().message(), "token request failed: …");
    EXPECT_GE(elapsed, std::chrono::milliseconds(250));
    EXPECT_LT(elapsed, std::chrono::seconds(3));
}

}  // namespace
}  // namespace quorvel::engine::auth::integration
