/*
 * Builds a descriptor pool from what a server says about itself through gRPC reflection.
 * reflect_pool opens one channel and has attempt try the service paths in order; attempt lists the
 * services, asks for the file behind each remaining one, then fetches imports in passes until none
 * is missing or the pass limit is reached. exchange sends a request and decodes its answer, absorb
 * stores the descriptors in Collected, and assembled joins them into the bytes the pool is built
 * from. Failures travel as a Refusal: NotServed moves reflect_pool on to the next path, while an
 * EngineError ends the whole operation.
 */
#include "protocol/grpc/reflection.hpp"

#include <fmt/format.h>
#include <google/protobuf/descriptor.pb.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "proto/library_start.hpp"
#include "protocol/grpc/channel.hpp"
#include "protocol/grpc/metadata.hpp"
#include "protocol/grpc/reflection_messages.hpp"

namespace quorvel::engine::protocol::grpc {
namespace {

// This version of the service is not there; the next one is tried.
struct NotServed {
    // Kept so that reflect_pool can quote it when no path is served.
    std::string text;
};
using Refusal = std::variant<NotServed, EngineError>;
template <class T>
using Step = std::expected<T, Refusal>;

constexpr std::array<std::string_view, 2> kPaths{
    "/grpc.reflection.v1.ServerReflection/ServerReflectionInfo",
    "/grpc.reflection.v1alpha.ServerReflection/ServerReflectionInfo"};
// The refusal text in attempt spells out 2048, so the two have to change together.
constexpr std::size_t kMaxFiles = 2048;
// Bounds the import chain followed when a server sends one file per reply, and ends the search for
// a name that never arrives under that name.
constexpr int kMaxPasses = 32;

Refusal failed(std::string message) {
    return EngineError::grpc(std::move(message));
}

// The collected files by name (bytes as received), and the imports they
// name in the order first seen. Every file and import name is found in
// constant time, so the file and pass limits bound the work as well.
struct Collected {
    std::unordered_map<std::string, std::string> files;
    std::deque<std::string> wanted;             // stable: `seen` points into it
    std::unordered_set<std::string_view> seen;  // the names in `wanted`

