/*
 * Converts between gRPC status numbers, codes and names, and turns a failed call's status into an
 * HTTP-like 500 response with a JSON body.
 */
#include "protocol/grpc/status.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::engine::protocol::grpc {
namespace {

// Indexed by the value of StatusCode, so order and count must match the enum. The size also sets
// the range in status_from_number: 16 is Unauthenticated, 17 becomes Unknown.
constexpr std::array<std::string_view, 17> kNames{
    "Ok",       "Cancelled",      "Unknown",          "InvalidArgument",   "DeadlineExceeded",
    "NotFound", "AlreadyExists",  "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
    "Aborted",  "OutOfRange",     "Unimplemented",    "Internal",          "Unavailable",
    "DataLoss", "Unauthenticated"};

}  // namespace

std::string_view status_name(StatusCode code) {
    return kNames[static_cast<std::size_t>(code)];
}

StatusCode status_from_number(long number) {
    if (number < 0 || number >= static_cast<long>(kNames.size())) return StatusCode::Unknown;
    return static_cast<StatusCode>(number);
}

EngineResponse reply_from_status(const schema::Request& request, const Status& status,
                                 Millis128 elapsed_ms) {
    auto map = metadata_to_map(status.metadata);
    // try_emplace keeps a value the server sent and fills in only what is absent. A received
    // grpc-message may therefore still be percent-encoded here, while the body holds the decoded
    // text.
    map.try_emplace("grpc-status", std::to_string(static_cast<int>(status.code)));
    if (!status.message.empty()) map.try_emplace("grpc-message", status.message);

    EngineResponse response;
    response.status = 500;
    response.headers = map;
    response.trailers = std::move(map);
    nlohmann::ordered_json body;
    body["code"] = status_name(status.code);
    body["message"] = status.message;
    response.body = text::pretty_json(body);
    response.duration_ms = elapsed_ms;
    response.request = request;
    return response;
}

}  // namespace quorvel::engine::protocol::grpc
