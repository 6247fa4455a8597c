#pragma once
// Small readers of description trees, where a key of an unexpected kind
// counts as absent.

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/engine/spec/description_loading.hpp"

namespace quorvel::engine::spec {

// The member of that name of an object, or null (also for a non-object).
inline const Json* member(const Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    for (const auto& [name, child] : value.get_ref<const Json::object_t&>()) {
        if (name == key) return &child;
    }
    return nullptr;
}

inline const std::string* string_member(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// A string member that is not empty, as an optional text.
inline std::optional<std::string> text_member(const Json& value, std::string_view key) {
    const std::string* found = string_member(value, key);
    if (!found || found->empty()) return std::nullopt;
    return *found;
}

// A boolean member's value, false when absent or not a boolean.
inline bool flag_member(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    return found && found->is_boolean() && found->get<bool>();
}

inline const Json::object_t* object_member(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    return found && found->is_object() ? &found->get_ref<const Json::object_t&>() : nullptr;
}

inline const Json::array_t* array_member(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    return found && found->is_array() ? &found->get_ref<const Json::array_t&>() : nullptr;
}

// "~1" to "/", then "~0" to "~": one JSON Pointer segment.
inline std::string unescape_pointer_segment(std::string_view segment) {
    std::string out;
    out.reserve(segment.size());
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] == '~' && i + 1 < segment.size() && segment[i + 1] == '1') {
            out += '/';
            ++i;
        } else {
            out += segment[i];
        }
    }
    std::string result;
    result.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '~' && i + 1 < out.size() && out[i + 1] == '0') {
            result += '~';
            ++i;
        } else {
            result += out[i];
        }
    }
    return result;
}

// The value a "#/a/b" reference names, found from the root by `member`
// (a handle's member of a name, or an empty handle) one JSON-Pointer
// unescaped segment at a time; an empty handle when the reference does not
// begin with "#/" or names nothing.
template <typename Handle, typename Member>
Handle follow_local_ref(Handle root, std::string_view ref, Member&& member) {
    if (!ref.starts_with("#/")) return Handle{};
    Handle at = root;
    std::string_view rest = ref.substr(2);
    while (at) {
        const std::size_t slash = rest.find('/');
        at = member(*at, unescape_pointer_segment(rest.substr(0, slash)));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return at;
}

}  // namespace quorvel::engine::spec
