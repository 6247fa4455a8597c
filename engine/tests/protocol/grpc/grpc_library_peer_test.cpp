// The handler against servers of the published gRPC library (its own
// framing, compression, status and reflection code): unary calls, statuses,
// deadlines, size limits, TLS and mutual TLS, reflection and its absence.

#include <set>
#include <utility>

#include "protocol/grpc/grpc_peer_support.hpp"

namespace quorvel::engine::protocol::grpc::testing {
namespace {

class GrpcLibraryPeer : public GrpcPeerTest {
  protected:
    // The base SetUp runs first because it is what provides the peer. GTEST_SKIP returns from here
    // and also keeps the test body from running, so no test has to check for the library listeners
    // itself.
    void SetUp() override {
        GrpcPeerTest::SetUp();
        // Without a peer there is nothing to ask for ports, and ready() below would go through a
        // null pointer. Returning leaves the outcome to whatever the base fixture decided.
        if (peer == nullptr) return;
        if (!peer->ready()["ports"].contains("grpcJs"))
            GTEST_SKIP() << "the gRPC library peers are not installed (npm ci in tests/peers)";
    }
    // Builds the usual request through call, then switches its descriptor source, so that the
    // method's types have to come from the server.
    schema::Request reflected(std::string_view listener, std::string method,
                              std::optional<std::string> message = std::nullopt,
                              std::string_view scheme = "grpc") const {
        auto request = call(target(listener, scheme), std::move(method), std::move(message));
        // The path is cleared too, so no descriptor set is left on the request that could answer
        // in reflection's place.
        request.grpc->descriptor_set_path.reset();
        request.grpc->descriptor_source = schema::GrpcDescriptorSource::reflection;
        return request;
    }
    // The map's keys are the names that client_cert_ref and client_key_ref hold in the mutual TLS
    // test; the handler finds the PEM texts by them.
    SecretValues client_secrets() const {
        return {{"cert", file_text(peer->client_cert_file())},
                {"key", file_text(peer->client_key_file())}};
    }
};

TEST_F(GrpcLibraryPeer, UnaryCallThroughReflectedDescriptors) {
    GrpcProtocol handler;
    // The value of big is -(2^53 + 1), which a double cannot hold exactly. It travels as a JSON
    // string, and getting the same digits back shows that no step went through floating point.
    auto request = reflected("grpcJs", "Say",
                             R"({"text":"lib","repeat":2,"big":"-9007199254740993","mood":"HAPPY",
                                 "pad_bytes":2})");
    request.headers = {{"X-Custom", "yes"}, {"x-blob-bin", "AAAA"}};
    const auto response = handler.send(request);
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(response->status, 200) << response->body;
    const auto body = body_of(*response);
    EXPECT_EQ(body["text"], "liblib");
    EXPECT_EQ(body["big"], "-9007199254740993");
    EXPECT_EQ(body["mood"], "HAPPY");
    // Two pad bytes come back as "xx", which is eHg= in base64, the JSON form of a bytes field.
    EXPECT_EQ(body["padding"], "eHg=");
    EXPECT_EQ(body["metadata"]["x-custom"], "yes");
    // The header ending in -bin is left out of the request, while X-Custom arrives under its
    // lower-case name.
    EXPECT_FALSE(body["metadata"].contains("x-blob-bin"));
    EXPECT_EQ(response->headers.at("x-peer-listener"), "grpcJs");
    EXPECT_EQ(response->trailers.at("x-peer-trailer"), "done");
    EXPECT_EQ(response->trailers.at("grpc-status"), "0");

    // The second service of the same server comes from the cached pool.
    auto check = reflected("grpcJs", "Check", R"({"mood":"GRUMPY"})");
    // Check belongs to another service than the one call fills in, so the service has to be
    // replaced along with the method.
    check.grpc->service = "quorvel.peer.v1.Status";
    const auto checked = handler.send(check);
    ASSERT_TRUE(checked) << checked.error().display();
    EXPECT_EQ(body_of(*checked)["status"], "SERVING");
    EXPECT_EQ(body_of(*checked)["mood"], "GRUMPY");

