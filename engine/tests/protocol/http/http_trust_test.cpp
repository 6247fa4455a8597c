// Trust and client identities against the TLS peers: CA bundles, the
// platform store, the insecure mode, mutual TLS, and the builder's errors.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "protocol/http/http_test_support.hpp"

namespace quorvel::engine::protocol::http::testing {
namespace {

class HttpTrust : public HttpPeerTest {};

TEST_F(HttpTrust, ServerCertificatesAreTrustedOnlyWhereTheSettingsSaySo) {
    const std::string ca = peer->ca_file();
    const std::string self_signed = peer->ready()["selfSignedCert"].get<std::string>();
    // A bundle with no certificate in it (no PEM at all, or only a key)
    // adds nothing to trust and is no error.
    const auto dir = std::filesystem::temp_directory_path() / "quorvel-http-trust-roots";
    std::filesystem::create_directories(dir);
    const std::string no_pem = (dir / "empty.pem").string();
    { std::ofstream(no_pem) << "nothing here\n"; }
    const std::string key_only = (dir / "key.pem").string();
    { std::ofstream(key_only) << file_text(peer->client_key_file()); }
    struct Case {
        const char* name;
        const char* listener;
        std::optional<schema::TlsSettings> tls;
        bool insecure;
        bool accepted;
    };
    const Case cases[] = {
        {"built-in roots do not know the private CA", "https", std::nullopt, false, false},
        {"a CA bundle trusts it", "https", ca_bundle(ca), false, true},
        {"an empty bundle path reads nothing", "https", ca_bundle(""), false, false},
        {"a bundle without PEM trusts nothing more", "https", ca_bundle(no_pem), false, false},
        {"a bundle of only a key trusts nothing more", "https", ca_bundle(key_only), false, false},
        {"a bundle without certificates is no error", "http", ca_bundle(no_pem), false, true},
        {"expired even with the CA", "httpsExpired", ca_bundle(ca), false, false},
        {"self-signed is not the CA's", "httpsSelfSigned", ca_bundle(ca), false, false},
        {"self-signed trusted as its own root", "httpsSelfSigned", ca_bundle(self_signed), false,
         true},
        {"wrong host name", "httpsOtherName", ca_bundle(ca), false, false},
        {"insecure: expired", "httpsExpired", std::nullopt, true, true},
        {"insecure: self-signed", "httpsSelfSigned", std::nullopt, true, true},
        {"insecure: wrong host name", "httpsOtherName", std::nullopt, true, true},
    };
    HttpProtocol http;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = get(url(c.listener, "/echo"));
        request.settings = schema::SendSettings{.insecure = c.insecure, .tls = c.tls};
        const auto response = http.send(request);
        if (c.accepted) {
            ASSERT_TRUE(response.has_value()) << response.error().display();
            EXPECT_EQ(response->status, 200);
        } else {
            ASSERT_FALSE(response.has_value());
            EXPECT_EQ(response.error().kind(), EngineError::Kind::Http)
                << response.error().display();
        }
    }
    std::filesystem::remove_all(dir);
}

TEST_F(HttpTrust, PlatformStoreIsReadOnlyOnRequestAndHonoursSslCertFile) {
    const char* before = std::getenv("SSL_CERT_FILE");
    const std::string saved = before ? before : "";
    ::setenv("SSL_CERT_FILE", peer->ca_file().c_str(), 1);
    HttpProtocol http;
    auto request = get(url("https", "/echo"));
    schema::TlsSettings os;
    os.use_os_trust_store = true;
    request.settings = schema::SendSettings{.tls = os};
    const auto trusted = http.send(request);
    request.settings->tls->use_os_trust_store = false;
    const auto refused = http.send(request);
    if (before) {
        ::setenv("SSL_CERT_FILE", saved.c_str(), 1);
    } else {
        ::unsetenv("SSL_CERT_FILE");
    }
    ASSERT_TRUE(trusted.has_value()) << trusted.error().display();
    EXPECT_EQ(trusted->status, 200);
    ASSERT_FALSE(refused.has_value());
}

TEST_F(HttpTrust, MutualTlsPresentsTheIdentityFromSecrets) {
    HttpProtocol http;
    auto request = get(url("mtls", "/echo"));
    schema::TlsSettings tls = ca_bundle(peer->ca_file());
    tls.client_cert_ref = "CERT";
    tls.client_key_ref = "KEY";
    request.settings = schema::SendSettings{.tls = tls};
    const SecretValues secrets = {{"CERT", file_text(peer->client_cert_file())},
                                  {"KEY", file_text(peer->client_key_file())}};
    const auto settings = settings_of(*request.settings);
    const auto response = http.send_with(request, SendContext{settings, secrets});
    ASSERT_TRUE(response.has_value()) << response.error().display();
    EXPECT_EQ(echo_of(*response)["clientCert"], "quorvel-test-client");

    // Without an identity the server ends the handshake.
    auto bare = get(url("mtls", "/echo"));
    bare.settings = schema::SendSettings{.tls = ca_bundle(peer->ca_file())};
    const auto refused = http.send(bare);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), EngineError::Kind::Http);
}

