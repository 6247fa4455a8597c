/*
 * Signs an HTTP request in place with AWS Signature Version 4. The payload is hashed first, which
 * may also add a content type header; then the URL's query and the query map are merged into one
 * sorted text that is both signed and written back into the URL. The core step adds the x-amz
 * headers, builds the canonical request from all that, and derives the signature from a chain of
 * HMACs. The Authorization header goes on last, because the signature cannot cover itself.
 * Changing the method, URL, body or a signed header afterwards makes the signature invalid.
 */
#include "quorvel/engine/auth/aws/sigv4.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "auth/aws/signing.hpp"
#include "codec/sha256.hpp"
#include "protocol/graphql/graphql_protocol.hpp"
#include "protocol/http/url_serialization.hpp"
#include "quorvel/engine/base/header_lookup.hpp"
#include "quorvel/engine/text/unicode_case.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::auth::aws {
namespace {

constexpr std::string_view kAlgorithm = "AWS4-HMAC-SHA256";
// 65536 bytes per read, so hashing a large file does not load it whole.
constexpr std::size_t kFileChunk = std::size_t{64} << 10;

// Left out of the signature, because the HTTP client or a hop on the way may set or change such
// headers, and a covered header that changes breaks the signature. Entries must be lower-case, as
// they are compared with names already lowered.
constexpr std::string_view kUnsignedHeaders[] = {
    "expect",         "user-agent",      "connection",      "authorization",
    "content-length", "accept-encoding", "x-amzn-trace-id", "transfer-encoding"};

bool is_unsigned(std::string_view lower_name) {
    return std::find(std::begin(kUnsignedHeaders), std::end(kUnsignedHeaders), lower_name) !=
           std::end(kUnsignedHeaders);
}

// S3 differs from other services in two places of sign_hashed: it gets a header with the payload
// hash, and its path is not encoded a second time.
bool is_s3(std::string_view service) {
    return engine::equals_ignoring_ascii_case(service, "s3");
}

std::string digest_hex(const codec::Sha256Digest& digest) {
    return hex_encode(codec::as_bytes(digest));
}

// The request date ("20150830T123600Z") of whole seconds since the epoch;
// an instant before the epoch counts as the epoch.
std::string request_date(WallClock::time_point time) {
    using namespace std::chrono;
    // Rounds down, so a fraction of a second is dropped: 12:36:00.9 gives 123600.
    auto seconds = floor<std::chrono::seconds>(time);
    if (seconds.time_since_epoch().count() < 0) seconds = sys_seconds{};
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss clock{seconds - day};
    // The zero padding keeps each part at a fixed width, which sign_hashed relies on when it takes
    // the first 8 characters as the date.
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

// Trimmed, with every inner run of Unicode white space one space.
std::string collapse_spaces(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    // A space is held back until another character follows, so a trailing run is never written,
    // and a leading run is dropped because `out` is still empty. "  a   b " becomes "a b".
    bool pending_space = false;
    for (std::size_t i = 0; i < value.size();) {
        const unsigned char byte = static_cast<unsigned char>(value[i]);
        std::size_t length = 1;
        bool space = false;
        if (byte < 0x80) {
            space = text::is_space(byte);
        } else {
            // Bytes that do not decode are not treated as space and are copied unchanged.
            const auto decoded = text::decode_at(value, i);
            length = decoded.length;
            space = decoded.valid && text::is_space(decoded.value);
        }
        if (space) {
            pending_space = !out.empty();
        } else {
            if (pending_space) out += ' ';
            pending_space = false;
            out.append(value.substr(i, length));
        }
        i += length;
    }
    return out;
}

// Written out by hand because std::tolower depends on the locale. Bytes outside A to Z, including
// those of UTF-8 sequences, stay as they are.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

EngineError invalid_url(std::string_view url, std::string_view reason) {
    return EngineError::auth(
        fmt::format("AWS SigV4: request URL {} is not valid: {}", url, reason));
}

// The hash covers the file as it is now; if the content changes before the body is sent, the
// signature no longer matches. The unique_ptr closes the file on every way out.
[[nodiscard]] std::expected<std::string, EngineError> hash_file(const std::string& path) {
    const auto unreadable = [&](int error) {
        return std::unexpected(EngineError::body(
            fmt::format("AWS SigV4: reading body file {}: {}", path, std::strerror(error))));
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) return unreadable(errno);
    codec::Sha256 hash;
    std::vector<char> chunk(kFileChunk);
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
        hash.update({chunk.data(), n});
        // A short read means either the end or an error, and ferror tells them apart. The chunk
        // has been hashed by then, so the last part counts: 70000 bytes are read as 65536 and
        // 4464. A file of exactly 65536 bytes takes a second read of 0 bytes to finish.
        if (n < chunk.size()) {
            // fread need not set errno, so a zero there is reported as EIO.
            if (std::ferror(file.get())) return unreadable(errno ? errno : EIO);
            break;
        }
    }
    return digest_hex(hash.finish());
}

bool has_header(const schema::TextMap& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
        return engine::equals_ignoring_ascii_case(header.first, name);
    });
}

