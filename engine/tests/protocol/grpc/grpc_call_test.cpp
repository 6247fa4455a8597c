// Unary calls against the peers' gRPC listeners: messages both ways,
// metadata, statuses, compression, size limits, time-outs and faults.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "protocol/grpc/grpc_peer_support.hpp"
#include "quorvel/testing/silent_listener.hpp"

namespace quorvel::engine::protocol::grpc::testing {
namespace {

class GrpcCall : public GrpcPeerTest {};

TEST_F(GrpcCall, UnaryCallWithJsonAndProtoNamesAndMetadataBothWays) {
    GrpcProtocol handler;
    // The text is repeated twice, hence "hihi" in the reply. The big number is written as a
    // string, as protobuf's JSON form does for 64-bit integers, and pad_bytes uses the .proto
    // spelling where later tests write padBytes.
    auto request =
        call(target("grpc"), "Say",
             R"({"text":"hi","repeat":2,"big":"12345678901234","mood":"HAPPY","pad_bytes":3})");
    // Only the first header shows up in the metadata the peer echoes, with its name in lower case
    // as HTTP/2 requires. The binary "-bin" entry and the value with a line break must both be
    // missing there, without failing the call.
    request.headers = {{"X-Custom", "yes"}, {"x-blob-bin", "AAAA"}, {"x-line", "a\nb"}};
    const auto response = handler.send(request);
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(response->status, 200);
    const auto body = body_of(*response);
    EXPECT_EQ(body["text"], "hihi");
    EXPECT_EQ(body["big"], "12345678901234");
    EXPECT_EQ(body["mood"], "HAPPY");
    // Bytes fields are base64 in protobuf's JSON: three "x" bytes give "eHh4".
    EXPECT_EQ(body["padding"], "eHh4");
    EXPECT_TRUE(body.contains("at"));
    EXPECT_EQ(body["metadata"]["x-custom"], "yes");
    EXPECT_EQ(body["metadata"]["content-type"], "application/grpc");
    EXPECT_FALSE(body["metadata"].contains("x-blob-bin"));
    EXPECT_FALSE(body["metadata"].contains("x-line"));
    EXPECT_FALSE(body["metadata"].contains("grpc-timeout"));
    // Two-space indentation of the canonical JSON, members in field order.
    EXPECT_TRUE(response->body.starts_with("{\n  \"text\": \"hihi\",\n  \"metadata\": {\n    \""))
        << response->body;
    // Metadata from the head of the reply and metadata from its end stay in separate maps, so each
    // is looked up in its own.
    EXPECT_EQ(response->headers.at("x-peer-listener"), "grpc");
    EXPECT_EQ(response->trailers.at("x-peer-trailer"), "done");
    EXPECT_EQ(response->trailers.at("grpc-status"), "0");
    EXPECT_FALSE(response->timing);
    EXPECT_TRUE(response->header_list.empty());
    EXPECT_EQ(response->request->grpc->method, "Say");

    // An absent message is the empty message; the .proto field names read too.
    const auto empty = handler.send(call(target("grpc"), "Say"));
    ASSERT_TRUE(empty) << empty.error().display();
    EXPECT_EQ(body_of(*empty)["encoding"], "identity");
    // Fields that hold their default value are left out of the reply's JSON,
    // and no reply compression is announced unless asked for.
    EXPECT_FALSE(body_of(*empty).contains("text")) << empty->body;
    EXPECT_FALSE(body_of(*empty)["metadata"].contains("grpc-accept-encoding")) << empty->body;
    // Replies after the first are dropped unread.
    auto twice = call(target("grpc"), "Say", R"({"text":"first"})");
    twice.headers = {{"x-peer-fault", "second-reply"}};
    const auto first = handler.send(twice);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_EQ(first->status, 200) << first->body;
    EXPECT_EQ(body_of(*first)["text"], "first");
    // One message mixes both spellings, delay_ms from the .proto file and padBytes from the JSON
    // form, and both must be read.
    request.grpc->message = R"({"text":"x","delay_ms":1,"padBytes":1})";
    ASSERT_TRUE(handler.send(request));
}

TEST_F(GrpcCall, DeadlineTravelsAsGrpcTimeout) {
    GrpcProtocol handler;
    auto request = call(target("grpc"), "Say", R"({"text":"t"})");
    // The request's own header competes with the timeout setting, and the setting wins: 30000 ms
    // is sent as 30000000 microseconds, written "30000000u", and not as "1S".
    request.headers = {{"grpc-timeout", "1S"}};
    request.settings = schema::SendSettings{.timeout_ms = 30000};
    const auto response = handler.send(request);
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(body_of(*response)["metadata"]["grpc-timeout"], "30000000u");
    // Without a deadline a request's own header passes.
    request.settings.reset();
    EXPECT_EQ(body_of(*handler.send(request))["metadata"]["grpc-timeout"], "1S");
}

TEST_F(GrpcCall, RefusalsBeforeTheCall) {
    GrpcProtocol handler;
    // Turns both outcomes into text. A call that goes out by mistake gives "sent", which matches
    // none of the expected refusals.
    const auto text = [&](const schema::Request& request) {
        const auto response = handler.send(request);
        return response ? std::string("sent") : response.error().display();
    };
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // What follows the colon is the parser's own wording and is left open.
    EXPECT_EQ(text(call(target("grpc"), "Say", R"({"nope":1})"))
                  .rfind("gRPC failed: invalid request message JSON: ", 0),
              0u);
    // Each object is valid alone, but a unary call takes one message, so anything after the first
    // value makes the JSON invalid.
    EXPECT_EQ(text(call(target("grpc"), "Say", R"({"text":"a"} {"text":"b"})"))
                  .rfind("gRPC failed: invalid request message JSON: ", 0),
              0u);
    EXPECT_EQ(text(call(target("grpc"), "Chatter")),
              "gRPC failed: method is a streaming RPC; use open_stream instead of send");
    // Method names are matched by case: "say" does not find "Say", and the error names the service
    // and method as they were asked for.
    EXPECT_EQ(text(call(target("grpc"), "say")),
              "gRPC failed: method not found: quorvel.peer.v1.Echo/say");
    auto other = call(target("grpc"), "Say");
    other.grpc->service = "quorvel.peer.v1.Nope";
    EXPECT_EQ(text(other), "gRPC failed: service not found in proto: quorvel.peer.v1.Nope");
    auto no_call = call(target("grpc"), "Say");
    no_call.grpc.reset();
    EXPECT_EQ(text(no_call), "gRPC failed: request is missing gRPC call details");
    auto no_proto = call(target("grpc"), "Say");
    no_proto.grpc->descriptor_source = schema::GrpcDescriptorSource::proto;
    // An empty path counts as no path, so the refusal is about the missing file and not about a
    // file that cannot be opened.
    no_proto.grpc->proto_path = "";
    EXPECT_EQ(text(no_proto), "gRPC failed: no .proto file specified for the gRPC call");
    auto no_set = call(target("grpc"), "Say");
    no_set.grpc->descriptor_set_path.reset();
    EXPECT_EQ(text(no_set),
              "gRPC failed: descriptorSource is `descriptorSet` but no descriptorSetPath is set — "
              "point it at a FileDescriptorSet (protoc --descriptor_set_out, buf build -o, or a "
              "saved reflection poll)");
    // A streaming method on a target nobody listens on fails to connect first.
    const auto unreachable = text(call("grpc://127.0.0.1:1", "Chatter"));
    EXPECT_EQ(unreachable.rfind("gRPC failed: connect failed: ", 0), 0u) << unreachable;
    // The same holds for a unary method with a valid message: an address that cannot be reached is
    // an error, not a response with status 500.
    EXPECT_EQ(text(call("grpc://127.0.0.1:1", "Say")).rfind("gRPC failed: connect failed: ", 0),
              0u);
}

TEST_F(GrpcCall, ProtoSourceWithItsImportsBesideIt) {
    // The include folder is the file's own folder: the import sits beside it.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorvel-echo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the handler reads it.
    std::ofstream(dir / "mood.proto") << "syntax = \"proto3\";\npackage quorvel.peer.v1;\n"
                                         "enum Mood { MOOD_UNSPECIFIED = 0; HAPPY = 1; }\n";
    // The annotations import is not written to this folder, so the test passes only if it can be
    // found without a copy beside the file. The messages declare only fields 1 and 4. Whatever
    // else the peer puts in its reply is unknown to this schema and does not appear in the exact
    // body expected below.
    std::ofstream(dir / "echo.proto") << R"(syntax = "proto3";
package quorvel.peer.v1;
import "mood.proto";
import "google/api/annotations.proto";
service Echo {
  rpc Say(SayRequest) returns (SayReply) { option (google.api.http) = { post: "/say" body: "*" }; }
}
message SayRequest { string text = 1; Mood mood = 4; }
message SayReply { string text = 1; Mood mood = 4; }
)";
    GrpcProtocol handler;
    auto request = call(target("grpc"), "Say", R"({"text":"from source","mood":"HAPPY"})");
    // With no source named, the .proto path alone has to be enough to select the source file.
    request.grpc->descriptor_source.reset();
    request.grpc->proto_path = (dir / "echo.proto").string();
    const auto response = handler.send(request);
    // The folder is removed before the assertion, since a failed ASSERT leaves the test at once
    // and would leave the files behind.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(response->body, "{\n  \"text\": \"from source\",\n  \"mood\": \"HAPPY\"\n}");
}

TEST_F(GrpcCall, StatusesBecomeResponses) {
    GrpcProtocol handler;
    for (const bool trailers_only : {false, true}) {
        SCOPED_TRACE(trailers_only ? "trailers only" : "after a head");
        // Doubled braces stand for single ones in a fmt string, and a bool prints as true or
        // false, which is valid JSON as it stands.
        const auto response = handler.send(call(
            target("grpc"), "Fail",
            fmt::format(R"({{"code":5,"message":"gone 100%","trailersOnly":{}}})", trailers_only)));
        ASSERT_TRUE(response) << response.error().display();
        EXPECT_EQ(response->status, 500);
        // Code 5 is spelled by name in the body. The percent sign matters because gRPC
        // percent-encodes the status message on the wire, so the body must hold the decoded text.
        EXPECT_EQ(response->body, "{\n  \"code\": \"NotFound\",\n  \"message\": \"gone 100%\"\n}");
        // Status and metadata must be found in both maps in either form, so a caller need not know
        // whether the server sent a separate head first. Only "gone" is looked for, which leaves
        // open how the percent sign appears here.
        for (const auto* map : {&response->headers, &response->trailers}) {
            EXPECT_EQ(map->at("grpc-status"), "5");
            EXPECT_NE(map->at("grpc-message").find("gone"), std::string::npos);
            EXPECT_EQ(map->at("x-peer-detail"), "fail");
        }
    }
    // OK without a reply message.
    const auto empty = handler.send(call(target("grpc"), "Fail", R"({"code":0,"noReply":true})"));
    ASSERT_TRUE(empty) << empty.error().display();
    EXPECT_EQ(empty->status, 500);
    // This body is compact, unlike the indented status body above, and the comparison is exact, so
    // a change of layout fails here too.
    EXPECT_EQ(
        empty->body,
        R"({"code":"Internal","message":"the server closed the stream without sending a response message"})");
}

TEST_F(GrpcCall, BrokenStreamsAreStatusesNotErrors) {
    GrpcProtocol handler;
    // The fault name travels to the peer in the x-peer-fault header. Any one of the listed codes
    // passes, since a broken stream does not always map to the same code; garbage allows only
    // Internal.
    struct Case {
        const char* fault;
        std::vector<std::string> codes;
    };
    for (const auto& c :
         std::vector<Case>{{"reset", {"Unavailable", "Unknown", "Internal"}},
                           {"head-then-reset", {"Unknown", "Unavailable", "Internal"}},
                           {"close", {"Unavailable", "Unknown"}},
                           {"garbage", {"Internal"}}}) {
        SCOPED_TRACE(c.fault);
        auto request = call(target("grpc"), "Say", R"({"text":"x"})");
        request.headers = {{"x-peer-fault", c.fault}};
        const auto response = handler.send(request);
        ASSERT_TRUE(response) << response.error().display();
        EXPECT_EQ(response->status, 500);
        const std::string code = body_of(*response)["code"];
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), code), c.codes.end()) << response->body;
    }
}

