#pragma once
// Selecting values from a response body by a dotted or XPath path. JSON and
// XML bodies are walked through one node model (named or numbered
// children), so either notation works on either kind of body.
//
// A selection gives one node's text, the compact JSON array of many nodes
// when the path asks for many (a wildcard or descendant step, or `[*]`),
// nothing when a one-node path matches nothing, and an Ambiguous error
// naming the matches when a one-node path matches several. No step keeps
// more than kMaxNodesPerStep nodes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvel/engine/path/syntax.hpp"
#include "quorvel/engine/text/json_tree.hpp"
#include "quorvel/engine/xml/xml_model.hpp"

namespace quorvel::engine::path {

inline constexpr std::size_t kMaxNodesPerStep = 20000;
inline constexpr std::size_t kMaxJsonDepth = 128;

// A body read for selection. Copies share the XML tree.
struct Document {
    struct Json {
        text::JsonTree value;
    };
    struct Xml {
        std::shared_ptr<const xml::XmlTree> tree;
    };
    std::variant<Json, Xml> value;

    bool is_xml() const { return std::holds_alternative<Xml>(value); }
};

// One segment of a node's location: a key (member name, element name,
// "#text" or "@attr") or an array index.
struct LocationSegment {
    std::variant<std::string, std::uint64_t> value;
    friend bool operator==(const LocationSegment&, const LocationSegment&) = default;
};
using Location = std::vector<LocationSegment>;

struct Selection {
    std::string text;
    std::size_t count = 0;
    bool many = false;
    bool truncated = false;  // a step met more than kMaxNodesPerStep nodes
    friend bool operator==(const Selection&, const Selection&) = default;
};

struct SelectError {
    struct Parse {
        PathError error;
        friend bool operator==(const Parse&, const Parse&) = default;
    };
    struct Ambiguous {
        std::string path;                    // as the caller passed it
        std::vector<std::string> locations;  // labels of at most the first three
        std::string advice;
        std::size_t matched = 0;
        friend bool operator==(const Ambiguous&, const Ambiguous&) = default;
    };
    std::variant<Parse, Ambiguous> value;

    std::string display() const;
    friend bool operator==(const SelectError&, const SelectError&) = default;
};

// Reads a body as JSON (nesting at most kMaxJsonDepth levels, under 4 GiB),
// else, when it begins with "<", as XML. The error is "not JSON (...)" or "not XML (...)".
[[nodiscard]] std::expected<Document, std::string> parse_document(std::string_view body);

// How numbers are read into a value: as the value holds them, or with the
// numbers it cannot hold exactly kept as their text
// (text::parse_json_keeping_numbers), for values that are only carried.
enum class NumberTexts { read, kept };

// Reads a body as JSON under the same limit, into a value that can be
// changed; the error is the reader's reason alone.
[[nodiscard]] std::expected<nlohmann::ordered_json, std::string> parse_json_value(
    std::string_view body, NumberTexts numbers = NumberTexts::read);

// Selects from a document; a blank path selects the whole document.
[[nodiscard]] std::expected<std::optional<Selection>, SelectError> select(const Document& document,
                                                                          std::string_view path);

// The selected text, or the empty text for an unreadable body, a bad path,
// no match or an ambiguous match.
std::string select_or_empty(std::string_view body, std::string_view path);

// A location as a label: `a.b[0].c`, `order.line['@sku']`, `[2].id`.
std::string location_to_string(const Location& location);

}  // namespace quorvel::engine::path
