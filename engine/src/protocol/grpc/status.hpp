#pragma once
// gRPC statuses as the handler reports them: code names, the status of a
// finished call, the metadata maps and the status response (a 500 whose
// body names the status, so assertions can look at it).

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/grpc/metadata.hpp"
#include "quorvel/engine/base/engine_response.hpp"

namespace quorvel::engine::protocol::grpc {

enum class StatusCode : std::uint8_t {
    Ok,
    Cancelled,
    Unknown,
    InvalidArgument,
    DeadlineExceeded,
    NotFound,
    AlreadyExists,
    PermissionDenied,
    ResourceExhausted,
    FailedPrecondition,
    Aborted,
    OutOfRange,
    Unimplemented,
    Internal,
    Unavailable,
    DataLoss,
    Unauthenticated
};

// "Ok", "Cancelled", ... "Unauthenticated"; a number beyond 16 counts as Unknown.
std::string_view status_name(StatusCode code);
StatusCode status_from_number(long number);

struct Status {
    StatusCode code = StatusCode::Ok;
    std::string message;  // percent-decoded
    Metadata metadata;    // what came with the status (none for a transport failure)
};

// The 500 response of a non-OK status (or of a transport failure).
EngineResponse reply_from_status(const schema::Request& request, const Status& status,
                                 Millis128 elapsed_ms);

}  // namespace quorvel::engine::protocol::grpc