// A server may refuse a call from its head alone and reset the stream
// cleanly while the request message is still going out; the reply and the
// reset reach the client in one read. The project-built libcurl keeps that
// reply; the system's loses it, and the call is then a broken stream. Either
// way the call goes out once: nothing is sent twice.
TEST_F(GrpcCall, AStatusSentBeforeTheRequestMessageIsNotLost) {
    // Clears what earlier tests left in the peer's log, because the counts below must cover this
    // test alone.
    ASSERT_TRUE(peer->reset_log());
    // A missing log is reported as a failure and counted as 0, which the later comparisons with 1
    // reject as well.
    const auto connections = [&](std::string_view listener) {
        const auto log = peer->log(listener);
        EXPECT_TRUE(log.has_value());
        return log ? log->size() : 0u;
    };
    // Only the project-built libcurl branch below uses this helper, so the attribute keeps the
    // other build free of an unused variable warning.
    [[maybe_unused]] const auto unimplemented = [](std::string_view text) {
        return fmt::format("{{\n  \"code\": \"Unimplemented\",\n  \"message\": \"{}\"\n}}", text);
    };
    // Past the 64 KiB window the peer never opens.
    const std::string message = R"({"text":")" + std::string(70'000, 'x') + R"("})";
    GrpcProtocol handler;
    const auto first = handler.send(call(target("grpcEarlyTwice"), "Say", message));
    ASSERT_TRUE(first) << first.error().display();
    const auto always = handler.send(call(target("grpcEarlyAlways"), "Say", message));
    ASSERT_TRUE(always) << always.error().display();
    // Checked for both builds of libcurl: a second attempt after the reset would raise the count
    // to 2.
    EXPECT_EQ(connections("grpcEarlyTwice"), 1u);
    EXPECT_EQ(connections("grpcEarlyAlways"), 1u);
#ifdef QUORVEL_PROJECT_CURL
    EXPECT_EQ(first->body, unimplemented("the early reply"));
    EXPECT_EQ(always->body, unimplemented("the early reply"));
#else
    EXPECT_EQ(body_of(*first)["code"], "Unavailable") << first->body;
    EXPECT_EQ(body_of(*always)["code"], "Unavailable") << always->body;
#endif
}

