/*
 * Carries out one unary gRPC call described by a request record and turns its outcome into an
 * engine response. send resolves the settings and hands over to send_with, which finds the
 * descriptors, looks up service and method, opens a channel, builds the message from JSON, runs
 * the call and converts the reply back to JSON. Problems with the request, the descriptors or the
 * connection come back as errors, while a gRPC status becomes a response. Sends on one handler
 * share the options, guarded by a shared mutex, and the cache of descriptor pools.
 */
#include "protocol/grpc/grpc_protocol.hpp"

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>

#include <filesystem>
#include <mutex>

#include "proto/message_json.hpp"
#include "proto/service_lookup.hpp"
#include "protocol/grpc/channel.hpp"
#include "protocol/grpc/metadata.hpp"
#include "protocol/grpc/reflection.hpp"
#include "protocol/grpc/status.hpp"

namespace quorvel::engine::protocol::grpc {
namespace {

using schema::GrpcCompression;

// Whole milliseconds, rounded down: 1.9 ms counts as 1. A negative difference is held at 0.
Millis128 elapsed_since(Clock::time_point start) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return static_cast<Millis128>(ms < 0 ? 0 : ms);
}

// A file of the request opened where the workspace keeps it.
std::string opened_path(const std::string& path, const std::filesystem::path* root) {
    // With the root "/ws", "api/a.proto" opens "/ws/api/a.proto". An absolute path, or any path
    // when there is no root, is used as written.
    const std::filesystem::path written(path);
    if (root == nullptr || written.is_absolute()) return path;
    return (*root / written).string();
}

// Characters a URI path may hold (RFC 3986 pchar and "/").
bool is_uri_path(std::string_view path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // "?", "#" and spaces are not in the set, so a service or method name cannot start a query
        // or a fragment.
        if (std::isalnum(c) || std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) !=
                                   std::string_view::npos)
            continue;
        // A "%" counts only with two hex digits after it. For "%2F" the index moves by 2 here and
        // by 1 in the loop, past the whole escape; "%2" at the end of the path is refused.
        if (c == '%' && i + 2 < path.size() &&
            std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// The request message of a call that may be sent: the method path must be
// a URI path, the method unary and the message valid JSON of its input type.
[[nodiscard]] std::expected<std::unique_ptr<google::protobuf::Message>, EngineError> call_message(
    const schema::GrpcCall& call, const google::protobuf::MethodDescriptor& method,
    const proto::Pool& pool) {
    // The checks run from path to method kind to message, and the first that fails gives the
    // error. send_with builds the same path again for the call, so the two formats must stay
    // alike.
    const std::string path = fmt::format("/{}/{}", call.service, call.method);
    if (!is_uri_path(path))
        return std::unexpected(EngineError::grpc(fmt::format("bad method path: {}", path)));
    if (method.client_streaming() || method.server_streaming()) {
        return std::unexpected(
            EngineError::grpc("method is a streaming RPC; use open_stream instead of send"));
    }
    // A call without a message is sent as "{}", a message with no field set.
    auto message = proto::message_from_json(pool, method.input_type(), call.message.value_or("{}"));
    if (!message) {
        return std::unexpected(
            EngineError::grpc(fmt::format("invalid request message JSON: {}", message.error())));
    }
    return std::move(*message);
}

// Shared by the two outcomes that keep the server's metadata: a decoded reply (200) and a stream
// that ended without a message (500). The first metadata block becomes the headers, the last one
// the trailers.
EngineResponse reply_response(const schema::Request& request, CallReply reply, std::string body,
                              std::uint16_t status, Clock::time_point start) {
    EngineResponse response;
    response.status = status;
    response.headers = metadata_to_map(reply.head);
    response.trailers = metadata_to_map(reply.trailers);
    response.body = std::move(body);
    response.request = request;
    response.duration_ms = elapsed_since(start);
    return response;
}

}  // namespace

GrpcProtocol::GrpcProtocol(std::chrono::milliseconds connect_timeout)
    : connect_timeout_(connect_timeout) {}

// Takes the lock alone, so a send that reads the options at the same moment sees either the old
// set or the new one, not a mix.
void GrpcProtocol::set_options(SendOptions options) {
    std::unique_lock lock(options_mutex_);
    options_ = std::move(options);
}

// Returns a copy made under the shared lock. Senders can read side by side, and a later
// set_options does not change what a caller already holds.
SendOptions GrpcProtocol::options() const {
    std::shared_lock lock(options_mutex_);
    return options_;
}

EffectiveSettings GrpcProtocol::unlayered(const schema::Request& request) const {
    return EffectiveSettings::resolve(request.settings, {}, options());
}

// settings and none are locals that live until send_with returns, so the context built from them
// is valid for the whole call.
SendResult GrpcProtocol::send(const schema::Request& request) {
    const EffectiveSettings settings = unlayered(request);
    const SecretValues none;
    return send_with(request, SendContext{settings, none});
}

std::expected<proto::SharedPool, EngineError> GrpcProtocol::pool_for(
    const std::string& path, const std::filesystem::path* root) {
    // The prefix keeps one path used both as a .proto file and as a descriptor set in two cache
    // entries. The key holds the path as written; only the opening applies the root.
    return proto::cached_pool(pools_, "proto:" + path,
                              [&] { return proto::compile_pool(opened_path(path, root)); });
}

std::expected<proto::SharedPool, EngineError> GrpcProtocol::resolve_pool(
    const schema::Request& request, const SendContext& context,
    std::optional<Clock::time_point> deadline) {
    // Dereferenced without a check: the caller must have made sure that the request has gRPC
    // details, as send_with does.
    const schema::GrpcCall& call = *request.grpc;
    // A call that names no source is taken to use a .proto file. An empty path is treated like a
    // missing one, both here and for descriptor sets.
    switch (call.descriptor_source.value_or(schema::GrpcDescriptorSource::proto)) {
        case schema::GrpcDescriptorSource::proto: {
            if (!call.proto_path || call.proto_path->empty()) {
                return std::unexpected(
                    EngineError::grpc("no .proto file specified for the gRPC call"));
            }
            return pool_for(*call.proto_path, context.root);
        }
        case schema::GrpcDescriptorSource::descriptorSet: {
            if (!call.descriptor_set_path || call.descriptor_set_path->empty()) {
                return std::unexpected(EngineError::grpc(
                    "descriptorSource is `descriptorSet` but no descriptorSetPath is set — point "
                    "it "
                    "at a FileDescriptorSet (protoc --descriptor_set_out, buf build -o, or a saved "
                    "reflection poll)"));
            }
            const std::string& path = *call.descriptor_set_path;
            return proto::cached_pool(pools_, "descriptorSet:" + path, [&] {
                return proto::pool_from_descriptor_set_file(opened_path(path, context.root));
            });
        }
        case schema::GrpcDescriptorSource::reflection: {
            auto target = grpc_target(request.url);
            if (!target) return std::unexpected(std::move(target.error()));
            return proto::cached_pool(pools_, "reflection:" + target->uri, [&] {
                return reflect_pool(*target, request.headers, context, deadline, connect_timeout_);
            });
        }
    }
    // Reached only by a value outside the three enumerators.
    return std::unexpected(EngineError::grpc("unknown descriptor source"));
}

SendResult GrpcProtocol::send_with(const schema::Request& request, const SendContext& context) {
    // Taken before any work, so the duration and the deadline both cover the descriptor lookup.
    // With a time-out of 5000 ms, a reflection that takes 1200 ms leaves 3800 ms for the rest.
    const Clock::time_point start = Clock::now();
    if (!request.grpc)
        return std::unexpected(EngineError::grpc("request is missing gRPC call details"));
    const schema::GrpcCall& call = *request.grpc;
    const std::uint64_t timeout_ms = context.settings.timeout_ms.value;
    std::optional<Clock::time_point> deadline;
    // A time-out of 0 means no deadline, and the optional stays empty.
    if (timeout_ms != 0) deadline = start + std::chrono::milliseconds(timeout_ms);

    auto pool = resolve_pool(request, context, deadline);
    if (!pool) return std::unexpected(std::move(pool.error()));
    // Looks for the full name, package included. The descriptors belong to the pool, so pool must
    // stay alive as long as service and method are used, here to the end of the function.
    const auto* service = (*pool)->descriptors().FindServiceByName(call.service);
    if (service == nullptr) {
        return std::unexpected(
            EngineError::grpc(fmt::format("service not found in proto: {}", call.service)));
    }
    const auto* method = proto::find_method(*service, call.method);
    if (method == nullptr) {
        return std::unexpected(
            EngineError::grpc(fmt::format("method not found: {}/{}", call.service, call.method)));
    }
    // Parsed after the lookups, so an unknown service or method is reported before a bad address.
    // With the reflection source, resolve_pool has already refused a bad address.
    auto target = grpc_target(request.url);
    if (!target) return std::unexpected(std::move(target.error()));
    auto channel = open_channel(*target, context, connect_timeout_);
    if (!channel) return std::unexpected(std::move(channel.error()));

    // What refuses the call needs no network, but is told only once the
    // channel is connected and ready, as for a call that goes out: a target
    // that cannot be reached says so first. Nothing is sent to the server.
    auto message = call_message(call, *method, **pool);
    if (!message) {
        if (auto ready = channel->connect_only(deadline); !ready)
            return std::unexpected(std::move(ready.error()));
        return std::unexpected(std::move(message.error()));
    }
    CallRequest call_request;
    call_request.path = fmt::format("/{}/{}", call.service, call.method);
    // A failure to encode is answered with an Internal status, so the caller gets a response and
    // not an error.
    if (!(*message)->SerializeToString(&call_request.message)) {
        return SendResult(reply_from_status(
            request, Status{StatusCode::Internal, "the request message cannot be encoded", {}},
            elapsed_since(start)));
    }
    // The flag tells the metadata whether the call has a time-out of its own, in which case a
    // grpc-timeout among the request's headers is left out.
    call_request.metadata = request_metadata(request.headers, timeout_ms != 0);
    call_request.timeout_ms = timeout_ms;
    call_request.deadline = deadline;
    apply_grpc_settings(call_request, context.settings.grpc.value);

    auto reply = run_call(*channel, call_request);
    if (!reply) return std::unexpected(std::move(reply.error()));
    // Tested before the message: when the reply carries a status, that decides the outcome and a
    // message that came with it is not decoded.
    if (reply->status) return reply_from_status(request, *reply->status, elapsed_since(start));
    // No status and no message. An empty message is a different case: it is present and goes on to
    // be decoded, normally to default values.
    if (!reply->message) {
        return reply_response(
            request, std::move(*reply),
            R"({"code":"Internal","message":"the server closed the stream without sending a response message"})",
            500, start);
    }
    // New gives an object the caller must delete, so it goes straight into a unique_ptr that
    // covers the returns below.
    std::unique_ptr<google::protobuf::Message> decoded(
        (*pool)->prototype(method->output_type())->New());
    // Bytes that do not fit the output type count as an Internal status, and thus a response. A
    // decoded reply that cannot be written as JSON, further down, is an engine error instead.
    if (!decoded->ParseFromString(*reply->message)) {
        return reply_from_status(request,
                                 Status{StatusCode::Internal,
                                        fmt::format("the reply does not decode as {}",
                                                    method->output_type()->full_name()),
                                        {}},
                                 elapsed_since(start));
    }
    auto json = proto::message_to_json(*decoded);
    if (!json) {
        return std::unexpected(
            EngineError::grpc(fmt::format("failed to encode reply as JSON: {}", json.error())));
    }
    return reply_response(request, std::move(*reply), std::move(*json), 200, start);
}

}  // namespace quorvel::engine::protocol::grpc