// The HTTP handler sends a body's content type as a header of its own; for
// a signed request it must be among the signed ones instead.
void adopt_content_type(schema::Request& request, std::string content_type) {
    // A content type the request already carries wins, under any spelling, and an empty type adds
    // nothing.
    if (content_type.empty() || has_header(request.headers, "content-type")) return;
    request.headers.emplace("content-type", std::move(content_type));
}

// What the body and protocol settle for the signature: the payload's lower-case hex SHA-256 and
// the method that will really be sent, which for GraphQL is not the request's own.
struct Payload {
    std::string hash;
    std::string method;
};

// Takes the request by mutable reference because it may add a content type header, so it has to
// run before the headers are collected for signing.
[[nodiscard]] std::expected<Payload, EngineError> payload_of(schema::Request& request) {
    const auto refuse_protocol = [&] {
        return std::unexpected(EngineError::auth(fmt::format(
            "AWS SigV4 signs HTTP requests; request '{}' is {}. A gRPC or WebSocket call cannot "
            "carry a SigV4 signature computed here — use a different auth provider for it",
            request.name, schema::display_name_of(request.protocol))));
    };
    switch (request.protocol) {
        case schema::Protocol::http:
        case schema::Protocol::langgraph:
            break;
        case schema::Protocol::graphql: {
            // The hash must cover the bytes that go out, so the GraphQL request is first converted
            // to its HTTP form. That form serves for the body and its type alone; the header goes
            // onto the original request.
            auto http = protocol::graphql::to_http_request(request);
            if (!http) return std::unexpected(std::move(http.error()));
            const std::string_view content =
                http->body ? std::string_view(http->body->content) : std::string_view();
            adopt_content_type(request, http->body ? http->body->content_type : "");
            // The GraphQL handler always sends a POST.
            return Payload{digest_hex(codec::sha256(content)), "POST"};
        }
        case schema::Protocol::grpc:
        case schema::Protocol::websocket:
        case schema::Protocol::mcp:
            return refuse_protocol();
    }
    const std::string method(schema::name_of(request.method));
    // SigV4 has no blank for a missing body: the hash of the empty string stands in its place.
    if (!request.body) return Payload{digest_hex(codec::sha256("")), method};
    const schema::Body& body = *request.body;
    // A body without a kind is treated as text.
    switch (body.kind.value_or(schema::BodyKind::text)) {
        case schema::BodyKind::text:
            adopt_content_type(request, body.content_type);
            return Payload{digest_hex(codec::sha256(body.content)), method};
        case schema::BodyKind::file: {
            // A missing path is tried as an empty one and ends as the unreadable-file error.
            auto hash = hash_file(body.file_path.value_or(""));
            if (!hash) return std::unexpected(std::move(hash.error()));
            adopt_content_type(request, body.content_type.empty() ? "application/octet-stream"
                                                                  : body.content_type);
            return Payload{std::move(*hash), method};
        }
        case schema::BodyKind::multipart:
            break;
    }
    return std::unexpected(EngineError::auth(fmt::format(
        "AWS SigV4 cannot sign the multipart body of request '{}': the multipart boundary is "
        "chosen by the HTTP client after signing, so the payload hash would not match what is "
        "sent. Use a text or file body",
        request.name)));
}

}  // namespace

// Encodes byte by byte with upper-case hex, as SigV4 asks, and writes a space as %20, not as a
// plus sign. With `encode_slash` set, "a b/é" becomes "a%20b%2F%C3%A9"; without it the slash
// stays, which suits paths.
std::string uri_encode(std::string_view text, bool encode_slash) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~' || (c == '/' && !encode_slash);
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

