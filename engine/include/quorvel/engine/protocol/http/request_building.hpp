#pragma once
// Turns a resolved request into what one exchange sends: method, URL with
// the query appended, headers in send order and the body. Body files are read
// here, so a missing file fails before anything goes out.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine::protocol::http {

struct MultipartPart {
    std::string name;
    std::string data;
    std::optional<std::string> file_name;  // set for file parts
    std::optional<std::string> mime_type;
    friend bool operator==(const MultipartPart&, const MultipartPart&) = default;
};

struct PreparedRequest {
    std::string method;                                        // "GET", "POST", ...
    std::string url;                                           // the query pairs appended
    std::vector<std::pair<std::string, std::string>> headers;  // in send order
    std::optional<std::string> body;                           // text and file bodies
    std::optional<std::vector<MultipartPart>> multipart;       // multipart bodies
    std::uint64_t timeout_ms = 0;                              // 0: none
    // A signature covers the headers: none is added to them and the path
    // is sent as written.
    bool as_signed = false;
    friend bool operator==(const PreparedRequest&, const PreparedRequest&) = default;
};

// Fails with EngineError::Body (body files, MIME types). A signed request
// already carries its body's content type among its headers, where the
// signature covers it, so none is appended.
[[nodiscard]] std::expected<PreparedRequest, EngineError> build_request(
    const schema::Request& request, std::uint64_t timeout_ms, bool as_signed = false);

// The file's bytes; "no file selected for file body" for an empty path,
// "cannot read body file {path}: {error}" when it cannot be read.
[[nodiscard]] std::expected<std::string, EngineError> read_body_file(std::string_view path);

// The query pairs in ascending name order.
std::vector<std::pair<std::string, std::string>> collect_query(const schema::TextMap& query);

// Form URL encoding (a space becomes "+").
std::string form_encode(std::string_view text);

// How a name or value of a query is written into a URL.
using QueryEncoder = std::string (*)(std::string_view);

// Appends the pairs to the URL's query, before any fragment, each name and
// value written by `encode` (form encoding unless told otherwise).
std::string append_query(std::string_view url,
                         const std::vector<std::pair<std::string, std::string>>& pairs,
                         QueryEncoder encode = form_encode);

// Whether a text is one MIME type ("type/subtype" with optional parameters).
bool is_mime_type(std::string_view text);

}  // namespace quorvel::engine::protocol::http
