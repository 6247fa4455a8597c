#include "quorvel/engine/spec/description_loading.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "json_access.hpp"
#include "json_only_chars.hpp"
#include "quorvel/engine/text/file_bytes.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/schema/yaml/yaml_value.hpp"

namespace quorvel::engine::spec {
namespace {

using schema::YamlValue;

[[nodiscard]] std::expected<std::string, std::string> key_text(const YamlValue& key) {
    const YamlValue& plain = key.untagged();
    if (plain.is(YamlValue::Kind::sequence) || plain.is(YamlValue::Kind::mapping))
        return std::unexpected(fmt::format("a mapping key must be a scalar at line {} column {}",
                                           key.mark().line + 1, key.mark().column + 1));
    return plain.str();
}

// Moves the tree's texts into the JSON value; the depth is bounded by the
// YAML reader's depth budget, so the recursion is too.
[[nodiscard]] std::expected<Json, std::string> to_json(YamlValue&& value) {
    switch (value.kind()) {
        case YamlValue::Kind::null:
            return Json(nullptr);
        case YamlValue::Kind::boolean:
            return Json(value.as_bool());
        case YamlValue::Kind::unsigned_integer:
            return Json(value.as_unsigned());
        case YamlValue::Kind::negative_integer:
            return Json(value.as_negative());
        case YamlValue::Kind::floating:
            return Json(value.as_float());
        case YamlValue::Kind::text:
            return Json(std::move(value.str()));
        case YamlValue::Kind::sequence: {
            Json out = Json::array();
            out.get_ref<Json::array_t&>().reserve(value.items().size());
            for (YamlValue& item : value.items()) {
                auto converted = to_json(std::move(item));
                if (!converted) return converted;
                out.push_back(std::move(*converted));
            }
            // Each level's nodes are let go once converted, so the reader's
            // tree and the JSON tree are never both whole.
            std::vector<YamlValue>().swap(value.items());
            return out;
        }
        case YamlValue::Kind::mapping: {
            // The reader refuses a repeated key, so members are appended
            // without looking for an existing one, unless a key that was not
            // text (1 beside "1") may repeat as text.
            Json out = Json::object();
            auto& members = out.get_ref<Json::object_t&>();
            members.reserve(value.entries().size());
            const bool all_text =
                std::ranges::all_of(value.entries(), [](const schema::YamlEntry& e) {
                    return e.key.untagged().is(YamlValue::Kind::text);
                });
            MergedObject merged;  // when a key may repeat
            for (schema::YamlEntry& entry : value.entries()) {
                auto key = key_text(entry.key);
                if (!key) return std::unexpected(std::move(key.error()));
                auto converted = to_json(std::move(entry.value));
                if (!converted) return converted;
                if (all_text) {
                    members.emplace_back(std::move(*key), std::move(*converted));
                } else {
                    merged.set(*key, std::move(*converted));
                }
            }
            std::vector<schema::YamlEntry>().swap(value.entries());
            return all_text ? std::move(out) : merged.take();
        }
        case YamlValue::Kind::tagged: {
            std::string tag = value.str();
            auto inner = to_json(std::move(value.tagged_value()));
            if (!inner) return inner;
            Json out = Json::object();
            out[std::move(tag)] = std::move(*inner);
            return out;
        }
    }
    return Json(nullptr);
}

// The text itself when it is valid UTF-8 (the usual case: no copy).
std::string valid_text(std::string bytes) {
    if (text::is_valid_utf8(bytes)) return bytes;
    return text::decode_utf8_lossy(bytes);
}

// The byte length of the character at `at` when it is one JSON takes in a
// string as it is and the YAML reader does not, or 0.
std::size_t json_only_char(std::string_view text, std::size_t at) {
    if (static_cast<unsigned char>(text[at]) < 0x7F) return 0;
    const text::DecodedChar c = text::decode_at(text, at);
    return c.valid && is_json_only_char(c.value) ? c.length : 0;
}

bool has_json_only_char(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (json_only_char(text, i) > 0) return true;
    }
    return false;
}

// A JSON text with those characters written as `\u` escapes, which the
// YAML reader reads in double-quoted scalars as JSON does in strings. In
// valid JSON they can stand only inside strings, so every one is replaced.
std::string escape_json_only_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = json_only_char(text, i);
        if (length == 0) {
            out += text[i++];
            continue;
        }
        const text::DecodedChar c = text::decode_at(text, i);
        out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(c.value));
        i += length;
    }
    return out;
}

