#include "placeholder/inline_utilities.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "dynamic/utility_values.hpp"
#include "quorvel/engine/placeholder/placeholder_syntax.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine {
namespace {

// Splits the inside of a utility placeholder at runs of white space.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    std::size_t word_start = std::string_view::npos;
    while (i < text.size()) {
        const text::DecodedChar c = text::decode_at(text, i);
        if (text::is_space(c.value)) {
            if (word_start != std::string_view::npos) {
                words.push_back(text.substr(word_start, i - word_start));
                word_start = std::string_view::npos;
            }
        } else if (word_start == std::string_view::npos) {
            word_start = i;
        }
        i += c.length;
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

enum class InlineName { uuid, randomInt, randomString, timestamp };

// Reads the utility name at the start of a placeholder's inside without
// scanning further than the longest known name, so that text full of
// unknown "{{$" openings costs linear time.
std::optional<InlineName> inline_name_at(std::string_view inside) {
    inside = text::trim_start(inside);
    constexpr std::size_t kLongest = 12;  // "randomString"
    std::size_t length = 0;
    while (length < inside.size() && length <= kLongest) {
        const text::DecodedChar c = text::decode_at(inside, length);
        if (text::is_space(c.value)) break;
        length += c.length;
    }
    const std::string_view name = inside.substr(0, length);
    if (name == "uuid") return InlineName::uuid;
    if (name == "randomInt") return InlineName::randomInt;
    if (name == "randomString") return InlineName::randomString;
    if (name == "timestamp") return InlineName::timestamp;
    return std::nullopt;
}

std::optional<std::string_view> word(const std::vector<std::string_view>& words, std::size_t i) {
    if (i < words.size()) return words[i];
    return std::nullopt;
}

}  // namespace

std::expected<std::string, EngineError> expand_inline(std::string_view text,
                                                      SubstitutionCeiling limit) {
    std::size_t open = text.find(kUtilityOpen);
    if (open == std::string_view::npos) return std::string(text);
    limit.bytes = std::max(limit.bytes, text.size());
    const std::size_t ceiling = limit.bytes;

    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;  // text before this index is already in `out`
    // The first "}}" found so far; it stays the answer for every later
    // opening that starts before it, which keeps the scan linear.
    std::size_t close = std::string_view::npos;
    bool close_known = false;
    while (open != std::string_view::npos) {
        const std::size_t inside_start = open + kUtilityOpen.size();
        if (!close_known || close == std::string_view::npos || close < inside_start) {
            close = text.find("}}", inside_start);
            close_known = true;
        }
        if (close == std::string_view::npos) break;  // no later opening can close either

        const std::string_view inside = text.substr(inside_start, close - inside_start);
        const auto name = inline_name_at(inside);
        if (!name) {
            open = text.find(kUtilityOpen, open + 1);
            continue;
        }
        const std::vector<std::string_view> words = split_words(inside);
        std::string value;
        switch (*name) {
            case InlineName::uuid:
                value = dynamic::uuid_v4();
                break;
            case InlineName::randomInt:
                value = dynamic::random_int_text(word(words, 1), word(words, 2));
                break;
            case InlineName::randomString: {
                // Refused before the value is made, so that many of them
                // cost no more than the ceiling.
                if (out.size() + (open - copied) + dynamic::random_string_length(word(words, 1)) >
                    ceiling)
                    return std::unexpected(substituted_text_too_long(limit));
                const std::string_view written = text.substr(open, close + 2 - open);
                auto generated =
                    dynamic::random_string_text(word(words, 1), fmt::format("`{}`", written));
                if (!generated) return std::unexpected(std::move(generated.error()));
                value = std::move(*generated);
                break;
            }
            case InlineName::timestamp:
                value = dynamic::timestamp_text(word(words, 1) ==
                                                std::optional<std::string_view>("iso"));
                break;
        }
        if (out.size() + (open - copied) + value.size() > ceiling)
            return std::unexpected(substituted_text_too_long(limit));
        out.append(text.substr(copied, open - copied));
        out.append(value);
        copied = close + 2;
        open = text.find(kUtilityOpen, copied);
    }
    if (out.size() + (text.size() - copied) > ceiling)
        return std::unexpected(substituted_text_too_long(limit));
    out.append(text.substr(copied));
    return out;
}

}  // namespace quorvel::engine
