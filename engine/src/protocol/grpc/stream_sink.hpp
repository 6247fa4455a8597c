#pragma once
// What one gRPC stream receives through libcurl: the response head, the
// reply messages cut from their frames (decompressed within the size
// limit) and the trailers. Also the framing of outgoing messages.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/grpc/status.hpp"
#include "quorvel/engine/base/allocation_failure.hpp"
#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::protocol::grpc {

// The 5-byte frame (flag, big-endian length) around a message.
std::string framed(std::string_view payload, bool compressed);

// The value of the first entry of that (lower-case) name.
const std::string* find_metadata(const Metadata& metadata, std::string_view name);

struct StreamSink {
    std::optional<std::uint64_t> limit;  // largest reply message; none: no limit
    schema::GrpcCompression accepted = schema::GrpcCompression::none;
    std::size_t keep = SIZE_MAX;  // messages held; later ones are read and dropped
    long http_status = 0;
    bool head_done = false;
    Metadata head;
    Metadata trailers;
    std::deque<std::string> messages;
    std::size_t received = 0;       // messages taken so far, dropped ones included
    std::optional<Status> failure;  // the stream was ended by us while reading
    bool stop = false;              // ends the transfer at the next write
    bool not_http2 = false;         // TLS agreed on no h2: the request was never sent
    bool connected = false;         // the stream found its connection up (and TLS done)
    bool connection_lost = false;   // a later stream of a channel found no connection to use
    void* handle = nullptr;         // the transfer's CURL handle, for the ALPN check of TLS

    CallbackAllocation allocation;  // a callback could not keep what came
    // CURLOPT_HEADERFUNCTION and CURLOPT_WRITEFUNCTION, with this as the data;
    // both end the transfer when what came cannot be kept.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user);

    // Bytes of an unfinished frame are left.
    bool inside_message() const { return !pending_.empty(); }

  private:
    std::size_t take_header(const char* data, std::size_t n);
    std::size_t take_body(const char* data, std::size_t n);
    bool take_frames();
    std::optional<std::string> decoded(std::string_view payload, bool compressed);
    std::string pending_;
};

// Whether the server has sent its status (in the trailers, or in a
// trailers-only head): its side of the stream is over, whatever follows.
bool status_received(const StreamSink& sink);

// How a stream that ended by itself ended: none for OK, else the status of
// the trailers, of a trailers-only head, or of the HTTP status.
std::optional<Status> final_status(const StreamSink& sink);

}  // namespace quorvel::engine::protocol::grpc
