/*
 * Checks the pure building blocks of a gRPC call without a server or a connection: each test
 * passes values in and compares what comes back. The parts cover a call from start to end, from
 * target URL, time-out text and request metadata to received metadata, the response made from a
 * failed status, message compression and JSON layout. The tests share no state and can run in any
 * order. Many expectations are exact texts, so a change of wording or spacing in the code under
 * test shows up here.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "proto/message_json.hpp"
#include "protocol/grpc/call.hpp"
#include "protocol/grpc/compression.hpp"
#include "protocol/grpc/grpc_target.hpp"
#include "protocol/grpc/metadata.hpp"
#include "protocol/grpc/status.hpp"

namespace quorvel::engine::protocol::grpc {
namespace {

TEST(GrpcTarget, UrlFormsBecomeChannelUris) {
    struct Case {
        std::string url;
        std::string uri;
        std::string host;
        bool tls;
    };
    for (const auto& c : std::vector<Case>{
             {"grpcs://svc.test:8443/x", "https://svc.test:8443/x", "svc.test", true},
             {"grpc://127.0.0.1:50051", "http://127.0.0.1:50051", "127.0.0.1", false},
             {"  localhost:9000\n", "http://localhost:9000", "localhost", false},
             // Unicode white space (no-break and ideographic spaces) is trimmed too.
             {"\u00a0grpcs://h:1\u3000", "https://h:1", "h", true},
             {"http://h:1", "http://h:1", "h", false},
             {"https://[::1]:5", "https://[::1]:5", "::1", true},
         }) {
        const auto target = grpc_target(c.url);
        ASSERT_TRUE(target) << c.url << ": " << target.error().display();
        EXPECT_EQ(*target, (GrpcTarget{c.uri, c.host, c.tls})) << c.url;
    }
}

TEST(GrpcTarget, Refusals) {
    // Trimming comes before the check, so a target of white space alone counts as none.
    EXPECT_EQ(grpc_target(" \t ").error().display(), "gRPC failed: no gRPC target specified");
    EXPECT_EQ(grpc_target("grpc://").error().display(),
              "gRPC failed: invalid target: missing host");
    // The scheme comparison is case-sensitive: the upper-case form gets
    // http:// in front and no longer parses.
    const auto upper = grpc_target("GRPCS://h:1");
    ASSERT_FALSE(upper);
    EXPECT_TRUE(upper.error().display().starts_with("gRPC failed: invalid target: "))
        << upper.error().display();
}

TEST(GrpcTimeout, MostPreciseUnitWithinEightDigits) {
    // The value may have at most eight digits, so the unit grows when a ninth is needed: 99 ms is
    // 99000000n, but 100 ms would be 100000000n and becomes 100000u. Coarser units drop the
    // remainder, and the largest 64-bit count, too long even in hours, is capped at 99999999H.
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {1, "1000000n"},         {99, "99000000n"},      {100, "100000u"},
        {30000, "30000000u"},    {99999, "99999000u"},   {100000, "100000m"},
        {99999999, "99999999m"}, {100000000, "100000S"}, {18446744073709551615u, "99999999H"}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(timeout_text(ms), text) << ms;
}

TEST(GrpcMetadata, RequestHeadersThatTravel) {
    const std::map<std::string, std::string> headers{
        {"Authorization", "Bearer t"},  {"X-Trace", "a\tb"},    {"x-blob-bin", "AAAA"},
        {"x-line", "one\ntwo"},         {"x-del", "a\x7f"},     {"bad name", "v"},
        {"Content-Type", "text/plain"}, {"grpc-timeout", "1S"}, {"x-utf8", "caf\xc3\xa9"}};
    // Entries that cannot travel are dropped without an error: the -bin name, values with a line
    // break or DEL, a name with a space, and Content-Type. Tabs and UTF-8 bytes stay. The expected
    // order is that of the map, where upper-case letters sort before lower-case ones.
    EXPECT_EQ(request_metadata(headers, false), (Metadata{{"authorization", "Bearer t"},
                                                          {"x-trace", "a\tb"},
                                                          {"grpc-timeout", "1S"},
                                                          {"x-utf8", "caf\xc3\xa9"}}));
    // With a deadline the call's own grpc-timeout wins.
    EXPECT_EQ(request_metadata({{"grpc-timeout", "1S"}}, true), Metadata{});
    // Two spellings of one name: the later one in map order stays.
    EXPECT_EQ(request_metadata({{"X-A", "1"}, {"x-a", "2"}}, false), (Metadata{{"x-a", "2"}}));
}

TEST(GrpcMetadata, ReceivedMetadataAsMap) {
    const Metadata received{{"X-Peer", "1"},
                            {"trace-bin", "AAEC"},
                            {"x-peer", "2"},
                            {"x-high", "caf\xc3\xa9"},
                            {"grpc-status", "0"}};
    // Names are lower-cased, so X-Peer and x-peer meet and the later value, 2, stays. Binary
    // entries are left out, and so is a value with non-ASCII bytes, although a request may send
    // one.
    EXPECT_EQ(metadata_to_map(received),
              (std::map<std::string, std::string>{{"grpc-status", "0"}, {"x-peer", "2"}}));
    // A percent sign without two hex digits after it, like the last one here, is kept as it is.
    EXPECT_EQ(percent_decode("not%20found%E2%9C%93 50%"), "not found\xE2\x9C\x93 50%");
}

TEST(GrpcStatus, ResponseOfANonOkStatus) {
    schema::Request request;
    request.name = "call";
    const auto response = reply_from_status(
        request, Status{StatusCode::NotFound, "gone", {{"x-detail", "d"}, {"grpc-status", "5"}}},
        7);
    EXPECT_EQ(response.status, 500);
    // The message becomes a grpc-message entry beside the status's own metadata, and both maps of
    // the response are equal.
    const std::map<std::string, std::string> map{
        {"grpc-message", "gone"}, {"grpc-status", "5"}, {"x-detail", "d"}};
    EXPECT_EQ(response.headers, map);
    EXPECT_EQ(response.trailers, map);
    EXPECT_EQ(response.body, "{\n  \"code\": \"NotFound\",\n  \"message\": \"gone\"\n}");
    EXPECT_EQ(response.duration_ms, 7u);
    // A transport failure has no metadata: the code alone, and no message entry when empty.
    const auto bare = reply_from_status(request, Status{StatusCode::Unavailable, "", {}}, 0);
    // With no metadata to copy, the 14 comes from the code itself.
    EXPECT_EQ(bare.headers, (std::map<std::string, std::string>{{"grpc-status", "14"}}));
    EXPECT_EQ(status_name(StatusCode::Unauthenticated), "Unauthenticated");
    // The defined codes end at 16, Unauthenticated; a number beyond them becomes Unknown instead
    // of an invalid enum value.
    EXPECT_EQ(status_from_number(17), StatusCode::Unknown);
}

TEST(GrpcCompression, RoundTripsAndBoundsTheOutput) {
    const std::string message(200000, 'x');
    for (auto kind : {schema::GrpcCompression::gzip, schema::GrpcCompression::zstd}) {
        const auto packed = compress(kind, message);
        ASSERT_TRUE(packed);
        // One repeated byte packs very well, so staying under 20000 bytes shows that the message
        // was really compressed.
        EXPECT_LT(packed->size(), message.size() / 10);
        const auto plain = decompress(kind, *packed, std::nullopt);
        ASSERT_TRUE(plain);
        EXPECT_EQ(*plain, message);
        // A small compressed message that inflates past the limit stops early.
        const auto bounded = decompress(kind, *packed, 1000);
        // The limit of 1000 applies to the inflated bytes, of which there would be 200000.
        ASSERT_FALSE(bounded);
        EXPECT_EQ(bounded.error().failure, InflateFailure::OverLimit);
        // A limit of zero bytes is a limit, not the absence of one.
        EXPECT_EQ(decompress(kind, *packed, 0).error().failure, InflateFailure::OverLimit);
        // Cut short, the message is corrupt rather than silently shorter.
        const auto cut = decompress(kind, packed->substr(0, packed->size() / 2), std::nullopt);
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error().failure, InflateFailure::Corrupt);
    }
}

TEST(MessageJson, IndentsTwoSpacesKeepingTokens) {
    // The braces, comma and escaped quote inside the string must not be taken for structure, and
    // empty objects and arrays stay on one line.
    EXPECT_EQ(proto::indent_json(R"({"a":1,"b":[true,{}],"c":{"d":"x{,}\"y"},"e":[]})"),
              "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    {}\n  ],\n  \"c\": {\n    \"d\": "
              "\"x{,}\\\"y\"\n  },\n  \"e\": []\n}");
    EXPECT_EQ(proto::indent_json("{}"), "{}");
    // A message can be a bare JSON string, as a protobuf Timestamp is, and then passes through
    // unchanged.
    EXPECT_EQ(proto::indent_json(R"("1970-01-01T00:00:00Z")"), R"("1970-01-01T00:00:00Z")");
}

}  // namespace
}  // namespace quorvel::engine::protocol::grpc