TEST_F(HttpTrust, BuilderFailuresAreTransportErrorsInStepOrder) {
    const auto dir = std::filesystem::temp_directory_path() / "quorvel-http-trust-test";
    std::filesystem::create_directories(dir);
    const std::string garbage = (dir / "garbage.pem").string();
    {
        std::ofstream(garbage) << "-----BEGIN CERTIFICATE-----\nnot base64 at all!!\n"
                                  "-----END CERTIFICATE-----\n";
    }
    const std::string missing = (dir / "missing.pem").string();
    const std::string ca = peer->ca_file();

    const auto tls_with = [](std::optional<std::string> bundle, std::optional<std::string> cert,
                             std::optional<std::string> key) {
        schema::TlsSettings tls;
        tls.ca_bundle_path = std::move(bundle);
        tls.client_cert_ref = std::move(cert);
        tls.client_key_ref = std::move(key);
        return tls;
    };
    schema::ProxySettings bad_proxy{.url = "ftp://user:hunter2@127.0.0.1:21"};
    schema::ProxySettings auth_proxy{.url = "http://127.0.0.1:1",
                                     .auth = schema::ProxyAuth{"proxy-user", "PROXY_PASS"}};
    struct Case {
        const char* name;
        schema::SendSettings settings;
        SecretValues secrets;
        std::string text;
    };
    const Case cases[] = {
        {"unreadable bundle",
         {.tls = tls_with(missing, "CERT", std::nullopt)},
         {},
         "cannot read CA bundle " + missing + ": No such file or directory"},
        {"corrupt PEM, reported before the lone certificate reference",
         {.tls = tls_with(garbage, "CERT", std::nullopt)},
         {},
         "CA bundle " + garbage + " is not valid PEM: "},
        {"only one reference, even with a valid bundle",
         {.tls = tls_with(ca, std::nullopt, "KEY")},
         {},
         "mTLS needs both tls.clientCertRef and tls.clientKeyRef — one was set without the "
         "other"},
        {"missing certificate secret",
         {.tls = tls_with(std::nullopt, "CERT", "KEY")},
         {{"KEY", "k"}},
         "tls.clientCertRef references the secret CERT, which the host did not provide — add it "
         "to the keychain (or check the reference name)"},
        {"missing key secret",
         {.tls = tls_with(std::nullopt, "CERT", "KEY")},
         {{"CERT", file_text(peer->client_cert_file())}},
         "tls.clientKeyRef references the secret KEY"},
        {"identity that is not PEM",
         {.tls = tls_with(std::nullopt, "CERT", "KEY")},
         {{"CERT", "junk"}, {"KEY", "junk"}},
         "client certificate is not usable: "},
        {"key of another certificate",
         {.tls = tls_with(std::nullopt, "CERT", "KEY")},
         {{"CERT", file_text(peer->client_cert_file())},
          {"KEY", file_text(peer->rogue_client_key_file())}},
         "client certificate is not usable: "},
        {"proxy URL refused, credentials hidden",
         {.proxy = bad_proxy},
         {},
         "proxy URL ftp://127.0.0.1:21 is not usable: "},
        {"missing proxy password",
         {.proxy = auth_proxy},
         {},
         "proxy.auth.passwordRef references the secret PROXY_PASS"},
    };
    HttpProtocol http;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = get(url("http", "/echo"));
        request.settings = c.settings;
        const auto settings = settings_of(c.settings);
        const auto response = http.send_with(request, SendContext{settings, c.secrets});
        ASSERT_FALSE(response.has_value());
        ASSERT_EQ(response.error().kind(), EngineError::Kind::Transport)
            << response.error().display();
        const std::string& message = response.error().message();
        EXPECT_TRUE(message.starts_with(c.text)) << message;
        EXPECT_EQ(message.find("hunter2"), std::string::npos);
    }
    EXPECT_EQ(http.cached_client_count(), 0u);

    // Through send, which has no secrets, every reference is missing.
    auto request = get(url("http", "/echo"));
    request.settings = schema::SendSettings{.tls = tls_with(std::nullopt, "CERT", "KEY")};
    const auto sent = http.send(request);
    ASSERT_FALSE(sent.has_value());
    EXPECT_NE(sent.error().display().find("references the secret CERT"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// OpenSSL reads the system's configuration only when a transfer may speak
// TLS, yet its policy must govern that first TLS connection. Run in a fresh
// process so that no earlier test has loaded the configuration: a plain
// request first, then an HTTPS one that a policy of security level 4 must
// refuse (the peer's keys are P-256, too weak there), with the reason kept
// in the error.
TEST_F(HttpTrust, SystemOpenSslPolicyGovernsTheFirstTlsConnection) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto policy = std::filesystem::temp_directory_path() /
                        ("quorvel-openssl-policy-" + std::to_string(::getpid()) + ".cnf");
    {
        std::FILE* file = std::fopen(policy.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(
            "openssl_conf = openssl_init\n[openssl_init]\nssl_conf = ssl_sect\n"
            "[ssl_sect]\nsystem_default = system_default_sect\n"
            "[system_default_sect]\nCipherString = DEFAULT:@SECLEVEL=4\n",
            file);
        std::fclose(file);
    }
    ::setenv("OPENSSL_CONF", policy.c_str(), 1);
    EXPECT_EXIT(
        {
            HttpProtocol http;
            const auto plain = http.send(get(url("http", "/echo")));
            if (!plain || plain->status != 200) std::_Exit(2);
            auto secure = get(url("https", "/echo"));
            // Insecure: no trust material is read that could load the
            // configuration earlier; the transfer itself must.
            secure.settings = schema::SendSettings{.insecure = true};
            const auto refused = http.send(secure);
            if (refused) std::_Exit(3);
            std::fprintf(stderr, "%s\n", refused.error().display().c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "handshake failure");
    ::unsetenv("OPENSSL_CONF");
    std::filesystem::remove(policy);
}

}  // namespace
}  // namespace quorvel::engine::protocol::http::testing
