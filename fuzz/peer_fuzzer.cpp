// What peers send that the project reads itself. The input's first byte
// picks the reader, the rest is what the peer sent:
//   0  an MCP reply body, as JSON and as an event stream
//   1  a gRPC stream: head and trailer lines, a blank line, then the framed
//      body, fed to the sink in pieces; compressed messages decoded within
//      the size limit
//   2  a gRPC reflection reply
//   3  a compressed message (gzip and zstd) inflated within a limit; any
//      text compressed and inflated again comes back unchanged
//   4  a token reply: the token taken out of it and, read as a JWT, its
//      lifetime; and the same body as an OAuth token endpoint's reply (its
//      token, lifetime and error texts)
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/oauth/oauth_resolver.hpp"
#include "auth/oauth/token_reply.hpp"
#include "auth/request/token_extraction.hpp"
#include "protocol/grpc/compression.hpp"
#include "protocol/grpc/reflection_messages.hpp"
#include "protocol/grpc/stream_sink.hpp"
#include "protocol/mcp/mcp_protocol.hpp"
#include "quorvel/engine/text/json_text.hpp"

namespace {

using namespace quorvel;
using schema::GrpcCompression;

void mcp_reply(std::string_view body) {
    for (const char* type : {"application/json", "text/event-stream; charset=utf-8"}) {
        engine::EngineResponse response;
        response.status = 200;
        response.headers["content-type"] = type;
        response.body = std::string(body);
        for (std::uint64_t id : {1, 2}) {
            auto message = engine::protocol::mcp::rpc_message(response, id);
            if (!message) continue;
            (void)engine::protocol::mcp::rpc_outcome(*message);
        }
    }
    (void)engine::protocol::mcp::reply_excerpt(body);
}

void grpc_stream(FuzzedDataProvider& input) {
    using engine::protocol::grpc::StreamSink;
    StreamSink sink;
    sink.accepted = input.PickValueInArray(
        {GrpcCompression::none, GrpcCompression::gzip, GrpcCompression::zstd});
    if (input.ConsumeBool()) sink.limit = input.ConsumeIntegralInRange<std::uint64_t>(0, 1 << 16);
    sink.keep = input.ConsumeIntegralInRange<std::size_t>(0, 8);
    std::string head = "HTTP/2 200\r\n";
    head += input.ConsumeRandomLengthString(512);
    for (std::size_t at = 0; at < head.size();) {
        std::size_t end = head.find('\n', at);
        end = end == std::string::npos ? head.size() : end + 1;
        std::string line = head.substr(at, end - at);
        if (StreamSink::on_header(line.data(), 1, line.size(), &sink) != line.size())
            __builtin_trap();
        at = end;
    }
    while (input.remaining_bytes() > 0 && !sink.stop) {
        std::string piece = input.ConsumeRandomLengthString(4096);
        if (piece.empty()) piece = input.ConsumeRemainingBytesAsString();
        if (StreamSink::on_body(piece.data(), 1, piece.size(), &sink) != piece.size()) break;
    }
    if (sink.messages.size() > sink.keep) __builtin_trap();
    for (const auto& message : sink.messages) {
        if (sink.limit && message.size() > *sink.limit) __builtin_trap();
    }
    (void)engine::protocol::grpc::status_received(sink);
    (void)engine::protocol::grpc::final_status(sink);
}

void compressed(std::string_view bytes, std::uint64_t limit) {
    using namespace engine::protocol::grpc;
    for (const auto kind : {GrpcCompression::gzip, GrpcCompression::zstd}) {
        if (auto plain = decompress(kind, bytes, limit); plain && plain->size() > limit)
            __builtin_trap();
        (void)decompress(kind, bytes, std::nullopt);
        auto packed = compress(kind, bytes);
        if (!packed) __builtin_trap();
        auto back = decompress(kind, *packed, bytes.size());
        if (!back || *back != bytes) __builtin_trap();
        if (!bytes.empty()) {
            auto short_of = decompress(kind, *packed, bytes.size() - 1);
            if (short_of || short_of.error().failure != InflateFailure::OverLimit) __builtin_trap();
        }
    }
}

void token_reply(FuzzedDataProvider& input) {
    schema::AuthProvider provider;
    provider.name = "fuzz";
    const int road = input.ConsumeIntegralInRange(0, 3);
    if (road > 0) {
        schema::Extraction extraction;
        extraction.from = road == 1   ? schema::ExtractSource::body
                          : road == 2 ? schema::ExtractSource::header
                                      : schema::ExtractSource::status;
        extraction.path = input.ConsumeRandomLengthString(32);
        provider.extract = extraction;
    }
    engine::EngineResponse response;
    response.status = 200;
    response.headers["authorization"] = input.ConsumeRandomLengthString(256);
    response.body = input.ConsumeRemainingBytesAsString();
    if (auto token = engine::auth::request::extract_token(provider, response)) {
        (void)engine::auth::request::token_lifetime_seconds(token->token, 1'700'000'000);
    }
    (void)engine::auth::request::token_lifetime_seconds(response.body, 1'700'000'000);
    (void)engine::auth::request::token_lifetime_seconds(response.body, std::nullopt);
    if (const auto reply = engine::text::parse_json(response.body)) {
        (void)engine::auth::oauth::outcome_from_token_response(*reply, "access_token", "fuzz");
        (void)engine::auth::oauth::expiry_from_reply(*reply);
        (void)engine::auth::oauth::string_member(*reply, "error_description");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    FuzzedDataProvider input(data + 1, size - 1);
    switch (data[0] % 5) {
        case 0:
            mcp_reply(rest);
            break;
        case 1:
            grpc_stream(input);
            break;
        case 2:
            if (auto reply = engine::protocol::grpc::decode_reflection_reply(rest)) {
                if (reply->kind == engine::protocol::grpc::ReflectionReply::Kind::None &&
                    (!reply->files.empty() || !reply->services.empty()))
                    __builtin_trap();
            }
            break;
        case 3:
            compressed(rest, size % 4096);
            break;
        case 4:
            token_reply(input);
            break;
    }
    return 0;
}
