/*
 * Normalises a received header list and turns body bytes into a length or text that is valid UTF-8
 * where possible. The functions share no state. Header lines are edited in place while a joined
 * map is built beside them, and the list is regrouped only if some name came twice.
 */
#include "protocol/http/response_reading.hpp"

#include <algorithm>
#include <cctype>

#include "quorvel/engine/text/unicode_case.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::protocol::http {
namespace {

using text::decode_utf8_lossy;
using text::is_valid_utf8;

}  // namespace

CollectedHeaders collect_headers(HeaderLines received) {
    CollectedHeaders out;
    bool repeats = false;
    // The received lines become the list itself: names lower-cased and
    // values decoded in place rather than copied.
    for (auto& [name, value] : received) {
        text::lower_ascii_in_place(name);
        const bool printable = std::all_of(value.begin(), value.end(), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return c == '\t' || (c >= 32 && c <= 126);
        });
        if (!printable) value = decode_utf8_lossy(value);
        // The map gets a copy, so the list keeps its own value. For a name already present, the
        // stored value stays and the new one is appended.
        if (auto [it, fresh] = out.map.try_emplace(name, value); !fresh) {
            repeats = true;
            it->second += ", ";
            it->second += value;
        }
    }
    out.list = std::move(received);
    if (!repeats) return out;
    // A repeated name: each name's values together, in order of its first
    // arrival.
    std::map<std::string_view, std::size_t> first_arrival;
    // Names a, b, a get ranks 0, 1, 0 and so the order 0, 2, 1. The map's keys are views into the
    // list, so the ranks must be complete before its strings are moved.
    std::vector<std::size_t> rank(out.list.size());
    for (std::size_t i = 0; i < out.list.size(); ++i)
        rank[i] = first_arrival.try_emplace(out.list[i].first, first_arrival.size()).first->second;
    std::vector<std::size_t> order(out.list.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stability keeps the values of one name in the order they arrived.
    std::stable_sort(order.begin(), order.end(),
                     [&rank](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
    HeaderLines grouped;
    grouped.reserve(out.list.size());
    for (std::size_t i : order)
        grouped.push_back(std::move(out.list[i]));
    out.list = std::move(grouped);
    return out;
}

// A UTF-8 character has at most four bytes, so a cut leaves at most three stray ones. With max 2,
// "aé" (three bytes) fails at 2 and passes at 1. over_limit forces this search even when the bytes
// fit.
std::size_t limited_length(std::string_view body, std::uint64_t max, bool over_limit) {
    if (max == 0 || (!over_limit && body.size() <= max)) return body.size();
    const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(max, body.size()));
    for (std::size_t back = 0; back < 4 && back <= limit; ++back) {
        const std::size_t k = limit - back;
        if (is_valid_utf8(body.substr(0, k))) return k;
        if (k == 0) break;
    }
    return limit;
}

BodyText body_text(std::string bytes) {
    if (is_valid_utf8(bytes)) return {std::move(bytes), std::nullopt};
    BodyText out;
    // Decoding must come before the move, which empties bytes.
    out.text = decode_utf8_lossy(bytes);
    out.raw = std::move(bytes);
    return out;
}

}  // namespace quorvel::engine::protocol::http
