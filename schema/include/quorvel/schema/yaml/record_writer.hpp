#pragma once
// Writing records back out from the same descriptions that read them: the
// exemplars whose key paths decide which keys of a newer file are known,
// and round-trip checks that guard the descriptions against drift.
//
// Required and defaulted fields are always written; optional fields only
// when present; a cleared Patch as null. Enumerations are written by their
// canonical names.

#include <string>

#include "quorvel/schema/records/record.hpp"
#include "quorvel/schema/yaml/yaml_scalars.hpp"
#include "quorvel/schema/yaml/yaml_value.hpp"

namespace quorvel::schema {

template <class T>
YamlValue write_value(const T& v);

template <Record R>
YamlValue write_record(const R& record) {
    std::vector<YamlEntry> entries;
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    const auto& member = record.*(f.member);
                    using M = std::remove_cvref_t<decltype(member)>;
                    if constexpr (is_optional<M>::value) {
                        if (!member) return;
                        entries.push_back(
                            {YamlValue::text(std::string(f.key)), write_value(*member)});
                    } else if constexpr (is_patch<M>::value) {
                        if (member.is_absent()) return;
                        entries.push_back(
                            {YamlValue::text(std::string(f.key)),
                             member.is_cleared() ? YamlValue::null() : write_value(member.value)});
                    } else {
                        entries.push_back(
                            {YamlValue::text(std::string(f.key)), write_value(member)});
                    }
                }(),
                ...);
        },
        RecordTraits<R>::fields);
    return YamlValue::mapping(std::move(entries));
}

template <class T>
YamlValue write_value(const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        return YamlValue::text(v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return YamlValue::boolean(v);
    } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                         std::is_same_v<T, std::uint64_t>) {
        return YamlValue::unsigned_integer(v);
    } else if constexpr (std::is_same_v<T, double>) {
        return YamlValue::floating(v);
    } else if constexpr (FileEnum<T>) {
        return YamlValue::text(std::string(name_of(v)));
    } else if constexpr (is_boxed_defaults<T>::value) {
        return write_value(*v);
    } else if constexpr (is_vector<T>::value) {
        std::vector<YamlValue> items;
        items.reserve(v.size());
        for (const auto& x : v)
            items.push_back(write_value(x));
        return YamlValue::sequence(std::move(items));
    } else if constexpr (std::is_same_v<T, TextMap> || is_record_map<T>::value) {
        std::vector<YamlEntry> entries;
        for (const auto& [k, x] : v)
            entries.push_back({YamlValue::text(k), write_value(x)});
        return YamlValue::mapping(std::move(entries));
    } else {
        static_assert(Record<T>, "no writing rule for this member type");
        return write_record(v);
    }
}

// YAML text for a value tree, in flow style with every text double-quoted,
// so that it reads back to the same tree through either reader.
std::string emit_yaml(const YamlValue& value);

}  // namespace quorvel::schema
