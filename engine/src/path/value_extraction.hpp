#pragma once
// Pulling one value out of a response for a chain's request node: the
// status code, a header, or a value in the body addressed by a dotted or
// XPath path. Failures are EngineError::Extraction with a message that says
// what was missing and shows the start of the body.
//
// The extraction and the response are passed as views, so that the file
// format's Extraction record and the engine's response type can be adapted
// to them without copying.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/engine_response.hpp"
#include "quorvel/engine/base/header_lookup.hpp"
#include "quorvel/schema/records/auth_provider.hpp"

namespace quorvel::engine::path {

using ExtractSource = schema::ExtractSource;

struct ExtractionView {
    std::string_view var;  // the variable that receives the value
    ExtractSource from = ExtractSource::body;
    std::optional<std::string_view> path;  // body path, or header name

    static ExtractionView of(const schema::Extraction& e) {
        return {e.var, e.from, e.path ? std::optional<std::string_view>(*e.path) : std::nullopt};
    }
};

struct ResponseView {
    std::uint16_t status = 0;
    const engine::HeaderMap* headers = nullptr;   // may be null: no headers
    const engine::HeaderMap* trailers = nullptr;  // may be null: no trailers
    std::string_view body;

    static ResponseView of(const EngineResponse& r) {
        return {r.status, &r.headers, &r.trailers, r.body};
    }
};

[[nodiscard]] std::expected<std::string, EngineError> extract_value(
    const ExtractionView& extraction, const ResponseView& response);

// "for extraction '{var}' (HTTP {status}, body: {first 120 characters}…)"
// or "... (HTTP {status}, empty body)".
std::string extraction_snippet(const ExtractionView& extraction, const ResponseView& response);

// The text with each carriage return and each line feed replaced by a space.
std::string one_line(std::string_view text);

}  // namespace quorvel::engine::path
