/*
 * Turns a list text into separate items, trying it as a JSON array first and splitting at commas
 * otherwise.
 */
#include "check/list_text.hpp"

#include "quorvel/engine/path/selection.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::check {

std::vector<std::string> parse_list(std::string_view list) {
    std::vector<std::string> items;
    const std::string_view trimmed = text::trim(list);
    // Text that opens with a bracket but does not parse as an array falls through to the comma
    // split.
    if (trimmed.starts_with('[')) {
        if (const auto value = path::parse_json_value(trimmed, path::NumberTexts::kept)) {
            if (value->is_array()) {
                for (const auto& element : *value) {
                    items.push_back(element.is_string() ? element.get<std::string>()
                                                        : text::compact_json(element));
                }
                return items;
            }
        }
    }
    // The loop below adds a piece before testing for the end, so blank text would otherwise give
    // one empty item.
    if (trimmed.empty()) return items;
    std::size_t start = 0;
    for (;;) {
        const auto comma = list.find(',', start);
        const auto piece = list.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Empty pieces are kept: "a,,b" gives three items and "a," gives two.
        items.emplace_back(text::trim(piece));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return items;
}

}  // namespace quorvel::engine::check
