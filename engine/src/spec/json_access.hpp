#pragma once
// Small readers of description trees, where a key of an unexpected kind
// counts as absent.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Members of objects that are searched again and again: the large ones
// (the sections of `components` that every reference looks into) through a
// hash index of each, made the first time it is searched, the small ones by a
// scan. A scan of a large section per reference would make resolving grow
// with the product of the references and the components. The objects must
// stay in place and unchanged while the index is used.
template <typename Handle>
class MemberIndex {
  public:
    // The first member named `key` of the object `object`, which has `size`
    // members; walk(on_member) calls on_member(name, handle) for each member
    // in order until it returns false.
    template <typename Walk>
    std::optional<Handle> find(const void* object, std::size_t size, std::string_view key,
                               Walk&& walk) {
        std::optional<Handle> found;
        if (size < kIndexedFrom) {
            walk([&](std::string_view name, const Handle& member) {
                if (name == key) found.emplace(member);
                return !found;
            });
            return found;
        }
        auto [index, fresh] = indexes_.try_emplace(object);
        if (fresh) {
            index->second.reserve(size);
            walk([&](std::string_view name, const Handle& member) {
                index->second.try_emplace(name, member);
                return true;
            });
        }
        if (auto at = index->second.find(key); at != index->second.end()) found.emplace(at->second);
        return found;
    }

  private:
    static constexpr std::size_t kIndexedFrom = 32;
    std::unordered_map<const void*, std::unordered_map<std::string_view, Handle>> indexes_;
};

// Names asked of again and again (a schema's `required` list, asked of each
// of its properties): sorted once, so that each question is a search and a
// schema of many properties costs in proportion to them.
class NameSet {
  public:
    NameSet() = default;
    explicit NameSet(std::vector<std::string_view> names) : names_(std::move(names)) {
        std::ranges::sort(names_);
    }
    bool has(std::string_view name) const { return std::ranges::binary_search(names_, name); }

  private:
    std::vector<std::string_view> names_;
};

// An object made member by member as assigning each would make it
// (`object[name] = value`: a name already there keeps its place and takes
// the later value), with each name's place kept beside the object instead of
// searched for in it, member by member.
class MergedObject {
  public:
    void set(const std::string& name, Json value) {
        auto& members = object_.get_ref<Json::object_t&>();
        auto [at, fresh] = places_.try_emplace(name, members.size());
        if (fresh) {
            members.emplace_back(name, std::move(value));
        } else {
            (members.begin() + static_cast<std::ptrdiff_t>(at->second))->second = std::move(value);
        }
    }
    Json take() { return std::move(object_); }

  private:
    Json object_ = Json::object();
    std::unordered_map<std::string, std::size_t> places_;
};

// `member` through an index.
inline const Json* member(const Json& value, std::string_view key,
                          MemberIndex<const Json*>& index) {
    if (!value.is_object()) return nullptr;
    const auto& members = value.get_ref<const Json::object_t&>();
    const auto walk = [&members](auto&& on_member) {
        for (const auto& [name, child] : members) {
            if (!on_member(name, &child)) return;
        }
    };
    return index.find(&value, members.size(), key, walk).value_or(nullptr);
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

// pointer_lookup (bundling.hpp) with the members found through the index.
const Json* pointer_lookup(const Json& document, std::string_view fragment,
                           MemberIndex<const Json*>& index);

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
