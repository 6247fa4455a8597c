#pragma once
// The peers as the sign-in tests use them: one Authenticator per test over
// the real resolvers, the run's secrets, and what the peer's listeners
// received.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/integration/integration_resolver.hpp"
#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"
#include "quorvel/testing/peer_test.hpp"

namespace quorvel::engine::auth::testing {

inline schema::AuthProvider integration_provider(std::string name,
                                                 std::optional<schema::AuthIntegration> integration,
                                                 schema::TextMap config,
                                                 std::vector<schema::AuthSender> senders = {}) {
    schema::AuthProvider p;
    p.name = std::move(name);
    p.kind = schema::AuthProviderKind::integration;
    p.integration = integration;
    p.config = std::move(config);
    p.senders = std::move(senders);
    return p;
}

class AuthPeerTest : public quorvel::testing::PeerTest {
  protected:
    AuthPeerTest() : PeerTest(quorvel::testing::PeerLog::emptied) {}

    // Resolves integration providers with the real resolver.
    void use_integrations() {
        authenticator.set_resolver(schema::AuthProviderKind::integration,
                                   std::make_shared<integration::IntegrationAuthResolver>(
                                       protocol::http::PlainClient(), authenticator));
    }

    std::string url(std::string_view listener, std::string_view path) const {
        return peer->url(listener, path);
    }

    // The requests one listener received whose path starts with the prefix.
    std::vector<nlohmann::json> received(std::string_view listener,
                                         std::string_view path_prefix = "/") const {
        std::vector<nlohmann::json> out;
        auto log = peer->log(listener);
        EXPECT_TRUE(log.has_value());
        if (!log) return out;
        for (const auto& entry : *log) {
            if (entry.value("path", std::string()).starts_with(path_prefix)) out.push_back(entry);
        }
        return out;
    }

    // A credential through the Authenticator's cache and single flight.
    std::expected<AuthOutcome, EngineError> outcome(
        const schema::AuthProvider& provider,
        const std::optional<std::string>& sender = std::nullopt) {
        EngineContextRefs context;
        context.secrets = &secrets;
        return authenticator.outcome(provider, sender, environment, context);
    }

    // The error text of a failed resolution, "(ok)" when it succeeded.
    std::string failure(const schema::AuthProvider& provider,
                        const std::optional<std::string>& sender = std::nullopt) {
        auto result = outcome(provider, sender);
        if (result) return "(ok)";
        const EngineError& error = result.error();
        return error.kind() == EngineError::Kind::Auth ? error.message()
                                                       : "not an auth error: " + error.display();
    }

    // The message is `wanted` exactly, or, when `wanted` ends in "…", starts
    // with what comes before it and goes on (the client's own error text).
    static void expect_message(const std::string& got, const std::string& wanted) {
        if (!wanted.ends_with("…")) {
            EXPECT_EQ(got, wanted);
            return;
        }
        const std::string prefix = wanted.substr(0, wanted.size() - std::string_view("…").size());
        EXPECT_TRUE(got.starts_with(prefix)) << got;
        EXPECT_GT(got.size(), prefix.size()) << got;
    }

    Authenticator authenticator;
    schema::Environment environment;
    SecretValues secrets;
};

// Points the platform trust store at the peers' private CA while it lives.
class TrustPeerCa {
  public:
    explicit TrustPeerCa(const std::string& ca_file) { trust(ca_file); }
    // The shared peer's CA; nothing changes when the peer did not start (a
    // fixture's member is made before its SetUp skips or fails the test).
    TrustPeerCa() {
        if (const auto* started = quorvel::testing::started_peer()) trust(started->ca_file());
    }
    ~TrustPeerCa() {
        if (!trusted_) return;
        if (saved_) {
            ::setenv("SSL_CERT_FILE", saved_->c_str(), 1);
        } else {
            ::unsetenv("SSL_CERT_FILE");
        }
    }
    TrustPeerCa(const TrustPeerCa&) = delete;
    TrustPeerCa& operator=(const TrustPeerCa&) = delete;

  private:
    void trust(const std::string& ca_file) {
        if (const char* before = std::getenv("SSL_CERT_FILE")) saved_ = before;
        ::setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
        trusted_ = true;
    }

    std::optional<std::string> saved_;
    bool trusted_ = false;
};

}  // namespace quorvel::engine::auth::testing
