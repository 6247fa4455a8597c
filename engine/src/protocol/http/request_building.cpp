/*
 * Turns a schema::Request into the PreparedRequest that an exchange sends. The URL gets its query
 * pairs, the headers are copied, and the body comes from text, a file or multipart parts according
 * to its kind. An unreadable file or a malformed part type ends the build with a body error, so no
 * half-built request is returned. The form encoding here also serves the plain client's form
 * bodies.
 */
#include "quorvel/engine/protocol/http/request_building.hpp"

#include <fmt/format.h>

#include <cctype>
#include <cstring>
#include <filesystem>

#include "quorvel/engine/base/header_lookup.hpp"
#include "quorvel/engine/text/file_bytes.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/schema/records/enums.hpp"

namespace quorvel::engine::protocol::http {
namespace {

bool is_token_char(unsigned char c) {
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool is_token(std::string_view text) {
    // Rejecting empty text is what makes is_mime_type refuse "/plain" and "text/".
    if (text.empty()) return false;
    for (unsigned char c : text) {
        if (!is_token_char(c)) return false;
    }
    return true;
}

// The last path component, as the file name a file part announces.
std::string file_name_of(std::string_view path) {
    // "/tmp/a.txt" gives "a.txt", and a path ending in '/' gives an empty name. Decoding is lossy,
    // so a name that is not valid UTF-8 is altered instead of failing the request.
    const auto slash = path.find_last_of('/');
    return text::decode_utf8_lossy(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// Checks the form only, not whether the type is registered: "text/plain; charset=utf-8" passes,
// "text" does not.
bool is_mime_type(std::string_view text) {
    const auto semi = text.find(';');
    std::string_view essence = text.substr(0, semi);
    // Spaces are allowed between the type and the semicolon, but not before the type, where they
    // would fail the token test.
    while (!essence.empty() && essence.back() == ' ')
        essence.remove_suffix(1);
    const auto slash = essence.find('/');
    if (slash == std::string_view::npos) return false;
    if (!is_token(essence.substr(0, slash)) || !is_token(essence.substr(slash + 1))) return false;
    if (semi == std::string_view::npos) return true;
    // Parameters: name=value pairs, values as tokens or quoted strings.
    std::string_view rest = text.substr(semi + 1);
    // A lone semicolon at the very end leaves nothing to parse, so "text/plain;" is accepted.
    while (!rest.empty()) {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        const auto eq = rest.find('=');
        // The name runs right up to the '=', so "charset =utf-8" fails because a space is not a
        // token character.
        if (eq == std::string_view::npos || !is_token(rest.substr(0, eq))) return false;
        rest.remove_prefix(eq + 1);
        if (rest.starts_with('"')) {
            std::size_t i = 1;
            for (; i < rest.size() && rest[i] != '"'; ++i) {
                // Skips the character after a backslash, so an escaped quote does not end the
                // string. A backslash at the very end pushes i past the size, which is why the
                // test below uses >=.
                if (rest[i] == '\\') ++i;
            }
            if (i >= rest.size()) return false;
            rest.remove_prefix(i + 1);
        } else {
            std::size_t i = 0;
            while (i < rest.size() && is_token_char(static_cast<unsigned char>(rest[i])))
                ++i;
            // An unquoted value needs at least one character; an empty value must be written as
            // "".
            if (i == 0) return false;
            rest.remove_prefix(i);
        }
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        if (rest.empty()) break;
        if (rest.front() != ';') return false;
        rest.remove_prefix(1);
    }
    return true;
}

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes: "a b&é" gives
// "a+b%26%C3%A9".
std::string form_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

std::string append_query(std::string_view url,
                         const std::vector<std::pair<std::string, std::string>>& pairs,
                         QueryEncoder encode) {
    if (pairs.empty()) return std::string(url);
    const auto hash = url.find('#');
    std::string_view head = url.substr(0, hash);
    const std::string_view fragment = hash == std::string_view::npos ? "" : url.substr(hash);
    std::string out(head);
    const auto question = head.find('?');
    if (question == std::string_view::npos) {
        out += '?';
    } else if (question + 1 < head.size()) {
        out += '&';
    }
    bool first = true;
    for (const auto& [name, value] : pairs) {
        if (!first) out += '&';
        first = false;
        out += encode(name);
        out += '=';
        out += encode(value);
    }
    out += fragment;
    return out;
}

std::vector<std::pair<std::string, std::string>> collect_query(const schema::TextMap& query) {
    std::vector<std::pair<std::string, std::string>> pairs(query.begin(), query.end());
    return pairs;
}

std::expected<std::string, EngineError> read_body_file(std::string_view path) {
    // An empty path gets its own message before the file system is touched. build_request passes a
    // missing file_path as empty, so both cases end here.
    if (path.empty()) return std::unexpected(EngineError::body("no file selected for file body"));
    auto bytes = text::read_file_bytes(std::filesystem::path(path));
    if (!bytes) {
        return std::unexpected(EngineError::body(
            fmt::format("cannot read body file {}: {}", path, bytes.error().text)));
    }
    return std::move(*bytes);
}

// For text and file bodies, as_signed means no content-type is added from the body, so the request
// goes out with just the headers it came with.
std::expected<PreparedRequest, EngineError> build_request(const schema::Request& request,
                                                          std::uint64_t timeout_ms,
                                                          bool as_signed) {
    PreparedRequest out;
    out.as_signed = as_signed;
    out.method = std::string(schema::name_of(request.method));
    out.timeout_ms = timeout_ms;
    out.url = append_query(request.url, collect_query(request.query));

    // A body without a kind is treated as text. A missing body gives text too, but the function
    // returns before the switch in that case.
    const auto kind =
        request.body ? request.body->kind.value_or(schema::BodyKind::text) : schema::BodyKind::text;
    const bool multipart = request.body && kind == schema::BodyKind::multipart;
    for (const auto& [name, value] : request.headers) {
        // The multipart body brings its own content type with its boundary.
        if (multipart && engine::equals_ignoring_ascii_case(name, "content-type")) continue;
        out.headers.emplace_back(name, value);
    }
    if (!request.body) return out;
    const schema::Body& body = *request.body;
    switch (kind) {
        case schema::BodyKind::text:
            if (!as_signed) out.headers.emplace_back("content-type", body.content_type);
            out.body = body.content;
            break;
        case schema::BodyKind::file: {
            if (!as_signed) {
                out.headers.emplace_back("content-type",
                                         body.content_type.empty()
                                             ? std::string("application/octet-stream")
                                             : body.content_type);
            }
            auto bytes = read_body_file(body.file_path.value_or(""));
            if (!bytes) return std::unexpected(bytes.error());
            out.body = std::move(*bytes);
            break;
        }
        case schema::BodyKind::multipart: {
            std::vector<MultipartPart> parts;
            for (const auto& part : body.parts) {
                MultipartPart built;
                built.name = part.name;
                // A type that is present but empty counts as absent.
                const bool has_type = part.content_type && !part.content_type->empty();
                if (part.kind.value_or(schema::BodyPartKind::text) == schema::BodyPartKind::file) {
                    const std::string path = part.file_path.value_or("");
                    auto bytes = read_body_file(path);
                    if (!bytes) return std::unexpected(bytes.error());
                    built.data = std::move(*bytes);
                    // The announced name is the part's own when it has one; otherwise it comes
                    // from the path.
                    built.file_name = part.file_name && !part.file_name->empty()
                                          ? *part.file_name
                                          : file_name_of(path);
                    const std::string mime =
                        has_type ? *part.content_type : std::string("application/octet-stream");
                    if (!is_mime_type(mime)) {
                        return std::unexpected(EngineError::body(
                            fmt::format("part {}: bad MIME: {}", part.name, "not a MIME type")));
                    }
                    built.mime_type = mime;
                } else {
                    built.data = part.value.value_or("");
                    // A text part without a type keeps mime_type as MultipartPart sets it, whereas
                    // a file part falls back to application/octet-stream.
                    if (has_type) {
                        if (!is_mime_type(*part.content_type)) {
                            return std::unexpected(EngineError::body(
                                fmt::format("part {}: bad MIME {}: {}", part.name,
                                            *part.content_type, "not a MIME type")));
                        }
                        built.mime_type = *part.content_type;
                    }
                }
                parts.push_back(std::move(built));
            }
            // The parts are handed on separately and out.body is left alone; no boundary is chosen
            // here.
            out.multipart = std::move(parts);
            break;
        }
    }
    return out;
}

}  // namespace quorvel::engine::protocol::http