// Uses lower-case digits, unlike uri_encode, since SigV4 expects digests and signatures in that
// form. High half first: the byte 0x0A gives "0a".
std::string hex_encode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        out[2 * i] = kHex[c >> 4];
        out[2 * i + 1] = kHex[c & 0xF];
    }
    return out;
}

// Keeps the pairs in the order given, in contrast to canonical_query, which sorts them.
std::string form_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        // Testing `out` is enough to find the first pair, because even a pair with an empty name
        // and value leaves an equals sign behind.
        if (!out.empty()) out += '&';
        out += uri_encode(name, true);
        out += '=';
        out += uri_encode(value, true);
    }
    return out;
}

std::string canonical_query(std::string_view url_query,
                            const std::map<std::string, std::string>& query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [name, value] : protocol::http::form_pairs_of(url_query))
        pairs.emplace_back(uri_encode(name, true), uri_encode(value, true));
    for (const auto& [name, value] : query)
        pairs.emplace_back(uri_encode(name, true), uri_encode(value, true));
    // Sorting comes after encoding, because SigV4 orders the encoded text: "{" follows "a" as a
    // raw byte, but as "%7B" it comes before. Equal names are ordered by value and repeats are
    // kept, so b=2, a=3, a=1 gives "a=1&a=3&b=2".
    std::sort(pairs.begin(), pairs.end());
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += name;
        out += '=';
        out += value;
    }
    return out;
}

// Any query within `url` is not looked at: the caller passes the canonical one and must send that
// same text. The URL is checked before `headers` is touched, so a refused URL leaves them as they
// were.
std::expected<Signature, EngineError> sign_hashed(std::string_view method, std::string_view url,
                                                  std::string_view canonical_query,
                                                  std::map<std::string, std::string>& headers,
                                                  std::string_view payload_hash,
                                                  const SigV4Params& params,
                                                  WallClock::time_point time) {
    auto parsed = protocol::http::parse_web_url(url);
    if (!parsed) return std::unexpected(invalid_url(url, parsed.error().text));
    if (!parsed->host || parsed->host->empty()) {
        return std::unexpected(
            EngineError::auth(fmt::format("AWS SigV4: request URL {} has no host to sign", url)));
    }
    const std::string date = request_date(time);
    // A view into `date`, which must stay a named local for as long as the stamp is used. For
    // "20150830T123600Z" it is "20150830".
    const std::string_view date_stamp = std::string_view(date).substr(0, 8);

    // These headers go in before the canonical set is built, so that the signature covers them and
    // they are sent with the request.
    headers.insert_or_assign("x-amz-date", date);
    if (is_s3(params.service))
        headers.insert_or_assign("x-amz-content-sha256", std::string(payload_hash));
    if (params.credentials.session_token)
        headers.insert_or_assign("x-amz-security-token", *params.credentials.session_token);

    // The map supplies the order by name that SigV4 requires. The URL's host goes in first, so a
    // Host header of the request's own takes its place, and of two spellings of one name the later
    // in `headers` wins.
    std::map<std::string, std::string> canonical;
    canonical.emplace("host", parsed->host_and_port());
    for (const auto& [name, value] : headers) {
        std::string lower = lower_ascii(name);
        if (is_unsigned(lower)) continue;
        canonical.insert_or_assign(std::move(lower), collapse_spaces(value));
    }

    // Both texts come from one loop, so the list of names and the block of values cannot drift
    // apart. The names read like "content-type;host;x-amz-date", while each header gets a line of
    // its own in the block.
    std::string signed_headers;
    std::string header_block;
    for (const auto& [name, value] : canonical) {
        if (!signed_headers.empty()) signed_headers += ';';
        signed_headers += name;
        header_block += name;
        header_block += ':';
        header_block += value;
        header_block += '\n';
    }

    // An empty path is signed as "/". The conditional makes a new string, whose life the reference
    // extends to the end of the function.
    const std::string& path = parsed->path.empty() ? std::string("/") : parsed->path;
    // Outside S3 the path is encoded once more, percent signs included: "/a%20b" is signed as
    // "/a%2520b".
    const std::string canonical_uri = is_s3(params.service) ? path : uri_encode(path, false);

    Signature signature;
    // The header block already ends in a newline, and the one after it in the pattern makes the
    // empty line that SigV4 expects there.
    signature.canonical_request =
        fmt::format("{}\n{}\n{}\n{}\n{}\n{}", method, canonical_uri, canonical_query, header_block,
                    signed_headers, payload_hash);
    // The scope must name the same date, region and service as the key derivation below, for
    // example "20150830/us-east-1/iam/aws4_request".
    const std::string scope =
        fmt::format("{}/{}/{}/aws4_request", date_stamp, params.region, params.service);
    signature.string_to_sign = fmt::format("{}\n{}\n{}\n{}", kAlgorithm, date, scope,
                                           digest_hex(codec::sha256(signature.canonical_request)));

    // Each HMAC result is the key of the next, in the fixed order date, region, service, closing
    // text. The signing key is therefore tied to one day, region and service, and changing the
    // order gives a signature that AWS rejects.
    const auto k_date =
        codec::hmac_sha256("AWS4" + params.credentials.secret_access_key, date_stamp);
    const auto k_region = codec::hmac_sha256(codec::as_bytes(k_date), params.region);
    const auto k_service = codec::hmac_sha256(codec::as_bytes(k_region), params.service);
    const auto k_signing = codec::hmac_sha256(codec::as_bytes(k_service), "aws4_request");
    const std::string mac =
        digest_hex(codec::hmac_sha256(codec::as_bytes(k_signing), signature.string_to_sign));

    signature.authorization =
        fmt::format("{} Credential={}/{}, SignedHeaders={}, Signature={}", kAlgorithm,
                    params.credentials.access_key_id, scope, signed_headers, mac);
    return signature;
}

