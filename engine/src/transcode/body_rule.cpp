/*
 * Divides a JSON message between body and query. For a body, the bound paths are removed one by
 * one from a copy of the message; for the query, the scalars are collected and bound names
 * skipped. Both sides take the same list of dotted paths.
 */
#include "transcode/body_rule.hpp"

#include <algorithm>

#include "quorvel/engine/text/json_text.hpp"
#include "transcode/path_template.hpp"

namespace quorvel::engine::transcode {
namespace {

using Json = nlohmann::ordered_json;

bool is_bound(std::span<const std::string> bound, std::string_view name) {
    return std::find(bound.begin(), bound.end(), name) != bound.end();
}

// The object with the member removed, its last member moved into its place.
Json without_member(const Json& object, std::string_view name) {
    const auto found = object.find(name);
    if (found == object.end()) return object;
    // The object holds at least the found member, so stepping back from its end is valid.
    const auto last = std::prev(object.end());
    Json out = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Taking b out of {a, b, c, d} gives {a, d, c}: d was already written in b's place, so the
        // loop stops before writing it again. When the found member is itself the last, it is
        // simply dropped.
        if (it == last) break;
        if (it == found) {
            out[last.key()] = *last;
        } else {
            out[it.key()] = *it;
        }
    }
    return out;
}

void remove_field(Json& message, std::string_view field_path) {
    const auto names = field_names(field_path);
    Json* parent = &message;
    // Walks to the object that holds the last name. field_names returns at least one name, so
    // back() below is valid; a path that leads nowhere leaves the message as it is.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        if (!parent->is_object()) return;
        const auto found = parent->find(names[i]);
        if (found == parent->end()) return;
        parent = &*found;
    }
    if (!parent->is_object()) return;
    *parent = without_member(*parent, names.back());
}

}  // namespace

std::optional<std::string> scalar_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number() || value.is_boolean()) return text::compact_json(value);
    return std::nullopt;
}

Json without_fields(Json message, std::span<const std::string> bound) {
    for (const auto& field : bound)
        remove_field(message, field);
    return message;
}

void flatten_query(const Json& message, std::span<const std::string> bound,
                   schema::TextMap& query) {
    if (!message.is_object()) return;
    for (auto it = message.begin(); it != message.end(); ++it) {
        // A bound "book" skips that whole member, while a bound "book.id" drops only the inner one
        // further down.
        if (is_bound(bound, it.key())) continue;
        if (auto text = scalar_text(*it)) {
            query.insert_or_assign(it.key(), std::move(*text));
            continue;
        }
        // Nulls and arrays end here. From {"a":1,"b":{"c":2,"d":{"e":3}}} come a=1 and b.c=2, but
        // nothing for d.
        if (!it->is_object()) continue;
        for (auto inner = it->begin(); inner != it->end(); ++inner) {
            const std::string name = it.key() + "." + inner.key();
            if (is_bound(bound, name)) continue;
            if (auto text = scalar_text(*inner)) query.insert_or_assign(name, std::move(*text));
        }
    }
}

}  // namespace quorvel::engine::transcode
