#pragma once
// Numbers that a JSON value cannot hold, kept as their text. The value has a
// 64-bit integer and a double for numbers; an integer past 64 bits, a
// decimal with more digits than a double keeps, or one too small for it
// would come back as another number. Where a value is only carried from one
// text to another, such a number rides in the value as binary data of a
// subtype of ours (JSON text never holds binary data), and the writers of
// json_text put out its text as it was written. It is no number to the
// value: arithmetic and comparisons never see it.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quorvel::engine::text {

// The reader's events into a value, as nlohmann's own reader builds it,
// but for the numbers above.
class NumberKeepingDom : public nlohmann::detail::json_sax_dom_parser<nlohmann::ordered_json> {
  public:
    explicit NumberKeepingDom(nlohmann::ordered_json& value) : json_sax_dom_parser(value, false) {}

    bool number_float(double value, const std::string& written);
};

}  // namespace quorvel::engine::text
