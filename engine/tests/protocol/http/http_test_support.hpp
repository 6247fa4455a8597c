#pragma once
// Shared pieces of the HTTP handler's tests: the peers, request builders and
// a parsed echo reply.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "quorvel/engine/protocol/http/http_protocol.hpp"
#include "quorvel/testing/peer_test.hpp"

namespace quorvel::engine::protocol::http::testing {

class HttpPeerTest : public quorvel::testing::PeerTest {
  protected:
    static schema::Request get(std::string url) {
        schema::Request request;
        request.name = "probe";
        request.url = std::move(url);
        return request;
    }

    static nlohmann::json echo_of(const EngineResponse& response) {
        auto parsed = nlohmann::json::parse(response.body, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << response.body;
        return parsed;
    }

    std::string url(std::string_view listener, std::string_view path) const {
        return peer->url(listener, path);
    }
    // The listener on the second loopback address.
    std::string other_host_url(std::string_view path) const {
        return "http://127.0.0.2:" + std::to_string(peer->port("httpOtherHost")) +
               std::string(path);
    }

    static schema::TlsSettings ca_bundle(const std::string& path) {
        schema::TlsSettings tls;
        tls.ca_bundle_path = path;
        return tls;
    }
};

}  // namespace quorvel::engine::protocol::http::testing

#include <fstream>
#include <sstream>

namespace quorvel::engine::protocol::http::testing {

inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Effective settings as the send road would hand them: the request's own
// settings over default global options.
inline EffectiveSettings settings_of(const schema::SendSettings& own,
                                     const SendOptions& global = {}) {
    return EffectiveSettings::resolve(own, {}, global);
}

}  // namespace quorvel::engine::protocol::http::testing
