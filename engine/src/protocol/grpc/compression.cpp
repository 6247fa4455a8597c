/*
 * Turns whole messages held in memory into their gzip or zstd form and back. compress and
 * decompress pick the codec by enum value and hand an uncompressed message back as a copy.
 * Compression sizes its buffer for the worst case and finishes in one call. Decompression inflates
 * into a fixed chunk and adds it to the result through append_within, where both codecs enforce
 * the limit. Failures come back as values, and the codec state made for a call is freed on its way
 * out.
 */
#include "protocol/grpc/compression.hpp"

#include <fmt/format.h>
#include <zlib.h>
#include <zstd.h>

#include <array>

namespace quorvel::engine::protocol::grpc {
namespace {

using schema::GrpcCompression;

// A chunk is filled before append_within checks it, so this is also the most output written beyond
// the limit.
constexpr std::size_t kChunk = 16 * 1024;

using Limit = std::optional<std::uint64_t>;

InflateError over_limit(std::uint64_t limit) {
    return {InflateFailure::OverLimit,
            fmt::format("the decompressed message is larger than the limit of {} bytes", limit)};
}

// Appends a chunk, or says the output went past the limit.
bool append_within(std::string& out, const char* data, std::size_t n, Limit limit) {
    // Checked before appending, so out stays within the limit, and reaching it exactly is allowed.
    // With a limit of 20000, a first chunk of 16384 fits; a second full one would make 32768 and
    // is refused whole.
    if (limit && out.size() + n > *limit) return false;
    out.append(data, n);
    return true;
}

[[nodiscard]] std::expected<std::string, std::string> gzip(std::string_view bytes) {
    z_stream z{};
    // 15 is the largest window, and the added 16 makes zlib write a gzip header and trailer
    // instead of its own.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::unexpected(std::string("zlib cannot start a gzip stream"));
    // The bound depends on the settings given to deflateInit2, so it is asked for after it. This
    // much room lets a single deflate with Z_FINISH reach the end of the stream.
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    // Cuts off the unused room, which would otherwise follow the gzip data as zero bytes.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        return std::unexpected(std::string("zlib could not compress the message"));
    return out;
}

[[nodiscard]] std::expected<std::string, InflateError> gunzip(std::string_view bytes, Limit limit) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return std::unexpected(
            InflateError{InflateFailure::Corrupt, "zlib cannot start inflating"});
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    std::array<char, kChunk> chunk;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR lands here too: no progress was possible, as with empty input or data that
        // ends just as a chunk fills up. zlib leaves no text for it, hence the fallback word.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            return std::unexpected(InflateError{
                InflateFailure::Corrupt,
                fmt::format("the gzip message is corrupt: {}", z.msg ? z.msg : "truncated")});
        }
        if (!append_within(out, chunk.data(), chunk.size() - z.avail_out, limit)) {
            inflateEnd(&z);
            return std::unexpected(over_limit(*limit));
        }
        // Room left in the chunk means zlib has no more output waiting, so with the input used up
        // the stream cannot reach its end. A full chunk goes round again instead, since output may
        // still be pending.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            return std::unexpected(
                InflateError{InflateFailure::Corrupt, "the gzip message is truncated"});
        }
    }
    inflateEnd(&z);
    return out;
}

[[nodiscard]] std::expected<std::string, std::string> zstd(std::string_view bytes) {
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    // The result is either a size or an error code in the same type, so it must be tested before
    // it is used to resize.
    const std::size_t n = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3);
    if (ZSTD_isError(n)) return std::unexpected(std::string(ZSTD_getErrorName(n)));
    out.resize(n);
    return out;
}

[[nodiscard]] std::expected<std::string, InflateError> unzstd(std::string_view bytes, Limit limit) {
    ZSTD_DStream* stream = ZSTD_createDStream();
    if (stream == nullptr)
        return std::unexpected(InflateError{InflateFailure::Corrupt, "zstd cannot start"});
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    std::string out;
    std::array<char, kChunk> chunk;
    // Starts at 1 only to enter the loop. zstd returns 0 once a frame is fully decoded and
    // flushed, and a non-zero hint while it expects more.
    std::size_t rc = 1;
    while (rc != 0) {
        ZSTD_outBuffer buffer{chunk.data(), chunk.size(), 0};
        rc = ZSTD_decompressStream(stream, &buffer, &in);
        if (ZSTD_isError(rc)) {
            ZSTD_freeDStream(stream);
            return std::unexpected(InflateError{
                InflateFailure::Corrupt,
                fmt::format("the zstd message is corrupt: {}", ZSTD_getErrorName(rc))});
        }
        if (!append_within(out, chunk.data(), buffer.pos, limit)) {
            ZSTD_freeDStream(stream);
            return std::unexpected(over_limit(*limit));
        }
        // The same test as in gunzip: input used up, nothing left to flush, frame not finished.
        // Empty input ends here on the first round.
        if (rc != 0 && in.pos == in.size && buffer.pos < buffer.size) {
            ZSTD_freeDStream(stream);
            return std::unexpected(
                InflateError{InflateFailure::Corrupt, "the zstd message is truncated"});
        }
    }
    ZSTD_freeDStream(stream);
    return out;
}

}  // namespace

std::string_view encoding_name(GrpcCompression compression) {
    // The enum's number is the index, so the schema's table must keep the order of the
    // enumerators.
    return schema::EnumTraits<GrpcCompression>::canonical[static_cast<std::size_t>(compression)];
}

std::expected<std::string, std::string> compress(GrpcCompression compression,
                                                 std::string_view bytes) {
    switch (compression) {
        case GrpcCompression::gzip:
            return gzip(bytes);
        case GrpcCompression::zstd:
            return zstd(bytes);
        case GrpcCompression::none:
            break;
    }
    return std::string(bytes);
}

std::expected<std::string, InflateError> decompress(GrpcCompression compression,
                                                    std::string_view bytes, Limit limit) {
    switch (compression) {
        case GrpcCompression::gzip:
            return gunzip(bytes, limit);
        case GrpcCompression::zstd:
            return unzstd(bytes, limit);
        case GrpcCompression::none:
            break;
    }
    // The limit holds for uncompressed messages too: with a limit of 4, four bytes pass and five
    // are refused.
    if (limit && bytes.size() > *limit) return std::unexpected(over_limit(*limit));
    return std::string(bytes);
}

}  // namespace quorvel::engine::protocol::grpc
