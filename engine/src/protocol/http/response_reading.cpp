#include "quorvel/engine/protocol/http/response_reading.hpp"

#include <algorithm>
#include <cctype>

namespace quorvel::engine::protocol::http {
namespace {

// The length of the valid UTF-8 sequence at `i`, or 0 when it is invalid;
// `maximal` then gets the length of the maximal invalid subpart (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& maximal) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    maximal = 1;
    if (c < 0x80) return 1;
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c == 0xE0) {
        need = 2, lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        need = 2;
    } else if (c == 0xED) {
        need = 2, hi = 0x9F;
    } else if (c == 0xF0) {
        need = 3, lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        need = 3;
    } else if (c == 0xF4) {
        need = 3, hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        const unsigned char n = b(i + k);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (n < l || n > h) return 0;
        maximal = k + 1;
    }
    return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t maximal = 0;
        const std::size_t n = sequence_at(bytes, i, maximal);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t maximal = 0;
        const std::size_t n = sequence_at(bytes, i, maximal);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += maximal;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

CollectedHeaders collect_headers(const HeaderLines& received) {
    CollectedHeaders out;
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> values;
    for (const auto& [raw_name, raw_value] : received) {
        std::string name = raw_name;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const bool printable = std::all_of(raw_value.begin(), raw_value.end(), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return c == '\t' || (c >= 32 && c <= 126);
        });
        std::string value = printable ? raw_value : lossy_utf8(raw_value);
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
    out.text = lossy_utf8(bytes);
    out.raw = std::move(bytes);
    return out;
}

}  // namespace quorvel::engine::protocol::http
