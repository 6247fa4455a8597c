/*
 * Escapes one value through outside_text for use in a table row.
 */
#include "quorvel/runner/list/listing.hpp"
#include "text/visible_text.hpp"

namespace quorvel::runner {

std::string row_field(std::string_view value) {
    return text::outside_text(value);
}

}  // namespace quorvel::runner