// A call refused before it goes out connects first all the same, as a call
// that goes out would: a target that cannot be reached, or a server that
// cannot take gRPC, says so before the refusal. Nothing reaches a server.
TEST_F(GrpcCall, ARefusedCallConnectsFirst) {
    // The TLS targets are checked against the peers' own CA file, so that a certificate failure
    // does not take the place of the texts expected below. The same settings go with the plaintext
    // targets.
    schema::TlsSettings trust;
    trust.ca_bundle_path = peer->ca_file();
    struct Target {
        std::string url;
        std::optional<std::string> text;  // the start of the text; none: the refusal's
    };
    const Target targets[] = {
        {"grpc://127.0.0.1:1", "gRPC failed: connect failed: "},
        {target("https1", "grpcs"),
         "gRPC failed: service not ready: the server did not agree to HTTP/2 (ALPN h2)"},
        {target("grpc"), std::nullopt},
        {target("grpcs", "grpcs"), std::nullopt},
    };
    // Both refusals can be decided from the request alone, without an answer from a server, which
    // makes the order of connecting and refusing visible.
    struct Refusal {
        std::string method, message, text;
    };
    const Refusal refusals[] = {
        {"Say", R"({"nope":1})", "gRPC failed: invalid request message JSON: "},
        {"Chatter", "{}",
         "gRPC failed: method is a streaming RPC; use open_stream instead of send"},
    };
    ASSERT_TRUE(peer->reset_log());
    GrpcProtocol handler;
    for (const auto& t : targets) {
        for (const auto& r : refusals) {
            SCOPED_TRACE(t.url + " " + r.method);
            auto request = call(t.url, r.method, r.message);
            request.settings = schema::SendSettings{.tls = trust};
            const auto refused = send_with(handler, request);
            ASSERT_FALSE(refused) << refused->body;
            // The target's text comes first. Chatter on port 1 must report the failed connection,
            // while Chatter on the grpc listener falls back to the streaming refusal.
            const std::string expected = t.text.value_or(r.text);
            EXPECT_EQ(refused.error().display().substr(0, expected.size()), expected);
        }
    }
    // The loop above reached these listeners several times, yet their logs must be empty: an entry
    // would mean that a refused call got past connecting.
    for (const char* listener : {"grpc", "grpcs", "https1"}) {
        const auto log = peer->log(listener);
        ASSERT_TRUE(log);
        EXPECT_TRUE(log->empty()) << listener << ": " << log->dump();
    }
}

