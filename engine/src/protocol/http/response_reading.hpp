#pragma once
// How a received response head and body become the fields of EngineResponse:
// the header map and list, the size-limit cut and the body text.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::engine::protocol::http {

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

struct CollectedHeaders {
    std::map<std::string, std::string> map;  // repeats joined with ", "
    HeaderLines list;  // names in order of first arrival, each name's values together
};

// Lines as received (names in any case, values as bytes). Names are lower-
// cased; values that are not printable ASCII are decoded as UTF-8 lossily.
CollectedHeaders collect_headers(HeaderLines received);

// The length the body keeps under a size limit (0: none): unchanged when it
// fits, else the first of max, max-1, max-2, max-3 (stopping at 0) that
// ends on a UTF-8 boundary of valid text, else max.
std::size_t limited_length(std::string_view body, std::uint64_t max, bool over_limit);

struct BodyText {
    std::string text;
    std::optional<std::string> raw;  // the bytes, when they are not valid UTF-8
};
BodyText body_text(std::string bytes);

}  // namespace quorvel::engine::protocol::http
