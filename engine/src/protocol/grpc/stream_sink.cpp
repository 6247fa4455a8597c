/*
 * Collects one gRPC reply from libcurl's header and body callbacks and works out how the call
 * ended. take_header sorts header lines into head and trailers, and take_body buffers bytes until
 * take_frames can cut whole messages from them, decompressing through decoded where flagged. A
 * refused message leaves its reason in `failure` and stops the transfer. Once the stream is over,
 * final_status reads the gRPC status from the collected metadata, or derives one from the HTTP
 * status.
 */
#include "protocol/grpc/stream_sink.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "protocol/grpc/compression.hpp"
#include "quorvel/engine/text/unicode_case.hpp"
#include "text/header_text.hpp"

namespace quorvel::engine::protocol::grpc {

using schema::GrpcCompression;

// Puts the five-byte gRPC prefix before the payload: a flag byte and the length, highest byte
// first. 300 bytes uncompressed start with 00 00 00 01 2C. The payload must already be compressed
// if the flag is set, and its size has to fit in 32 bits.
std::string framed(std::string_view payload, bool compressed) {
    std::string out;
    out.reserve(payload.size() + 5);
    out += static_cast<char>(compressed ? 1 : 0);
    const auto n = static_cast<std::uint32_t>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((n >> shift) & 0xFF);
    out.append(payload);
    return out;
}

// Compares exactly, so `name` has to be lower-case like the stored keys. The first match wins, and
// the pointer lasts only while the metadata is unchanged.
const std::string* find_metadata(const Metadata& metadata, std::string_view name) {
    for (const auto& [key, value] : metadata) {
        if (key == name) return &value;
    }
    return nullptr;
}

std::size_t StreamSink::on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<StreamSink*>(user);
    return sink->allocation.run(std::size_t{0},
                                [&] { return sink->take_header(data, size * count); });
}

// libcurl takes a return value other than the number of bytes given as a failure and ends the
// transfer; that is how take_body stops a reply.
std::size_t StreamSink::on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<StreamSink*>(user);
    return sink->allocation.run(std::size_t{0},
                                [&] { return sink->take_body(data, size * count); });
}

std::size_t StreamSink::take_header(const char* data, std::size_t n) {
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        // A new head; an interim 1xx one came before.
        head.clear();
        head_done = false;
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            // "HTTP/2 200" has its space at index 6, so the three characters from index 7 give
            // 200. The copy supplies the terminating null that strtol needs.
            http_status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        }
        return n;
    }
    const std::string_view text = text::trim_header_space(line);
    if (text.empty()) {
        // The blank line after an interim 1xx head does not finish the head, since another status
        // line follows. After a final head, later fields count as trailers.
        if (http_status >= 200) head_done = true;
        return n;
    }
    const auto colon = text.find(':');
    // A line without a colon is ignored but still reported as consumed, so the transfer goes on.
    if (colon == std::string_view::npos) return n;
    auto entry = std::pair(text::to_lower_ascii(text.substr(0, colon)),
                           std::string(text::trim_header_space(text.substr(colon + 1))));
    (head_done ? trailers : head).push_back(std::move(entry));
    return n;
}

std::size_t StreamSink::take_body(const char* data, std::size_t n) {
    if (stop) return 0;
    pending_.append(data, n);
    return take_frames() ? n : 0;
}

// Handles as many whole messages as the buffer holds, since one chunk may carry several or only
// part of one. Returns true when more bytes are needed and false after setting `failure`.
bool StreamSink::take_frames() {
    for (;;) {
        if (pending_.size() < 5) return true;
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(pending_[i]); };
        const bool compressed = (byte(0) & 1) != 0;
        const std::uint64_t length = (std::uint64_t{byte(1)} << 24) |
                                     (std::uint64_t{byte(2)} << 16) |
                                     (std::uint64_t{byte(3)} << 8) | byte(4);
        // Checked as soon as the prefix is there, so an oversized message is refused without
        // buffering its payload. A length equal to the limit passes.
        if (limit && length > *limit) {
            failure = Status{StatusCode::OutOfRange,
                             fmt::format("the reply message is {} bytes, more than the limit of "
                                         "{} bytes",
                                         length, *limit),
                             {}};
            return false;
        }
        if (pending_.size() < 5 + length) return true;
        // Messages beyond `keep` are counted in `received` and dropped without being decompressed,
        // so a bad payload among them sets no failure.
        if (received < keep) {
            auto message = decoded(std::string_view(pending_).substr(5, length), compressed);
            if (!message) return false;
            messages.push_back(std::move(*message));
        }
        ++received;
        // Erased only now, because decoded was given a view into this buffer.
        pending_.erase(0, 5 + length);
    }
}