TEST_F(GrpcCall, CompressionBothWays) {
    GrpcProtocol handler;
    for (auto kind : {schema::GrpcCompression::gzip, schema::GrpcCompression::zstd}) {
        const std::string name = kind == schema::GrpcCompression::gzip ? "gzip" : "zstd";
        SCOPED_TRACE(name);
        auto request = call(target("grpc"), "Say", R"({"text":"squeeze","padBytes":5000})");
        // The same kind is used in both directions, so one call covers the request's compression
        // and the reply's.
        request.settings = schema::SendSettings{
            .grpc = schema::GrpcSettings{.send_compression = kind, .accept_compression = kind}};
        const auto response = handler.send(request);
        ASSERT_TRUE(response) << response.error().display();
        const auto body = body_of(*response);
        // Three separate facts: the encoding the peer saw on the request, the encoding it was told
        // the client accepts, and the encoding it then used for its reply.
        EXPECT_EQ(body["encoding"], name);
        EXPECT_EQ(body["metadata"]["grpc-accept-encoding"], name);
        EXPECT_EQ(response->headers.at("grpc-encoding"), name);
        // Base64 writes 4 characters for every 3 bytes: 5000 / 3 is 1666 full groups, or 6664
        // characters, and the 2 bytes left over take one more group of 4, which makes 6668.
        EXPECT_EQ(body["padding"].get<std::string>().size(), 5000u / 3 * 4 + 4);
    }
    // A compressed reply the call did not accept is refused.
    auto request = call(target("grpc"), "Say", R"({"text":"x"})");
    // The peer is told to compress its reply although the call has no compression settings. The
    // outcome is a response with a gRPC status, not an error from send.
    request.headers = {{"x-peer-reply-encoding", "gzip"}};
    const auto refused = handler.send(request);
    ASSERT_TRUE(refused) << refused.error().display();
    EXPECT_EQ(refused->status, 500);
    EXPECT_EQ(body_of(*refused)["code"], "Unimplemented");
}

