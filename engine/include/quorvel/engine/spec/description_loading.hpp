#pragma once
// Reading an API description (or a document one references) into a JSON
// value tree: from a URL through the engine's plain HTTP client, or from a
// file. One reader serves YAML and JSON alike (JSON is YAML), with the same
// alias, depth and size limits as workspace files.

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/protocol/http/plain_client.hpp"
#include "quorvel/engine/text/json_tree.hpp"

namespace quorvel::engine::spec {

using Json = nlohmann::ordered_json;

// The most a fetched or read document may hold.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{64} << 20;

// Whether a location is fetched: it begins with "http://" or "https://"
// (exactly, lower case); anything else is a file path.
bool is_url(std::string_view location);

// One YAML document as a JSON tree: mappings keep their key order, a
// scalar key becomes its text, a custom tag becomes a one-member object
// {"!tag": value}, an integer beyond 64 bits the nearest floating-point
// number. A text that is JSON is read by JSON's rules for the characters a
// string may hold. Fails with the reader's message on a syntax error, an
// empty text, several documents, a limit, or a key that is not a scalar.
[[nodiscard]] std::expected<Json, std::string> parse_document_text(std::string_view text);

// The tree of a text that is JSON of the plain kind large descriptions are
// written in, read straight into the tree, without the YAML reader's event
// list and node tree (which hold many times the text between them). Equal
// to what parse_document_text gives for the same text, and to what
// text::parse_json gives. Nothing when the text holds anything either might
// read otherwise or refuse (a repeated key, tabs, carriage returns, escapes
// of control characters or of half a surrogate pair, characters YAML folds
// or refuses, numbers beyond 64-bit integers or doubles, deep nesting) or is
// not JSON: the caller then reads it with its own reader.
[[nodiscard]] std::optional<Json> read_plain_json(std::string_view text);

// The same reading into the flat tree, which holds a description in a small
// multiple of its text: what read_plain_json takes, and nothing else, with
// the same values.
[[nodiscard]] std::optional<text::JsonTree> read_plain_json_tree(std::string_view text);

// The flat tree of a value, and the value of a tree's node.
[[nodiscard]] text::JsonTree json_tree_of(const Json& value);
[[nodiscard]] Json json_of(text::JsonTree::Value value);

// The body of one GET of the URL (invalid UTF-8 replaced by U+FFFD).
// Fails with "fetching {url}: {client error}", or "fetching {url}: HTTP
// {status}" for a status outside 200-299 (an error page is never taken for
// the description), or "reading {url}: {client error}" when the body broke
// off after the response's head had arrived.
[[nodiscard]] std::expected<std::string, EngineError> fetch_text(
    const protocol::http::PlainClient& client, std::string_view url);

// The file's text, at most kMaxDocumentBytes; fails with "reading {path}:
// {system error}", or "reading {path}: the file is not valid UTF-8 text".
[[nodiscard]] std::expected<std::string, EngineError> read_text(std::string_view path);

// The text at a location: fetch_text of a URL, read_text of anything else.
[[nodiscard]] std::expected<std::string, EngineError> load_text(
    std::string_view location, const protocol::http::PlainClient& client);

// A loaded text parsed; fails with "document is not valid JSON/YAML:
// {reader message}" (a SpecResolution error).
[[nodiscard]] std::expected<Json, EngineError> parse_description(std::string_view text);

// The description at a location, parsed. Failures are SpecResolution errors:
// the two above, or "document is not valid JSON/YAML: {reader message}".
[[nodiscard]] std::expected<Json, EngineError> load_document(
    std::string_view location, const protocol::http::PlainClient& client);

}  // namespace quorvel::engine::spec
