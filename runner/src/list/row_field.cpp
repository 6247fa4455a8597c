#include "text/visible_text.hpp"
#include "quorvel/runner/list/listing.hpp"

namespace quorvel::runner {

std::string row_field(std::string_view value) {
    return text::outside_text(value);
}

}  // namespace quorvel::runner
