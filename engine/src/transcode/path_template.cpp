/*
 * Expands path templates against a JSON message. For each braced field the dotted path is split
 * and followed through the message, and the scalar found is encoded and appended between the
 * literal parts. The paths used are collected along the way, so that the caller can keep those
 * fields out of the body or query.
 */
#include "transcode/path_template.hpp"

#include <fmt/format.h>

#include "transcode/body_rule.hpp"

namespace quorvel::engine::transcode {

std::vector<std::string_view> field_names(std::string_view field_path) {
    std::vector<std::string_view> names;
    for (;;) {
        const auto dot = field_path.find('.');
        // With no dot left, find gives npos and substr takes the whole rest. "a..b" yields "a", ""
        // and "b", and an empty path yields one empty name.
        names.push_back(field_path.substr(0, dot));
        if (dot == std::string_view::npos) return names;
        field_path.remove_prefix(dot + 1);
    }
}

const nlohmann::ordered_json* value_at(const nlohmann::ordered_json& message,
                                       std::string_view field_path) {
    const nlohmann::ordered_json* current = &message;
    for (const auto name : field_names(field_path)) {
        if (!current->is_object()) return nullptr;
        const auto found = current->find(name);
        if (found == current->end()) return nullptr;
        // Points into the caller's message, so the result lasts only while that is neither changed
        // nor destroyed.
        current = &*found;
    }
    return current;
}

std::string encode_path_value(std::string_view value) {
    static constexpr std::string_view kReserved = " \"#%/<>?\\^`{|}";
    std::string out;
    for (const char c : value) {
        // char may be signed; without the cast, bytes from 0x80 up would compare as negative.
        const auto byte = static_cast<unsigned char>(c);
        // "a/b c" becomes "a%2Fb%20c", so a slash in a value cannot start a new segment.
        if (byte <= 0x1F || byte >= 0x7F || kReserved.find(c) != std::string_view::npos) {
            out.append(fmt::format("%{:02X}", byte));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::expected<ExpandedPath, EngineError> expand_template(std::string_view path_template,
                                                         const nlohmann::ordered_json& message) {
    ExpandedPath expanded;
    std::string_view rest = path_template;
    for (;;) {
        const auto open = rest.find('{');
        if (open == std::string_view::npos) {
            expanded.path.append(rest);
            return expanded;
        }
        // Searching from the opening brace leaves an earlier "}" as literal text.
        const auto close = rest.find('}', open);
        if (close == std::string_view::npos) {
            return std::unexpected(EngineError::route_matcher(
                fmt::format("transcode: unbalanced '{{' in template '{}'", path_template)));
        }
        expanded.path.append(rest.substr(0, open));
        const std::string field(rest.substr(open + 1, close - open - 1));
        const auto* value = value_at(message, field);
        if (!value) {
            return std::unexpected(EngineError::route_matcher(
                fmt::format("transcode: message is missing path field '{}' for template '{}'",
                            field, path_template)));
        }
        const auto text = scalar_text(*value);
        if (!text) {
            return std::unexpected(EngineError::route_matcher(
                fmt::format("transcode: path field '{}' is not a scalar", field)));
        }
        expanded.path.append(encode_path_value(*text));
        // With {"book":{"id":7}}, "/v1/{book.id}/pages" becomes "/v1/7/pages" and "book.id" is
        // recorded. A field used twice is recorded twice.
        expanded.bound.push_back(field);
        rest.remove_prefix(close + 1);
    }
}

}  // namespace quorvel::engine::transcode
