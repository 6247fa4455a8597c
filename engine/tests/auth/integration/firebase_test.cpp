// Firebase's password sign-in against the fixture peer's Identity Toolkit
// route, over TLS with the peers' private CA, and the rule that chooses a
// custom-token sign-in instead.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "auth/auth_peer_support.hpp"
#include "codec/base64.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/testing/temp_folder.hpp"

namespace quorvel::engine::auth::integration {
namespace {

using schema::AuthIntegration;
using testing::integration_provider;

// What a shell command printed on standard output.
std::string output_of(const std::string& command) {
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
    std::string out;
    char buf[256];
    while (pipe && fgets(buf, sizeof buf, pipe.get()))
        out += buf;
    return out;
}

std::string read_file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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

    const testing::TrustPeerCa trust;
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
        {"an unreadable service-account key is returned unchanged",
         with(config(), {{"serviceAccountRef", "sa"}}),
         {alice()},
         "carol",
         "service account JSON is invalid (missing field `project_id`) — paste the whole key "
         "file"},
        {"an empty sender is no declared sender: its password under config passwordRef",
         with(config(), {{"passwordRef", "none"}}),
         {alice()},
         "",
         "Firebase provider 'p' needs secret 'none' (password for )"},
        {"an empty sender takes the custom-token path, as an id without a record",
         with(config(), {{"serviceAccountRef", "sa"}}),
         {alice()},
         "",
         "service account JSON is invalid (missing field `project_id`) — paste the whole key "
         "file"},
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

TEST_F(FirebaseTest, CustomTokenSignInSignedForTheSenderAndVerifiedByOpenssl) {
    quorvel::testing::TempFolder folder;
    const auto key = folder.path() / "key.pem";
    const auto pub = folder.path() / "key.pub";
    ASSERT_EQ(std::system(("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" +
                           key.string() + "' 2>/dev/null && openssl pkey -in '" + key.string() +
                           "' -pubout -out '" + pub.string() + "'")
                              .c_str()),
              0);
    secrets["sa"] = nlohmann::json{{"project_id", "proj"},
                                   {"client_email", "svc@proj.example"},
                                   {"private_key", read_file_text(key)}}
                        .dump();
    auto config_with_account = config();
    config_with_account["serviceAccountRef"] = "sa";

    // "carol" is declared nowhere: the context's sender is the uid all the same.
    auto signed_in = outcome(
        integration_provider("fb", AuthIntegration::firebase, config_with_account, {alice()}),
        "carol");
    ASSERT_TRUE(signed_in.has_value()) << signed_in.error().display();
    const auto log = received("https", "/firebase");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["url"], "/firebase/v1/accounts:signInWithCustomToken?key=peer-api-key");
    const auto body = text::parse_json(log[0]["body"].get<std::string>());
    ASSERT_TRUE(body.has_value());
    ASSERT_EQ(body->size(), 2u);
    EXPECT_EQ((*body)["returnSecureToken"], true);
    const std::string token = (*body)["token"];

    const auto last_dot = token.rfind('.');
    const auto first_dot = token.find('.');
    const auto claims = text::parse_json(*codec::base64_decode_strict(
        token.substr(first_dot + 1, last_dot - first_dot - 1), codec::Base64Alphabet::url_safe,
        codec::Base64Padding::unpadded));
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ((*claims)["uid"], "carol");
    EXPECT_EQ((*claims)["iss"], "svc@proj.example");

    const auto signature = codec::base64_decode_strict(std::string_view(token).substr(last_dot + 1),
                                                       codec::Base64Alphabet::url_safe,
                                                       codec::Base64Padding::unpadded);
    ASSERT_TRUE(signature.has_value());
    const auto sig = folder.write("token.sig", *signature).string();
    const auto verify = [&](const std::string& signed_part) {
        const auto input = folder.write("input", signed_part).string();
        return output_of("openssl dgst -sha256 -verify '" + pub.string() + "' -signature '" + sig +
                         "' '" + input + "' 2>/dev/null");
    };
    EXPECT_EQ(verify(token.substr(0, last_dot)), "Verified OK\n");
    EXPECT_EQ(verify(token.substr(0, last_dot) + "x"), "Verification failure\n");

    // Both the custom token and the ID token it bought are kept out of reports.
    const auto redacted = authenticator.values_to_redact();
    for (const auto& value : {token, signed_in->values.at("token")}) {
        EXPECT_NE(std::find(redacted.begin(), redacted.end(), value), redacted.end());
    }
}

}  // namespace
}  // namespace quorvel::engine::auth::integration