// The reader's tree of a description: YAML's rules, except that a text that
// is JSON is read by JSON's, which allow in strings every character but the
// C0 controls.
[[nodiscard]] std::expected<YamlValue, schema::YamlError> description_tree(std::string_view text) {
    std::string escaped;
    if (has_json_only_char(text) && Json::accept(text)) {
        escaped = escape_json_only_chars(text);
        text = escaped;
    }
    // The events are dropped once the tree is built: a large description
    // should not hold three copies of itself at once.
    const schema::YamlDocument events = schema::parse_document(text);
    // The reader takes a text without any node for a null document; a
    // description must hold one.
    if (events.events.empty() ||
        events.events.front().type == schema::YamlEvent::Type::end_of_input) {
        return std::unexpected(events.pending_error.value_or(schema::YamlError::end_of_input()));
    }
    return schema::build_value_tree(events, {.wide_integers_as_floats = true});
}

}  // namespace

bool is_url(std::string_view location) {
    return location.starts_with("http://") || location.starts_with("https://");
}

std::expected<Json, std::string> parse_document_text(std::string_view text) {
    if (auto plain = read_plain_json(text)) return std::move(*plain);
    auto tree = description_tree(text);
    if (!tree) return std::unexpected(tree.error().display());
    return to_json(std::move(*tree));
}

std::expected<std::string, EngineError> fetch_text(const protocol::http::PlainClient& client,
                                                   std::string_view url) {
    auto response = client.send({.method = "GET", .url = std::string(url)});
    if (!response) {
        const std::string_view stage = response.error().while_reading_body ? "reading" : "fetching";
        return std::unexpected(EngineError::spec_resolution(
            fmt::format("{} {}: {}", stage, url, response.error().text)));
    }
    if (!response->success())
        return std::unexpected(EngineError::spec_resolution(
            fmt::format("fetching {}: HTTP {}", url, response->status)));
    return valid_text(std::move(response->body));
}

std::expected<std::string, EngineError> read_text(std::string_view path) {
    auto bytes = text::read_file_bytes(std::filesystem::path(std::string(path)),
                                       {.max_bytes = kMaxDocumentBytes, .regular_only = true});
    if (!bytes)
        return std::unexpected(
            EngineError::spec_resolution(fmt::format("reading {}: {}", path, bytes.error().text)));
    // A file is the user's own: one that is not UTF-8 is refused rather
    // than read with its bad bytes replaced.
    if (!text::is_valid_utf8(*bytes))
        return std::unexpected(EngineError::spec_resolution(
            fmt::format("reading {}: the file is not valid UTF-8 text", path)));
    return std::move(*bytes);
}

std::expected<std::string, EngineError> load_text(std::string_view location,
                                                  const protocol::http::PlainClient& client) {
    return is_url(location) ? fetch_text(client, location) : read_text(location);
}

std::expected<Json, EngineError> parse_description(std::string_view text) {
    auto document = parse_document_text(text);
    if (!document)
        return std::unexpected(EngineError::spec_resolution(
            fmt::format("document is not valid JSON/YAML: {}", document.error())));
    return std::move(*document);
}

std::expected<Json, EngineError> load_document(std::string_view location,
                                               const protocol::http::PlainClient& client) {
    auto text = load_text(location, client);
    if (!text) return std::unexpected(std::move(text.error()));
    return parse_description(*text);
}

}  // namespace quorvel::engine::spec
