// Channels against the peers' TLS listeners: trust, client certificates, the
// insecure mode, proxies, and the texts of every refusal.

#include <optional>

#include "protocol/grpc/grpc_peer_support.hpp"
#include "quorvel/testing/scoped_env.hpp"
#include "quorvel/testing/silent_listener.hpp"

namespace quorvel::engine::protocol::grpc::testing {
namespace {

class GrpcChannel : public GrpcPeerTest {
  protected:
    SecretValues client_secrets() const {
        return {{"cert", file_text(peer->client_cert_file())},
                {"key", file_text(peer->client_key_file())}};
    }
    static schema::TlsSettings tls(std::optional<std::string> ca, bool with_identity = false) {
        schema::TlsSettings t;
        t.ca_bundle_path = std::move(ca);
        if (with_identity) {
            t.client_cert_ref = "cert";
            t.client_key_ref = "key";
        }
        return t;
    }
    // "sent" for a 200 response, else the error text.
    std::string outcome(GrpcProtocol& handler, const std::string& url,
                        schema::SendSettings settings, const SecretValues& secrets = {}) const {
        auto request = call(url, "Say", R"({"text":"tls"})");
        request.settings = std::move(settings);
        const auto response = send_with(handler, request, secrets);
        if (!response) return response.error().display();
        return response->status == 200 ? "sent" : response->body;
    }
};

TEST_F(GrpcChannel, TrustAndClientCertificates) {
    GrpcProtocol handler;
    const std::string ca = peer->ca_file();
    const auto tls_url = target("grpcs", "grpcs");
    const auto mtls_url = target("grpcsMtls", "grpcs");
    EXPECT_EQ(outcome(handler, tls_url, {.tls = tls(ca)}), "sent");
    EXPECT_EQ(outcome(handler, target("grpcs", "https"), {.tls = tls(ca)}), "sent");
    // The built-in roots do not know the private CA; an empty bundle path reads nothing.
    for (const auto& settings : {schema::SendSettings{}, schema::SendSettings{.tls = tls("")}}) {
        const auto refused = outcome(handler, tls_url, settings);
        EXPECT_EQ(refused.rfind("gRPC failed: connect failed: ", 0), 0u) << refused;
    }
    EXPECT_EQ(outcome(handler, tls_url, {.insecure = true}), "sent");
    EXPECT_EQ(outcome(handler, mtls_url, {.tls = tls(ca, true)}, client_secrets()), "sent");
    // Without a certificate the server ends the connection (under TLS 1.3
    // only after the handshake, so the call sees a broken stream).
    EXPECT_NE(outcome(handler, mtls_url, {.tls = tls(ca)}), "sent");

    EXPECT_EQ(outcome(handler, mtls_url, {.insecure = true, .tls = tls(std::nullopt, true)},
                      client_secrets()),
              "transport setup failed: a gRPC call cannot combine `insecure` with a client "
              "certificate — the insecure path uses its own TLS connector, which has no "
              "client-auth slot. Drop one of them.");
    EXPECT_EQ(outcome(handler, mtls_url, {.tls = tls(ca, true)}, {{"cert", "x"}}),
              "transport setup failed: tls.clientKeyRef references the secret key, which the host "
              "did not provide — add it to the keychain (or check the reference name)");
    auto half = tls(ca, true);
    half.client_key_ref.reset();
    EXPECT_EQ(outcome(handler, mtls_url, {.tls = half}, client_secrets()),
              "transport setup failed: mTLS needs both tls.clientCertRef and tls.clientKeyRef — "
              "one was set without the other");
    EXPECT_EQ(
        outcome(handler, mtls_url, {.tls = tls(ca, true)}, {{"cert", "junk"}, {"key", "junk"}})
            .rfind("gRPC failed: invalid TLS config: ", 0),
        0u);
    const std::string missing = peer->ca_file() + ".missing";
    EXPECT_EQ(
        outcome(handler, tls_url, {.tls = tls(missing)}),
        "transport setup failed: cannot read CA bundle " + missing + ": No such file or directory");
    // A bundle with no certificate in it (here only a key) adds nothing and
    // is no error: the private CA stays unknown.
    EXPECT_EQ(outcome(handler, tls_url, {.tls = tls(peer->client_key_file())})
                  .rfind("gRPC failed: connect failed: ", 0),
              0u);
    // A plain target never looks at TLS settings or their secrets.
    EXPECT_EQ(outcome(handler, target("grpc"), {.tls = tls(missing, true)}), "sent");
    // Through send (no secrets) a client certificate cannot be found.
    auto unlayered = call(mtls_url, "Say");
    unlayered.settings = schema::SendSettings{.tls = tls(ca, true)};
    EXPECT_EQ(handler.send(unlayered).error().display().rfind(
                  "transport setup failed: tls.clientCertRef references the secret cert", 0),
              0u);
}

TEST_F(GrpcChannel, AServerThatChoosesNoHttp2IsNotReady) {
    // TLS that offers only HTTP/1.1: the call is not sent over it at all.
    GrpcProtocol handler;
    ASSERT_TRUE(peer->reset_log());
    const auto url = target("https1", "grpcs");
    EXPECT_EQ(outcome(handler, url, {.tls = tls(peer->ca_file())}),
              "gRPC failed: service not ready: the server did not agree to HTTP/2 (ALPN h2)");
    auto reflected = call(url, "Say");
    reflected.grpc->descriptor_source = schema::GrpcDescriptorSource::reflection;
    reflected.settings = schema::SendSettings{.tls = tls(peer->ca_file())};
    EXPECT_EQ(send_with(handler, reflected).error().display(),
              "gRPC failed: service not ready: the server did not agree to HTTP/2 (ALPN h2)");
    const auto log = peer->log("https1");
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->empty()) << log->dump();
}

// The insecure mode sends the target's host as the TLS server name: an
// address, or a name that can be a DNS name. Any other host is refused
// before anything is looked up or connected.
TEST_F(GrpcChannel, InsecureModeRefusesAHostThatIsNoServerName) {
    GrpcProtocol handler;
    const std::string long_label(64, 'a');
    const std::pair<std::string, std::string> refused[] = {
        {"bad..name", "the name has an empty label"},
        {long_label + ".test", "the label " + long_label + " is longer than 63 bytes"},
        {"-lead.test", "the label -lead begins or ends with a hyphen"},
    };
    for (const auto& [host, reason] : refused) {
        SCOPED_TRACE(host);
        EXPECT_EQ(outcome(handler, "grpcs://" + host + ":1", {.insecure = true}),
                  "gRPC failed: invalid TLS server name " + host + ": " + reason);
    }
    const auto port = std::to_string(peer->port("grpcs"));
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(outcome(handler, "grpcs://" + host + ":" + port, {.insecure = true}), "sent");
    }
}

