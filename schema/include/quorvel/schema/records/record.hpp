#pragma once
// One declarative description per record drives every way a record is read
// (from the value tree, straight from YAML text) and written (exemplars).
//
// A record type R describes itself by specialising RecordTraits<R>:
//
//   template <> struct RecordTraits<RouteOverride> {
//       static constexpr std::string_view name = "RouteOverride";
//       static constexpr auto fields = std::tuple{
//           required("upstream", &RouteOverride::upstream),
//           required("from", &RouteOverride::from),
//           required("to", &RouteOverride::to)};
//   };
//
// Fields are listed in declaration order, which is also the order of the
// "unknown field …, expected …" key list. A field is required, optional (the
// member is std::optional; a null value counts as absent) or defaulted (an
// absent key leaves the member's default initialiser in place). The value
// form follows from the member's type:
//   std::string → text, bool, std::uint16_t/uint32_t/uint64_t, double,
//   an enumeration with EnumTraits, std::vector<X> → list of X,
//   TextMap → map of text to text, RecordMap<X> → map of text to record X,
//   any type with RecordTraits → nested record, Patch<X> → absent/cleared/set.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "quorvel/schema/records/enums.hpp"

namespace quorvel::schema {

// Text-to-text maps hold their entries ordered by key in byte order.
using TextMap = std::map<std::string, std::string>;
template <class X>
using RecordMap = std::map<std::string, X>;

// A recorded edit of one part: absent keeps the base, cleared removes it,
// set replaces it.
template <class X>
struct Patch {
    enum class State : std::uint8_t { absent, cleared, set };
    State state = State::absent;
    X value{};

    bool is_absent() const { return state == State::absent; }
    bool is_cleared() const { return state == State::cleared; }
    bool is_set() const { return state == State::set; }
    friend bool operator==(const Patch&, const Patch&) = default;
};

// An optional record held through an owning pointer, for records that would
// otherwise make every holder large (a chain node's request and the payloads
// only some node kinds carry, an auth provider's token request). Reads like
// std::optional; copies deeply.
template <class X>
class Boxed {
  public:
    using value_type = X;
    Boxed() = default;
    Boxed(std::nullopt_t) {}
    Boxed(X value) : p_(std::make_unique<X>(std::move(value))) {}
    Boxed(std::optional<X> value) : p_(value ? std::make_unique<X>(std::move(*value)) : nullptr) {}
    // As std::optional, from anything X is made from (a text's literal).
    template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Boxed> &&
             !std::is_same_v<std::remove_cvref_t<U>, X> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
             std::is_constructible_v<X, U&&>) Boxed(U&& value)
        : p_(std::make_unique<X>(std::forward<U>(value))) {}
    Boxed(const Boxed& o) : p_(o.p_ ? std::make_unique<X>(*o.p_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<X>(*o.p_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(std::nullopt_t) {
        p_.reset();
        return *this;
    }

    bool has_value() const { return p_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    X& operator*() { return *p_; }
    const X& operator*() const { return *p_; }
    X* operator->() { return p_.get(); }
    const X* operator->() const { return p_.get(); }
    X& value() { return *p_; }
    const X& value() const { return *p_; }
    void reset() { p_.reset(); }
    template <class... Args>
    X& emplace(Args&&... args) {
        p_ = std::make_unique<X>(std::forward<Args>(args)...);
        return *p_;
    }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
        return *a.p_ == *b.p_;
    }
    friend bool operator==(const Boxed& a, std::nullopt_t) { return !a.p_; }
    friend bool operator==(const Boxed& a, const X& b) { return a.p_ && *a.p_ == b; }
    // Without it, optional's own comparison with a value would be chosen,
    // and an empty optional would never equal an empty box.
    friend bool operator==(const Boxed& a, const std::optional<X>& b) {
        if (!a.p_ || !b) return !a.p_ && !b;
        return *a.p_ == *b;
    }

  private:
    std::unique_ptr<X> p_;
};

// A record nearly every holder leaves at its defaults, held through an
// owning pointer so that those holders pay a pointer for it (a chain node's
// ports). Reading one never set gives the defaults; edit() sets it first.
// Copies and compares by value: never set equals set to the defaults.
template <class X>
class BoxedDefaults {
  public:
    using value_type = X;
    BoxedDefaults() = default;
    BoxedDefaults(X value) : box_(std::move(value)) {}

    const X& operator*() const { return box_ ? *box_ : defaults(); }
    const X* operator->() const { return &**this; }
    X& edit() { return box_ ? *box_ : box_.emplace(); }

    friend bool operator==(const BoxedDefaults& a, const BoxedDefaults& b) { return *a == *b; }
    friend bool operator==(const BoxedDefaults& a, const X& b) { return *a == b; }

  private:
    static const X& defaults() {
        static const X value{};
        return value;
    }
    Boxed<X> box_;
};

enum class Presence : std::uint8_t { required, optional, defaulted };

template <class R, class T>
struct FieldDesc {
    using record_type = R;
    using value_type = T;
    std::string_view key;
    T R::*member;
    Presence presence;
};

template <class R, class T>
constexpr FieldDesc<R, T> required(std::string_view key, T R::*member) {
    return {key, member, Presence::required};
}
template <class R, class T>
constexpr FieldDesc<R, T> optional(std::string_view key, T R::*member) {
    return {key, member, Presence::optional};
}
template <class R, class T>
constexpr FieldDesc<R, T> defaulted(std::string_view key, T R::*member) {
    return {key, member, Presence::defaulted};
}

template <class R>
struct RecordTraits;

template <class R>
concept Record = requires {
    RecordTraits<R>::name;
    RecordTraits<R>::fields;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_optional<Boxed<T>> : std::true_type {};
template <class T>
struct is_boxed_defaults : std::false_type {};
template <class T>
struct is_boxed_defaults<BoxedDefaults<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_patch : std::false_type {};
template <class T>
struct is_patch<Patch<T>> : std::true_type {};
template <class T>
struct is_record_map : std::false_type {};
template <class X>
requires(!std::is_same_v<X, std::string>) struct is_record_map<std::map<std::string, X>>
    : std::true_type {
};

// The record's keys in declaration order.
template <Record R>
constexpr auto key_table() {
    constexpr auto& fields = RecordTraits<R>::fields;
    return std::apply(
        [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
        fields);
}

template <Record R>
inline constexpr auto kKeyTable = key_table<R>();

// "struct X", the expectation text of a record in type errors.
template <Record R>
std::string struct_expectation() {
    return "struct " + std::string(RecordTraits<R>::name);
}

}  // namespace quorvel::schema
