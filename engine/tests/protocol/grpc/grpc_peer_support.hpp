#pragma once
// Shared pieces of the gRPC handler's tests against the peers' gRPC
// listeners: call builders, the settings of one call, the echo reply.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "protocol/grpc/grpc_protocol.hpp"
#include "quorvel/testing/peer_test.hpp"

namespace quorvel::engine::protocol::grpc::testing {

class GrpcPeerTest : public quorvel::testing::PeerTest {
  protected:
    std::string target(std::string_view listener, std::string_view scheme = "grpc") const {
        return fmt::format("{}://127.0.0.1:{}", scheme, peer->port(listener));
    }
    // A call of the echo service described by the peers' descriptor set.
    schema::Request call(std::string url, std::string method,
                         std::optional<std::string> message = std::nullopt) const {
        schema::Request r;
        r.name = "call";
        r.protocol = schema::Protocol::grpc;
        r.url = std::move(url);
        schema::GrpcCall grpc;
        grpc.descriptor_source = schema::GrpcDescriptorSource::descriptorSet;
        grpc.descriptor_set_path = peer->protoset_file();
        grpc.service = "quorvel.peer.v1.Echo";
        grpc.method = std::move(method);
        grpc.message = std::move(message);
        r.grpc = std::move(grpc);
        return r;
    }

    // Sends with the request's own settings as its only layer, and secrets.
    SendResult send_with(GrpcProtocol& handler, const schema::Request& request,
                         const SecretValues& secrets = {}) const {
        const EffectiveSettings settings = handler.unlayered(request);
        return handler.send_with(request, SendContext{settings, secrets});
    }

    static nlohmann::json body_of(const EngineResponse& response) {
        auto parsed = nlohmann::json::parse(response.body, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << response.body;
        return parsed;
    }

    static std::string file_text(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

}  // namespace quorvel::engine::protocol::grpc::testing