// For a body held in memory and a canonical query already built. It adds the x-amz headers to
// `headers` but hands the Authorization value back for the caller to set.
std::expected<std::string, EngineError> sign_parts(std::string_view method, std::string_view url,
                                                   std::string_view canonical_query,
                                                   std::map<std::string, std::string>& headers,
                                                   std::string_view body, const SigV4Params& params,
                                                   WallClock::time_point time) {
    auto signature = sign_hashed(method, url, canonical_query, headers,
                                 digest_hex(codec::sha256(body)), params, time);
    if (!signature) return std::unexpected(std::move(signature.error()));
    return std::move(signature->authorization);
}

std::expected<void, EngineError> sign_request_at(schema::Request& request,
                                                 const SigV4Params& params,
                                                 WallClock::time_point time) {
    // Comes before the URL work because it may add the content type header that has to be signed.
    // A failure further on leaves that header, and possibly the rewritten URL, on the request.
    auto payload = payload_of(request);
    if (!payload) return std::unexpected(std::move(payload.error()));

    auto parsed = protocol::http::parse_web_url(request.url);
    if (!parsed) return std::unexpected(invalid_url(request.url, parsed.error().text));
    const std::string query = canonical_query(parsed->query.value_or(""), request.query);
    std::string base = parsed->serialize(false, false);
    // A question mark left at the end is removed, so that the one added below is not doubled.
    while (!base.empty() && base.back() == '?')
        base.pop_back();

    // The map's pairs are now part of the URL's query and would be sent twice if they stayed. A
    // URL ending in "/p?b=2" with a=1 in the map becomes "/p?a=1&b=2", the very text that is
    // signed.
    request.query.clear();
    request.url = query.empty() ? base : base + "?" + query;
    auto signature =
        sign_hashed(payload->method, base, query, request.headers, payload->hash, params, time);
    if (!signature) return std::unexpected(std::move(signature.error()));
    // Header names are case-insensitive on the wire: a credential of the
    // request's own under any spelling would travel beside the signature,
    // and a server reading the first one refuses the request.
    std::erase_if(request.headers, [](const auto& header) {
        return engine::equals_ignoring_ascii_case(header.first, "Authorization");
    });
    // Plain emplace suffices because the erase above has removed every spelling of the name.
    request.headers.emplace("Authorization", std::move(signature->authorization));
    return {};
}

// Reads the clock once, so the date header, the scope and the key all rest on the same instant.
std::expected<void, EngineError> sign_request(schema::Request& request, const SigV4Params& params) {
    return sign_request_at(request, params, WallClock::now());
}

}  // namespace quorvel::engine::auth::aws
