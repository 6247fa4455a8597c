/*
 * Defines three plain records and describes each to the generic reader and writer through a
 * RecordTraits specialization. The structs hold the values and their defaults; the traits pair
 * each key with a member and say whether it is required, defaulted or optional. Sample uses the
 * other two as list items and as a nested record, so one type reaches scalars, enumerations, maps,
 * lists and nesting.
 */
#pragma once
// Small records described like the real file-format records, so the reading
// rules can be shown in isolation from any one file kind.

#include <optional>
#include <string>
#include <vector>

#include "quorvel/schema/records/record.hpp"

namespace quorvel::schema::testing {

struct Override {
    std::string upstream;
    std::string from;
    std::string to;
    friend bool operator==(const Override&, const Override&) = default;
};

struct Pair {
    std::string name;
    std::optional<std::string> path;
    friend bool operator==(const Pair&, const Pair&) = default;
};

struct Sample {
    std::string name;
    HttpMethod method = HttpMethod::GET;
    Protocol protocol = Protocol::http;
    // Optional and not defaulted, so a text that leaves the version out stays distinguishable from
    // one that names a version.
    std::optional<HttpVersion> version;
    TextMap headers;
    std::vector<Override> overrides;
    // Optional around a list, to keep "no key" apart from "an empty list".
    std::optional<std::vector<Pair>> tests;
    std::optional<bool> flag;
    std::optional<std::uint16_t> port;
    std::optional<std::uint64_t> size;
    std::optional<double> ratio;
    std::optional<Pair> nested;
    std::optional<std::string> note;
    friend bool operator==(const Sample&, const Sample&) = default;
};

}  // namespace quorvel::schema::testing

namespace quorvel::schema {

template <>
struct RecordTraits<testing::Override> {
    // The name shown in errors, as in "expected struct RouteOverride"; it needn't match the C++
    // type.
    static constexpr std::string_view name = "RouteOverride";
    static constexpr auto fields = std::tuple{required("upstream", &testing::Override::upstream),
                                              required("from", &testing::Override::from),
                                              required("to", &testing::Override::to)};
};

template <>
struct RecordTraits<testing::Pair> {
    static constexpr std::string_view name = "Pair";
    static constexpr auto fields =
        std::tuple{required("name", &testing::Pair::name), optional("path", &testing::Pair::path)};
};

template <>
struct RecordTraits<testing::Sample> {
    using S = testing::Sample;
    static constexpr std::string_view name = "Sample";
    // The order matters: error messages list the keys in it, a missing key is looked for in it,
    // and the writer emits them in it. The tests spell out these texts, so moving an entry changes
    // them.
    static constexpr auto fields =
        std::tuple{required("name", &S::name),          required("method", &S::method),
                   defaulted("protocol", &S::protocol), optional("version", &S::version),
                   defaulted("headers", &S::headers),   defaulted("overrides", &S::overrides),
                   optional("tests", &S::tests),        optional("flag", &S::flag),
                   optional("port", &S::port),          optional("size", &S::size),
                   optional("ratio", &S::ratio),        optional("nested", &S::nested),
                   optional("note", &S::note)};
};

}  // namespace quorvel::schema
