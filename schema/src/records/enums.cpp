/*
 * Maps the text of an enum value to its ordinal by exact match, and words the message that lists
 * the accepted names for a text that has none.
 */
#include "quorvel/schema/records/enums.hpp"

#include <fmt/format.h>

namespace quorvel::schema {

int find_variant(const EnumTable& table, std::string_view text) {
    for (std::size_t i = 0; i < table.names.size(); ++i) {
        // `names` and `ordinals` run in parallel, so every name needs an ordinal at its own index;
        // of duplicate names the first wins.
        if (table.names[i] == text) return table.ordinals[i];
    }
    return -1;
}

std::string expected_list(std::span<const std::string_view> names) {
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

std::string unknown_variant_message(const EnumTable& table, std::string_view text) {
    return fmt::format("unknown variant `{}`, expected {}", text, expected_list(table.names));
}

std::string_view display_name(ApiProviderKind kind) {
    return display_name_of(kind);
}

}  // namespace quorvel::schema
