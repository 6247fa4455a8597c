#pragma once
// gRPC message compression: gzip (zlib) and zstd both ways. Decompression is
// bounded: output beyond the limit stops it before the whole message is
// held, so a small compressed message cannot exhaust memory.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::protocol::grpc {

// "gzip" or "zstd"; the name sent in grpc-encoding.
std::string_view encoding_name(schema::GrpcCompression compression);

[[nodiscard]] std::expected<std::string, std::string> compress(schema::GrpcCompression compression,
                                                               std::string_view bytes);

enum class InflateFailure : std::uint8_t { OverLimit, Corrupt };
struct InflateError {
    InflateFailure failure = InflateFailure::Corrupt;
    std::string message;
};

// At most `limit` bytes of output (none: no limit).
[[nodiscard]] std::expected<std::string, InflateError> decompress(
    schema::GrpcCompression compression, std::string_view bytes,
    std::optional<std::uint64_t> limit);

}  // namespace quorvel::engine::protocol::grpc
