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

CollectedHeaders collect_headers(const HeaderLines& received) {
    CollectedHeaders out;
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> values;
    for (const auto& [raw_name, raw_value] : received) {
        std::string name = text::to_lower_ascii(raw_name);
        const bool printable = std::all_of(raw_value.begin(), raw_value.end(), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return c == '\t' || (c >= 32 && c <= 126);
        });
        std::string value = printable ? raw_value : decode_utf8_lossy(raw_value);
        auto [it, fresh] = values.try_emplace(name);
        if (fresh) order.push_back(name);
        it->second.push_back(std::move(value));
    }
    for (const auto& name : order) {
        std::string joined;
        const auto& all = values[name];
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (i > 0) joined += ", ";
            joined += all[i];
            out.list.emplace_back(name, all[i]);
        }
        out.map.emplace(name, std::move(joined));
    }
    return out;
}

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
    out.text = decode_utf8_lossy(bytes);
    out.raw = std::move(bytes);
    return out;
}

}  // namespace quorvel::engine::protocol::http