    // A streaming method is refused as an error of send itself, not turned into a response with a
    // failed status.
    EXPECT_EQ(handler.send(reflected("grpcJs", "Chatter")).error().display(),
              "gRPC failed: method is a streaming RPC; use open_stream instead of send");
}

TEST_F(GrpcLibraryPeer, StatusesWithMessageAndMetadata) {
    GrpcProtocol handler;
    // A gRPC server may put the status in trailers after a response head, or send it in a single
    // header block with no head before it. Both forms must give the caller the same response.
    for (const bool trailers_only : {false, true}) {
        SCOPED_TRACE(trailers_only ? "trailers only" : "after a head");
        const auto response = handler.send(
            call(target("grpcJs"), "Fail",
                 fmt::format(R"({{"code":7,"message":"no entry: 50% ✓","trailersOnly":{}}})",
                             trailers_only)));
        ASSERT_TRUE(response) << response.error().display();
        EXPECT_EQ(response->status, 500);
        EXPECT_EQ(response->body,
                  "{\n  \"code\": \"PermissionDenied\",\n  \"message\": \"no entry: 50% ✓\"\n}");
        // The status and its metadata are put in both maps, so a reader of either one finds them.
        for (const auto* map : {&response->headers, &response->trailers}) {
            EXPECT_EQ(map->at("grpc-status"), "7");
            EXPECT_EQ(map->at("x-peer-detail"), "fail");
        }
        // On a failure the header map is built from the status, not from the response head. The
        // listener header that a successful reply carries is therefore absent in both forms.
        EXPECT_EQ(response->headers.count("x-peer-listener"), 0u);
    }
}

TEST_F(GrpcLibraryPeer, CompressionDeadlinesAndSizeLimits) {
    GrpcProtocol handler;
    // All the cases share one handler and differ only in message and settings. Descriptors come
    // from the descriptor set here, so no reflection traffic mixes with the limits under test.
    const auto send = [&](std::string message, schema::SendSettings settings) {
        auto request = call(target("grpcJs"), "Say", std::move(message));
        request.settings = std::move(settings);
        return handler.send(request);
    };
    // The library inflates a gzip request; it knows no zstd and says so.
    const auto gzip =
        send(R"({"text":"squeezed","padBytes":10})",
             {.grpc = schema::GrpcSettings{.send_compression = schema::GrpcCompression::gzip,
                                           .accept_compression = schema::GrpcCompression::gzip}});
    ASSERT_TRUE(gzip) << gzip.error().display();
    EXPECT_EQ(body_of(*gzip)["text"], "squeezed");
    const auto zstd =
        send(R"({"text":"x"})",
             {.grpc = schema::GrpcSettings{.send_compression = schema::GrpcCompression::zstd}});
    // The refusal is a gRPC status sent by the server, so it arrives as a response with status 500
    // and not as an error.
    ASSERT_TRUE(zstd) << zstd.error().display();
    EXPECT_EQ(zstd->status, 500);
    EXPECT_EQ(body_of(*zstd)["code"], "Unimplemented") << zstd->body;

    // A deadline shorter than the method's delay: the server or the client ends it.
    const auto slow = send(R"({"text":"x","delayMs":3000})", {.timeout_ms = 300});
    ASSERT_TRUE(slow) << slow.error().display();
    // Both codes are accepted because either side may be the first to act when the 300 ms run out.
    const std::string code = body_of(*slow)["code"];
    EXPECT_TRUE(code == "DeadlineExceeded" || code == "Cancelled") << slow->body;

    // A reply past the 4 MiB default, then within a raised limit.
    const auto large = send(R"({"padBytes":5000000})", {});
    ASSERT_TRUE(large) << large.error().display();
    // 5000000 bytes of padding exceed 4 MiB, which is 4194304. Only the start of the body is
    // printed, since a wrongly accepted reply would fill the output with megabytes.
    EXPECT_EQ(body_of(*large)["code"], "OutOfRange") << large->body.substr(0, 200);
    const auto allowed =
        send(R"({"padBytes":5000000})",
             {.grpc = schema::GrpcSettings{.max_decoding_message_bytes = 6000000}});
    ASSERT_TRUE(allowed) << allowed.error().display();
    // The limit counts the encoded protobuf message, not the JSON made from it: in base64 the
    // padding alone takes about 6.67 million characters, more than the 6000000 allowed, and the
    // call still succeeds.
    EXPECT_EQ(allowed->status, 200);
}

TEST_F(GrpcLibraryPeer, TlsAndMutualTlsWithThePrivateCa) {
    GrpcProtocol handler;
    schema::TlsSettings trust;
    trust.ca_bundle_path = peer->ca_file();
    auto tls = reflected("grpcJsTls", "Say", R"({"text":"sealed"})", "grpcs");
    tls.settings = schema::SendSettings{.tls = trust};
    const auto sealed = send_with(handler, tls);
    ASSERT_TRUE(sealed) << sealed.error().display();
    EXPECT_EQ(body_of(*sealed)["text"], "sealed");

    // A copy, so that trust keeps only the CA and can serve again below for the call without a
    // client certificate.
    auto mutual_trust = trust;
    mutual_trust.client_cert_ref = "cert";
    mutual_trust.client_key_ref = "key";
    auto mtls = reflected("grpcJsMtls", "Say", R"({"text":"mutual"})", "grpcs");
    mtls.settings = schema::SendSettings{.tls = mutual_trust};
    const auto mutual = send_with(handler, mtls, client_secrets());
    ASSERT_TRUE(mutual) << mutual.error().display();
    EXPECT_EQ(body_of(*mutual)["text"], "mutual");

    // Without a client certificate the server refuses the connection.
    GrpcProtocol fresh;
    // The new handler holds nothing from the successful mutual call, such as its cached
    // descriptors, so this request has to reach the server by itself.
    mtls.settings = schema::SendSettings{.tls = trust};
    const auto refused = send_with(fresh, mtls);
    // The refusal may show as an error or as a response with a failed status, depending on when
    // the connection ends. The left operand also guards the access to the response.
    ASSERT_FALSE(refused && refused->status == 200);
}

// Reflection's requests travel on one connection, plain or under TLS; the
// call that follows makes its own.
TEST_F(GrpcLibraryPeer, ReflectionTravelsOnOneConnection) {
    schema::TlsSettings trust;
    trust.ca_bundle_path = peer->ca_file();
    for (const auto& [listener, scheme] : {std::pair{"grpcJs", "grpc"}, {"grpcJsTls", "grpcs"}}) {
        SCOPED_TRACE(listener);
        // Clearing the log and making a new handler in each round keeps the counts apart: old
        // entries would add connections, and a cached pool would leave reflection with nothing to
        // ask.
        ASSERT_TRUE(peer->reset_log());
        GrpcProtocol handler;
        auto request = reflected(listener, "Say", R"({"text":"once"})", scheme);
        // The plain round gets the same settings; a grpc target does not use them.
        request.settings = schema::SendSettings{.tls = trust};
        const auto response = send_with(handler, request);
        ASSERT_TRUE(response) << response.error().display();
        EXPECT_EQ(body_of(*response)["text"], "once");
        const auto log = peer->log(listener);
        ASSERT_TRUE(log) << log.error().message;
        // Sets of connection ids count distinct connections, while streams counts every reflection
        // entry, however many share a connection.
        std::set<std::string> reflecting, calling;
        std::size_t streams = 0;
        for (const auto& entry : *log) {
            const std::string connection = entry["connection"];
            // An entry without a path falls back to the empty string and so counts as part of the
            // call.
            if (entry.value("path", "").find("ServerReflection") != std::string::npos) {
                ++streams;
                reflecting.insert(connection);
            } else {
                calling.insert(connection);
            }
        }
        // The listing and the two services' files (their imports come with them).
        EXPECT_GE(streams, 3u);
        EXPECT_EQ(reflecting.size(), 1u) << log->dump();
        // This has to be an ASSERT, because the next line dereferences begin(), which an empty set
        // does not allow.
        ASSERT_EQ(calling.size(), 1u) << log->dump();
        EXPECT_FALSE(reflecting.contains(*calling.begin()));
    }
}

TEST_F(GrpcLibraryPeer, AServerWithoutReflectionIsNamedWithTheFirstStatus) {
    GrpcProtocol handler;
    const auto response = handler.send(reflected("grpcJsBare", "Say"));
    ASSERT_FALSE(response);
    // The message names the channel's URI, so the grpc scheme of the request appears as http.
    const std::string uri = "http://127.0.0.1:" + std::to_string(peer->port("grpcJsBare"));
    // Only the start and the end are compared; the text between them is the server's own status
    // message.
    EXPECT_TRUE(response.error().display().starts_with(
        "gRPC failed: the server at " + uri + " does not serve gRPC reflection (Unimplemented: "))
        << response.error().display();
    EXPECT_TRUE(response.error().display().ends_with(
        "). Start it with the reflection service registered, or point the request at a .proto / "
        "descriptor set instead."));
    // The descriptor set serves where reflection does not.
    const auto direct = handler.send(call(target("grpcJsBare"), "Say", R"({"text":"set"})"));
    ASSERT_TRUE(direct) << direct.error().display();
    EXPECT_EQ(body_of(*direct)["text"], "set");
}

}  // namespace
}  // namespace quorvel::engine::protocol::grpc::testing