TEST_F(GrpcCall, SizeLimits) {
    GrpcProtocol handler;
    // Gives the HTTP-style status and the code from the body. A successful reply has no code
    // member and gives an empty string, and a failed send gives status 0, which no expectation
    // matches.
    const auto code = [&](std::string message, std::optional<schema::GrpcSettings> grpc) {
        auto request = call(target("grpc"), "Say", std::move(message));
        if (grpc) request.settings = schema::SendSettings{.grpc = grpc};
        const auto response = handler.send(request);
        EXPECT_TRUE(response) << response.error().display();
        return response
                   ? std::pair(response->status, body_of(*response).value("code", std::string()))
                   : std::pair(std::uint16_t{0}, std::string());
    };
    // 4 MiB by default.
    EXPECT_EQ(code(R"({"padBytes":4200000})", std::nullopt),
              std::pair(std::uint16_t{500}, std::string("OutOfRange")));
    // 4 MiB is 4,194,304 bytes, so 4,200,000 bytes of padding are too many and 4,000,000 fit. The
    // limit applies to the encoded message and not to the JSON, where base64 makes the same
    // padding a third longer.
    EXPECT_EQ(code(R"({"padBytes":4000000})", std::nullopt).first, 200);
    EXPECT_EQ(
        code(R"({"padBytes":2000})", schema::GrpcSettings{.max_decoding_message_bytes = 1000}),
        std::pair(std::uint16_t{500}, std::string("OutOfRange")));
    // Zero bytes is a limit too: no reply with content passes it.
    EXPECT_EQ(code(R"({"text":"x"})", schema::GrpcSettings{.max_decoding_message_bytes = 0}),
              std::pair(std::uint16_t{500}, std::string("OutOfRange")));
    // The text alone is 21 bytes, so the request is over its limit of 10. A message too large to
    // send is reported like one too large to receive, as a response with OutOfRange.
    EXPECT_EQ(code(R"({"text":"longer than ten bytes"})",
                   schema::GrpcSettings{.max_encoding_message_bytes = 10}),
              std::pair(std::uint16_t{500}, std::string("OutOfRange")));
    // A reply that is small compressed but large inflated stops at the limit.
    EXPECT_EQ(code(R"({"padBytes":3000000})",
                   schema::GrpcSettings{.max_decoding_message_bytes = 100000,
                                        .accept_compression = schema::GrpcCompression::gzip}),
              std::pair(std::uint16_t{500}, std::string("OutOfRange")));
}