    // Views in `seen` point at the deque's own strings, which emplace_back leaves in place; a
    // vector could move them on growth. For the same reason a Collected must not be copied: the
    // copy's views would still point into the original.
    void want(const std::string& name) {
        if (seen.contains(name)) return;
        seen.insert(wanted.emplace_back(name));
    }
};

// Unimplemented and Unavailable may concern this version of the service only, so they let the next
// path be tried. Any other code, such as PermissionDenied, is final.
Refusal status_refusal(const Status& status) {
    const std::string text = fmt::format("{}: {}", status_name(status.code), status.message);
    if (status.code == StatusCode::Unimplemented || status.code == StatusCode::Unavailable) {
        return NotServed{text};
    }
    return failed(fmt::format("reflection failed: {}", text));
}

// The error inside a reply carries a gRPC status number: 5 is NotFound and 12 is Unimplemented.
// Both become NotServed, which attempt overrides when the request was for an import.
Refusal error_reply(const ReflectionReply& reply) {
    const std::string text =
        fmt::format("reflection error {}: {}", reply.error_code, reply.error_message);
    if (reply.error_code == 5 || reply.error_code == 12) return NotServed{text};
    return failed(text);
}

// One request on a stream of its own, and the reply it gets.
Step<ReflectionReply> exchange(Channel& channel, CallRequest& request, std::string message) {
    request.message = std::move(message);
    auto reply = run_call(channel, request);
    if (!reply) return std::unexpected(std::move(reply.error()));
    if (reply->status) return std::unexpected(status_refusal(*reply->status));
    if (!reply->message)
        return std::unexpected(failed("the reflection stream ended before answering"));
    auto decoded = decode_reflection_reply(*reply->message);
    // Going through status_refusal with Internal makes an undecodable reply final, so the next
    // version is not tried after it.
    if (!decoded) {
        return std::unexpected(
            status_refusal(Status{StatusCode::Internal, std::move(decoded.error()), {}}));
    }
    return std::move(*decoded);
}

// Takes in the files of one reply, which may hold more than the one asked for. Their imports are
// only noted as wanted here; attempt fetches those still absent in its passes.
Step<void> absorb(ReflectionReply reply, Collected& collected) {
    switch (reply.kind) {
        case ReflectionReply::Kind::Files:
            break;
        case ReflectionReply::Kind::Error:
            return std::unexpected(error_reply(reply));
        case ReflectionReply::Kind::Services:
        case ReflectionReply::Kind::None:
            return std::unexpected(
                failed("the server answered a file request with something else"));
    }
    proto::start_protobuf();
    for (auto& bytes : reply.files) {
        google::protobuf::FileDescriptorProto file;
        if (!file.ParseFromString(bytes)) {
            return std::unexpected(failed(
                "the server returned an undecodable file descriptor: the bytes do not decode as "
                "a FileDescriptorProto"));
        }
        // Files are keyed by name, so one without a name could not be matched to an import.
        if (file.name().empty()) continue;
        for (const auto& dependency : file.dependency())
            collected.want(dependency);
        collected.files.insert_or_assign(file.name(), std::move(bytes));
    }
    return {};
}

// The encoded FileDescriptorSet of the collected files, in name order.
std::string assembled(const Collected& collected) {
    std::vector<const std::pair<const std::string, std::string>*> files;
    files.reserve(collected.files.size());
    for (const auto& file : collected.files)
        files.push_back(&file);
    // The hash map has no fixed order; sorting gives the same bytes for the same files on each
    // run.
    std::sort(files.begin(), files.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    std::string out;
    for (const auto* file : files) {
        const std::string& bytes = file->second;
        // 0x0A is the key of field 1 with wire type 2, (1 << 3) | 2, the `file` member of
        // FileDescriptorSet. The length follows as a varint: 200 is written as 0xC8 0x01.
        out += '\x0A';
        std::uint64_t length = bytes.size();
        while (length >= 0x80) {
            out += static_cast<char>((length & 0x7F) | 0x80);
            length >>= 7;
        }
        out += static_cast<char>(length);
        out += bytes;
    }
    return out;
}

Step<std::string> attempt(Channel& channel, std::string_view path, const CallRequest& base) {
    CallRequest request = base;
    request.path = std::string(path);
    auto listing = exchange(channel, request, list_services_request());
    if (!listing) return std::unexpected(std::move(listing.error()));
    if (listing->kind == ReflectionReply::Kind::Error)
        return std::unexpected(error_reply(*listing));
    if (listing->kind != ReflectionReply::Kind::Services) {
        return std::unexpected(failed("the server answered a service listing with something else"));
    }
    std::vector<std::string> services;
    for (auto& name : listing->services) {
        if (!name.starts_with("grpc.reflection.")) services.push_back(std::move(name));
    }
    if (services.empty()) {
        return std::unexpected(failed(
            "the server's reflection service lists no services other than reflection itself"));
    }

    Collected collected;
    for (const auto& service : services) {
        auto reply = exchange(channel, request, file_containing_symbol_request(service));
        if (!reply) return std::unexpected(std::move(reply.error()));
        if (auto kept = absorb(std::move(*reply), collected); !kept)
            return std::unexpected(kept.error());
    }
    // If a.proto imports b.proto, which imports c.proto, and the server sends single files, pass 0
    // fetches b, pass 1 fetches c and pass 2 finds nothing missing. The names are gathered into
    // `missing` first because absorb adds to `wanted` while they are being fetched.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        std::vector<std::string> missing;
        for (const auto& name : collected.wanted) {
            if (!collected.files.contains(name)) missing.push_back(name);
        }
        if (missing.empty()) break;
        for (const auto& name : missing) {
            auto reply = exchange(channel, request, file_by_filename_request(name));
            if (!reply) return std::unexpected(std::move(reply.error()));
            if (auto kept = absorb(std::move(*reply), collected); !kept) {
                // The service has already answered for its symbols, so an error reply about an
                // import is no sign of an absent version. It is made final instead of sending
                // reflect_pool to the next path.
                if (std::holds_alternative<NotServed>(kept.error())) {
                    return std::unexpected(failed(fmt::format(
                        "the server declares an import of {} but will not serve it", name)));
                }
                return std::unexpected(kept.error());
            }
            if (collected.files.size() > kMaxFiles) {
                return std::unexpected(
                    failed("the server's reflection response exceeded 2048 files"));
            }
        }
    }
    return assembled(collected);
}

}  // namespace

std::expected<proto::SharedPool, EngineError> reflect_pool(
    const GrpcTarget& target, const std::map<std::string, std::string>& headers,
    const SendContext& context, std::optional<Clock::time_point> deadline,
    std::chrono::milliseconds connect_timeout) {
    auto channel = open_channel(target, context, connect_timeout);
    if (!channel) return std::unexpected(std::move(channel.error()));

    CallRequest base;
    const std::uint64_t timeout_ms = context.settings.timeout_ms.value;
    base.metadata = request_metadata(headers, timeout_ms != 0);
    base.timeout_ms = timeout_ms;
    base.deadline = deadline;
    apply_grpc_settings(base, context.settings.grpc.value);

    std::optional<std::string> first_text;
    std::optional<std::string> set;
    for (const auto path : kPaths) {
        auto bytes = attempt(*channel, path, base);
        if (bytes) {
            set = std::move(*bytes);
            break;
        }
        if (auto* error = std::get_if<EngineError>(&bytes.error())) return std::unexpected(*error);
        // The first path's refusal is the one reported; a later one does not replace it.
        if (!first_text) first_text = std::get<NotServed>(bytes.error()).text;
    }
    if (!set) {
        return std::unexpected(EngineError::grpc(fmt::format(
            "the server at {} does not serve gRPC reflection ({}). Start it with the reflection "
            "service registered, or point the request at a .proto / descriptor set instead.",
            target.uri, first_text.value_or("no reflection service found"))));
    }
    auto pool = proto::pool_from_descriptor_set_bytes(*set);
    if (!pool) {
        return std::unexpected(EngineError::grpc(fmt::format(
            "the server's reflection response did not assemble into a descriptor pool: {}",
            pool.error())));
    }
    return std::move(*pool);
}

}  // namespace quorvel::engine::protocol::grpc
