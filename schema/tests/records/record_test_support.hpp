#pragma once
// Reading helpers shared by the record tests: each gives "ok" or the error
// as a user would see it, so that expectations are plain texts.

#include <string>
#include <string_view>

#include "quorvel/schema/records/records.hpp"
#include "quorvel/schema/yaml/record_reader.hpp"

namespace quorvel::schema::record_tests {

// The versioned loaders' road: parse into a value tree, read from it. Its
// errors are shown without a location, as those loaders report them.
template <class R>
std::string via_tree(std::string_view text, R* out = nullptr) {
    auto tree = parse_value_tree(text);
    if (!tree) return tree.error().display();
    auto r = read_record_from_tree<R>(std::move(*tree));
    if (!r) return r.error().without_location().display();
    if (out) *out = std::move(*r);
    return "ok";
}

// The text reader, with path, line and column in its errors.
template <class R>
std::string via_text(std::string_view text, R* out = nullptr) {
    auto r = read_record_from_text<R>(text);
    if (!r) return r.error().display();
    if (out) *out = std::move(*r);
    return "ok";
}

}  // namespace quorvel::schema::record_tests
