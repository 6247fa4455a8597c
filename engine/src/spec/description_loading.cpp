#include "quorvel/engine/spec/description_loading.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "quorvel/engine/text/file_bytes.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/schema/yaml_value.hpp"

namespace quorvel::engine::spec {
namespace {

using schema::YamlValue;

std::expected<std::string, std::string> key_text(const YamlValue& key) {
    const YamlValue& plain = key.untagged();
    if (plain.is(YamlValue::Kind::sequence) || plain.is(YamlValue::Kind::mapping))
        return std::unexpected(fmt::format("a mapping key must be a scalar at line {} column {}",
                                           key.mark().line + 1, key.mark().column + 1));
    return plain.str();
}

// Moves the tree's texts into the JSON value; the depth is bounded by the
// YAML reader's depth budget, so the recursion is too.
std::expected<Json, std::string> to_json(YamlValue&& value) {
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
            // without the object's linear search for an existing one, unless
            // a key that was not text (1 beside "1") may repeat as text.
            Json out = Json::object();
            auto& members = out.get_ref<Json::object_t&>();
            members.reserve(value.entries().size());
            const bool all_text =
                std::ranges::all_of(value.entries(), [](const schema::YamlEntry& e) {
                    return e.key.untagged().is(YamlValue::Kind::text);
                });
            for (schema::YamlEntry& entry : value.entries()) {
                auto key = key_text(entry.key);
                if (!key) return std::unexpected(std::move(key.error()));
                auto converted = to_json(std::move(entry.value));
                if (!converted) return converted;
                if (all_text) {
                    members.emplace_back(std::move(*key), std::move(*converted));
                } else {
                    out[std::move(*key)] = std::move(*converted);
                }
            }
            std::vector<schema::YamlEntry>().swap(value.entries());
            return out;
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

}  // namespace

bool is_url(std::string_view location) {
    return location.starts_with("http://") || location.starts_with("https://");
}

std::expected<Json, std::string> parse_document_text(std::string_view text) {
    if (auto plain = read_plain_json(text)) return std::move(*plain);
    // The events are dropped once the tree is built: a large description
    // should not hold three copies of itself at once.
    auto tree = [text]() -> std::expected<YamlValue, schema::YamlError> {
        const schema::YamlDocument events = schema::parse_document(text);
        // The reader takes a text without any node for a null document; a
        // description must hold one.
        if (events.events.empty() ||
            events.events.front().type == schema::YamlEvent::Type::end_of_input) {
            return std::unexpected(
                events.pending_error.value_or(schema::YamlError::end_of_input()));
        }
        return schema::build_value_tree(events);
    }();
    if (!tree) return std::unexpected(tree.error().display());
    return to_json(std::move(*tree));
}

std::expected<std::string, EngineError> fetch_text(const protocol::http::PlainClient& client,
                                                   std::string_view url) {
    auto response = client.send({.method = "GET", .url = std::string(url)});
    if (!response)
        return std::unexpected(EngineError::spec_resolution(
            fmt::format("fetching {}: {}", url, response.error().text)));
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
    return valid_text(std::move(*bytes));
}

std::expected<Json, EngineError> load_document(std::string_view location,
                                               const protocol::http::PlainClient& client) {
    auto text = is_url(location) ? fetch_text(client, location) : read_text(location);
    if (!text) return std::unexpected(std::move(text.error()));
    auto document = parse_document_text(*text);
    if (!document)
        return std::unexpected(EngineError::spec_resolution(
            fmt::format("document is not valid JSON/YAML: {}", document.error())));
    return std::move(*document);
}

}  // namespace quorvel::engine::spec
