#pragma once
// One gRPC exchange on a channel: a single request message, framed (flag
// byte, 4-byte big-endian length) and compressed as asked; replies read
// within the size limit, the first one kept; the status taken from the
// trailers, or from the head of a trailers-only response. The pieces that
// set a stream up are shared with the bidirectional reflection stream.

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "protocol/grpc/channel.hpp"
#include "protocol/grpc/status.hpp"
#include "protocol/grpc/stream_sink.hpp"
#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::protocol::grpc {

using Clock = std::chrono::steady_clock;

struct CallRequest {
    std::string path;     // "/{service}/{method}"
    Metadata metadata;    // sent as they are (already checked)
    std::string message;  // the encoded request message (unary calls)
    schema::GrpcCompression send_compression = schema::GrpcCompression::none;
    schema::GrpcCompression accept_compression = schema::GrpcCompression::none;
    std::uint64_t max_reply_bytes = 4 * 1024 * 1024;
    std::optional<std::uint64_t> max_request_bytes;
    std::uint64_t timeout_ms = 0;               // announced as grpc-timeout when not 0
    std::optional<Clock::time_point> deadline;  // bounds the whole exchange
};

struct CallReply {
    Metadata head;
    Metadata trailers;
    std::optional<std::string> message;  // the first reply message, decompressed
    std::optional<Status> status;        // present when the call did not end OK
};

// The reply, or "connect failed: {}" when no connection was made. A failure
// after the connection (a reset stream, a broken connection, the deadline,
// an oversized or undecodable reply) is a status of the reply. The call is
// sent once, whatever comes back; a later call on the same channel travels
// on the connection the first one made.
[[nodiscard]] std::expected<CallReply, EngineError> run_call(Channel& channel,
                                                             const CallRequest& request);

// The call's own settings from the effective gRPC record: the size limits
// and the compression both ways.
void apply_grpc_settings(CallRequest& request, const std::optional<schema::GrpcSettings>& grpc);

// The grpc-timeout text: the most precise unit (n, u, m, S, M, H) whose
// value has at most eight digits.
std::string timeout_text(std::uint64_t timeout_ms);

struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

// Sets the channel's handle up for one stream of the call: URL with the
// call's path, request headers, the sink's callbacks, the time left before
// the deadline, and the channel's connection when it has one. The list
// must live until the transfer ends.
HeaderList prepare_stream(const Channel& channel, const CallRequest& request, StreamSink& sink,
                          char* errors);

// Detaches what prepare_stream attached, so nothing dangles after the call.
void finish_stream(CURL* handle);

// The message framed (and compressed when asked), or the status that
// refuses it (over the request size limit).
[[nodiscard]] std::expected<std::string, Status> frame_message(const CallRequest& request,
                                                               std::string_view message);

// A transfer libcurl ended with an error: no connection made is
// "connect failed: {}"; after it, the deadline is Cancelled "Timeout
// expired" and anything else a broken stream.
[[nodiscard]] std::expected<Status, EngineError> transfer_failure(const Channel& channel,
                                                                  CURLcode rc, const char* errors,
                                                                  const StreamSink& sink);

// A stream that libcurl finished did not speak HTTP/2.
bool spoke_http2(CURL* handle);

}  // namespace quorvel::engine::protocol::grpc