TEST_F(GrpcChannel, AConnectLimitEndsAHandshakeThatNeverAnswers) {
    using namespace std::chrono_literals;
    const quorvel::testing::SilentListener silent;
    const auto url = fmt::format("grpcs://127.0.0.1:{}", silent.port());
    GrpcProtocol limited(250ms);
    struct Case {
        const char* name;
        schema::GrpcDescriptorSource source;
        bool insecure;
    };
    const Case cases[] = {
        {"verified call", schema::GrpcDescriptorSource::descriptorSet, false},
        {"insecure call", schema::GrpcDescriptorSource::descriptorSet, true},
        {"reflection", schema::GrpcDescriptorSource::reflection, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = call(url, "Say");
        request.grpc->descriptor_source = c.source;
        // The request's own time-out is far longer, so only the limit can
        // end the wait this soon.
        request.settings = schema::SendSettings{.timeout_ms = 10000, .insecure = c.insecure};
        const auto start = std::chrono::steady_clock::now();
        const auto refused = send_with(limited, request);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().display().starts_with("gRPC failed: connect failed: "))
            << refused.error().display();
        EXPECT_GE(took, 200ms);
        EXPECT_LT(took, 3s);
    }
    // The limit is on connecting alone: a reply slower than it still arrives.
    auto slow = call(target("grpcs", "grpcs"), "Say", R"({"text":"x","delayMs":600})");
    slow.settings = schema::SendSettings{.tls = tls(peer->ca_file())};
    const auto answered = send_with(limited, slow);
    ASSERT_TRUE(answered) << answered.error().display();
    EXPECT_EQ(answered->status, 200) << answered->body;
}

TEST_F(GrpcChannel, PlatformTrustStoreOnlyOnRequest) {
    // The platform store is where SSL_CERT_FILE points; it holds the private CA.
    const quorvel::testing::ScopedEnv env(
        {{"SSL_CERT_FILE", peer->ca_file()}, {"SSL_CERT_DIR", std::string("/nonexistent")}});
    GrpcProtocol handler;
    const auto url = target("grpcs", "grpcs");
    schema::TlsSettings platform;
    platform.use_os_trust_store = true;
    EXPECT_EQ(outcome(handler, url, {.tls = platform}), "sent");
    platform.use_os_trust_store = false;
    const auto refused = outcome(handler, url, {.tls = platform});
    EXPECT_TRUE(refused.starts_with("gRPC failed: connect failed: ")) << refused;
    EXPECT_TRUE(outcome(handler, url, {}).starts_with("gRPC failed: connect failed: "));
}

TEST_F(GrpcChannel, AProxyThatAppliesRefusesTheCall) {
    GrpcProtocol handler;
    SendOptions options;
    options.proxy = schema::ProxySettings{.url = "http://user:pw@127.0.0.1:9"};
    handler.set_options(options);
    const auto refused = handler.send(call(target("grpc"), "Say"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "transport setup failed: gRPC cannot be sent through a proxy yet "
              "(http://127.0.0.1:9 is configured by global settings) — add this host to the "
              "proxy's noProxy list, or clear the proxy for this request");
    auto own = call(target("grpc"), "Say");
    own.settings =
        schema::SendSettings{.proxy = schema::ProxySettings{.url = "http://127.0.0.1:9"}};
    EXPECT_NE(handler.send(own).error().display().find("configured by this request"),
              std::string::npos);
    // A target the no-proxy list covers goes direct.
    options.proxy->no_proxy = "localhost, 127.0.0.1";
    handler.set_options(options);
    const auto direct = handler.send(call(target("grpc"), "Say"));
    ASSERT_TRUE(direct) << direct.error().display();
    EXPECT_EQ(direct->status, 200);
}

}  // namespace
}  // namespace quorvel::engine::protocol::grpc::testing
