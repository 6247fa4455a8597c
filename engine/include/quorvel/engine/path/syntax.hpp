#pragma once
// The two path notations that address a value in a response body, read into
// one step model:
//   - dotted, JSONPath-like:  $.order.lines[0].sku   items[*]   ..id   a['x.y']
//   - an XPath subset:        /order/line[1]/@sku    //id    /a/b[@type='x']/text()
// A path whose first non-white-space character is "/" is XPath; any other
// non-blank path is dotted (classification is select()'s job). Every
// malformed path gives one PathError whose position counts characters
// (Unicode scalar values) from the start of the text as passed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::engine::path {

struct PathPredicate {
    struct Position {
        std::uint64_t index = 0;  // zero-based: the written position minus 1
        friend bool operator==(const Position&, const Position&) = default;
    };
    struct HasChild {
        std::string name;
        friend bool operator==(const HasChild&, const HasChild&) = default;
    };
    struct Compare {
        std::string name;
        std::string value;
        bool negate = false;
        friend bool operator==(const Compare&, const Compare&) = default;
    };
    struct All {
        friend bool operator==(const All&, const All&) = default;
    };
    std::variant<Position, HasChild, Compare, All> value;
    friend bool operator==(const PathPredicate&, const PathPredicate&) = default;
};

struct PathStep {
    struct Name {
        std::string name;
        friend bool operator==(const Name&, const Name&) = default;
    };
    struct Index {
        std::uint64_t index = 0;
        friend bool operator==(const Index&, const Index&) = default;
    };
    struct Wildcard {
        friend bool operator==(const Wildcard&, const Wildcard&) = default;
    };
    struct Descendant {
        std::string name;
        friend bool operator==(const Descendant&, const Descendant&) = default;
    };
    struct DescendantWildcard {
        friend bool operator==(const DescendantWildcard&, const DescendantWildcard&) = default;
    };
    struct Predicate {
        PathPredicate predicate;
        friend bool operator==(const Predicate&, const Predicate&) = default;
    };
    std::variant<Name, Index, Wildcard, Descendant, DescendantWildcard, Predicate> value;
    friend bool operator==(const PathStep&, const PathStep&) = default;
};

struct ParsedPath {
    std::vector<PathStep> steps;  // at least one
    std::string text;             // the path exactly as passed
    bool is_xpath = false;
    friend bool operator==(const ParsedPath&, const ParsedPath&) = default;
};

struct PathError {
    std::string message;
    std::size_t position = 0;  // in characters, from the start of the text
    // "{message} (at character {position})"
    std::string display() const;
    friend bool operator==(const PathError&, const PathError&) = default;
};

// Reads a dotted path. The text is taken untrimmed.
[[nodiscard]] std::expected<ParsedPath, PathError> parse_jsonpath(std::string_view text);

// Reads an XPath path; its first non-white-space character should be "/".
[[nodiscard]] std::expected<ParsedPath, PathError> parse_xpath(std::string_view text);

// Whether select() reads this text as XPath.
bool is_xpath_text(std::string_view text);

}  // namespace quorvel::engine::path
