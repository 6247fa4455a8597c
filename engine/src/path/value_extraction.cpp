/*
 * Turns one response into the string an extraction asks for. The status and header sources are
 * answered straight from the view. The body source tries a pass over the raw text first, then
 * parses the document and selects in it. Failures come back as extraction errors, and those from
 * parsing or selecting end with the snippet, which names the variable and shows how the body
 * starts.
 */
#include "path/value_extraction.hpp"

#include <fmt/format.h>

#include "path/member_scan.hpp"
#include "quorvel/engine/path/selection.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::path {
namespace {

constexpr std::size_t kSnippetChars = 120;

std::unexpected<EngineError> failure(std::string message) {
    return std::unexpected(EngineError::extraction(std::move(message)));
}

// Lets a null map stand for one without entries, because the lookup takes references. The fallback
// is static so that the returned reference stays valid after the call.
const engine::HeaderMap& or_empty(const engine::HeaderMap* map) {
    static const engine::HeaderMap empty;
    return map != nullptr ? *map : empty;
}

}  // namespace

std::string one_line(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return out;
}

std::string extraction_snippet(const ExtractionView& extraction, const ResponseView& response) {
    // Trimming comes first, so a body of white space alone is reported as empty.
    const std::string_view body = text::trim(response.body);
    std::string part;
    if (body.empty()) {
        part = ", empty body";
    } else {
        std::size_t end = 0;
        std::size_t chars = 0;
        // Counts decoded characters while `end` advances in bytes, so the cut falls between
        // characters. A body of 121 characters shows 120 and the ellipsis; one of exactly 120
        // shows no ellipsis.
        while (end < body.size() && chars < kSnippetChars) {
            end += text::decode_at(body, end).length;
            ++chars;
        }
        part = ", body: " + one_line(body.substr(0, end));
        if (end < body.size()) part += "…";
    }
    return fmt::format("for extraction '{}' (HTTP {}{})", extraction.var, response.status, part);
}

std::expected<std::string, EngineError> extract_value(const ExtractionView& extraction,
                                                      const ResponseView& response) {
    switch (extraction.from) {
        case ExtractSource::status:
            return fmt::format("{}", response.status);
        case ExtractSource::header: {
            if (!extraction.path) {
                return failure(fmt::format("extraction '{}' is missing the header name (`path`)",
                                           extraction.var));
            }
            const auto value = engine::find_header(or_empty(response.headers),
                                                   or_empty(response.trailers), *extraction.path);
            if (!value) {
                return failure(fmt::format("header '{}' not found for extraction '{}'",
                                           *extraction.path, extraction.var));
            }
            return std::string(*value);
        }
        case ExtractSource::body:
            break;
    }
    if (!extraction.path) {
        return failure(fmt::format("extraction '{}' is missing the path (`path`)", extraction.var));
    }
    // A member at the top level, the commonest extraction, is found by one
    // pass over the text where that pass can vouch for it, without the document.
    if (auto scanned = path::scan_member_text(response.body, *extraction.path))
        return std::move(*scanned);
    // Reached when the scan gave no answer, which does not mean the value is absent; the parsed
    // document decides.
    const auto document = path::parse_document(response.body);
    if (!document) {
        return failure(fmt::format("response body is {} {}", document.error(),
                                   extraction_snippet(extraction, response)));
    }
    const auto selection = path::select(*document, *extraction.path);
    if (!selection) {
        return failure(fmt::format("{} {}", selection.error().display(),
                                   extraction_snippet(extraction, response)));
    }
    // The selection has two layers: an error above means the path could not be applied, while an
    // empty result here means it was applied and matched nothing.
    if (!*selection) {
        return failure(fmt::format("path '{}' not found in body {}", *extraction.path,
                                   extraction_snippet(extraction, response)));
    }
    return std::move((*selection)->text);
}

}  // namespace quorvel::engine::path