// A compressed payload is accepted only if the head names the one encoding this call accepts. Each
// nullopt comes with `failure` set.
std::optional<std::string> StreamSink::decoded(std::string_view payload, bool compressed) {
    if (!compressed) return std::string(payload);
    const std::string* encoding = find_metadata(head, "grpc-encoding");
    if (encoding == nullptr || *encoding == "identity") {
        failure = Status{
            StatusCode::Internal, "the reply is flagged compressed but names no grpc-encoding", {}};
        return std::nullopt;
    }
    if (accepted == GrpcCompression::none || *encoding != encoding_name(accepted)) {
        failure = Status{StatusCode::Unimplemented,
                         fmt::format("the reply is compressed with {}, which this call does not "
                                     "accept",
                                     *encoding),
                         {}};
        return std::nullopt;
    }
    // The limit is passed again because the earlier check saw only the compressed size; the plain
    // message can be larger.
    auto plain = decompress(accepted, payload, limit);
    if (!plain) {
        failure = Status{plain.error().failure == InflateFailure::OverLimit ? StatusCode::OutOfRange
                                                                            : StatusCode::Internal,
                         std::move(plain.error().message),
                         {}};
        return std::nullopt;
    }
    return std::move(*plain);
}

namespace {

// A reply without grpc-status: the HTTP status says what went wrong.
StatusCode code_of_http_status(long http_status) {
    switch (http_status) {
        case 400:
            return StatusCode::Internal;
        case 401:
            return StatusCode::Unauthenticated;
        case 403:
            return StatusCode::PermissionDenied;
        case 404:
            return StatusCode::Unimplemented;
        case 429:
        case 502:
        case 503:
        case 504:
            return StatusCode::Unavailable;
        default:
            return StatusCode::Unknown;
    }
}

// nullopt means there is no grpc-status at all. One that is not wholly a number, such as "5x",
// counts as Unknown, as does a number out of range.
std::optional<Status> status_of(const Metadata& metadata) {
    const std::string* code = find_metadata(metadata, "grpc-status");
    if (code == nullptr) return std::nullopt;
    char* end = nullptr;
    const long number = std::strtol(code->c_str(), &end, 10);
    const std::string* message = find_metadata(metadata, "grpc-message");
    Status s;
    s.code =
        (end == code->c_str() || *end != '\0') ? StatusCode::Unknown : status_from_number(number);
    s.message = message ? percent_decode(*message) : std::string();
    s.metadata = metadata;
    return s;
}

}  // namespace

bool status_received(const StreamSink& sink) {
    if (find_metadata(sink.trailers, "grpc-status") != nullptr) return true;
    // Until head_done is set, the head may still be incomplete or belong to an interim response.
    return sink.head_done && find_metadata(sink.head, "grpc-status") != nullptr;
}

// nullopt means the call ended with Ok. Trailers are asked first, then the head, where a reply
// without messages may carry its status. `failure` is not consulted here.
std::optional<Status> final_status(const StreamSink& sink) {
    if (auto trailing = status_of(sink.trailers)) {
        if (trailing->code == StatusCode::Ok) return std::nullopt;
        return trailing;
    }
    if (auto only = status_of(sink.head)) {
        if (only->code == StatusCode::Ok) return std::nullopt;
        return only;
    }
    // With no grpc-status anywhere, an HTTP status other than 200 decides the code: 503 gives
    // Unavailable. A plain 200 still ends as Unknown, since a gRPC reply has to state its status.
    if (sink.http_status != 200) {
        return Status{code_of_http_status(sink.http_status),
                      fmt::format("the server answered HTTP status {} without a gRPC status",
                                  sink.http_status),
                      sink.head};
    }
    return Status{StatusCode::Unknown, "the stream ended without a grpc-status", sink.trailers};
}

}  // namespace quorvel::engine::protocol::grpc