TEST_F(GrpcCall, TimeOutBoundsTheWholeCall) {
    GrpcProtocol handler;
    auto slow = call(target("grpc"), "Say", R"({"text":"x","delayMs":3000})");
    slow.settings = schema::SendSettings{.timeout_ms = 300};
    // One clock covers this call and the silent one below. Two timeouts of 300 ms fit well within
    // the 2 seconds allowed, while waiting out the 3000 ms delay would not.
    const auto start = std::chrono::steady_clock::now();
    const auto response = handler.send(slow);
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(response->status, 500);
    const std::string code = body_of(*response)["code"];
    // Both codes are accepted because either end can give up first: the peer also learns the
    // deadline, through grpc-timeout.
    EXPECT_TRUE(code == "Cancelled" || code == "DeadlineExceeded") << response->body;

    // A server that accepts the connection and never answers.
    const quorvel::testing::SilentListener listener;
    // Over plaintext the connection itself succeeds, so the timeout falls within the call and
    // becomes a status response. Nobody answers here, so the code can only be the client's own and
    // the body is compared exactly.
    auto silent = call(fmt::format("grpc://127.0.0.1:{}", listener.port()), "Say");
    silent.settings = schema::SendSettings{.timeout_ms = 300};
    const auto silence = handler.send(silent);
    ASSERT_TRUE(silence) << silence.error().display();
    EXPECT_EQ(silence->body,
              "{\n  \"code\": \"Cancelled\",\n  \"message\": \"Timeout expired\"\n}");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    // Under TLS the handshake never ends; the deadline ends it, for a unary
    // call as for the connection a refused streaming method opens first.
    for (const char* method : {"Say", "Chatter"}) {
        SCOPED_TRACE(method);
        // The TLS handshake belongs to connecting, so the same 300 ms timeout now gives an error
        // from send and not a response with status 500.
        auto handshake = call(fmt::format("grpcs://127.0.0.1:{}", listener.port()), method);
        handshake.settings = schema::SendSettings{.timeout_ms = 300};
        // Each method is timed on its own, so a slow first round cannot use up the time allowed to
        // the second.
        const auto before = std::chrono::steady_clock::now();
        const auto refused = handler.send(handshake);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().display().starts_with("gRPC failed: connect failed: "))
            << refused.error().display();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    }
}

}  // namespace
}  // namespace quorvel::engine::protocol::grpc::testing
