// Exemplars: root records with every optional part present, every list
// holding one element and every map one entry, so that writing one shows
// every key path its kind can hold. Built from the record descriptions, so
// a key added to a record is known without touching this file.
#include "quorvel/schema/loading/loading.hpp"

namespace quorvel::schema {
namespace {

template <class T>
T populated();

template <Record R>
R populated_record() {
    R r{};
    std::apply(
        [&](const auto&... f) {
            ((r.*(f.member) = populated<std::remove_cvref_t<decltype(r.*(f.member))>>()), ...);
        },
        RecordTraits<R>::fields);
    return r;
}

template <class T>
T populated() {
    if constexpr (std::is_same_v<T, std::string>) {
        return "x";
    } else if constexpr (std::is_same_v<T, bool>) {
        // false: flags written only when false (the port switches) appear too
        return false;
    } else if constexpr (std::is_integral_v<T>) {
        return 1;
    } else if constexpr (std::is_same_v<T, double>) {
        return 0.0;
    } else if constexpr (FileEnum<T>) {
        return static_cast<T>(0);
    } else if constexpr (is_optional<T>::value) {
        return populated<typename T::value_type>();
    } else if constexpr (is_boxed_defaults<T>::value) {
        return populated<typename T::value_type>();
    } else if constexpr (is_patch<T>::value) {
        return T{T::State::set, populated<decltype(T::value)>()};
    } else if constexpr (is_vector<T>::value) {
        return T{populated<typename T::value_type>()};
    } else if constexpr (std::is_same_v<T, TextMap> || is_record_map<T>::value) {
        T m;
        m.emplace("x", populated<typename T::mapped_type>());
        return m;
    } else {
        return populated_record<T>();
    }
}

}  // namespace

Request request_exemplar() {
    return populated<Request>();
}

Chain chain_exemplar() {
    Chain c = populated<Chain>();
    c.format_version = 3;
    return c;
}

Collection collection_exemplar() {
    Collection c = populated<Collection>();
    c.format_version = 2;
    return c;
}

ApiProvider api_provider_exemplar() {
    ApiProvider a = populated<ApiProvider>();
    a.format_version = 2;
    return a;
}

OverlayDocument overlay_exemplar() {
    OverlayDocument o = populated<OverlayDocument>();
    o.format_version = 2;
    return o;
}

}  // namespace quorvel::schema
