/*
 * Produces generated values along two paths that share the same helpers. eval_utility serves one
 * function with named arguments and an iteration index, while expand_inline scans a text and
 * replaces each utility placeholder it recognises, taking arguments by position. Arguments that
 * are missing or do not parse fall back to defaults, so errors come only from size limits. The
 * randomness comes from random_source, and nothing here keeps state between calls.
 */
#include "dynamic/utility_values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "dynamic/random_source.hpp"
#include "quorvel/engine/core/placeholder_syntax.hpp"
#include "quorvel/engine/core/unix_clock.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/engine/text/unsigned_decimal.hpp"

namespace quorvel::engine::dynamic {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::int64_t kDefaultHigh = 2147483647;
constexpr std::uint64_t kDefaultLength = 16;

// Empty text counts as no number, which is also how parse_signed refuses a lone sign.
bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Optional sign, then digits only; out of range does not parse.
std::optional<std::int64_t> parse_signed(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!all_digits(text)) return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t kMaxPositive = 9223372036854775807ULL;
    if (negative) {
        // The negative side reaches one further than the positive: -9223372036854775808 is
        // accepted, +9223372036854775808 is not. Negating in unsigned arithmetic avoids signed
        // overflow at that limit.
        if (magnitude > kMaxPositive + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > kMaxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::string random_int_text(std::optional<std::string_view> min_text,
                            std::optional<std::string_view> max_text) {
    std::int64_t low = 0;
    std::int64_t high = kDefaultHigh;
    if (min_text) low = parse_signed(*min_text).value_or(0);
    if (max_text) high = parse_signed(*max_text).value_or(kDefaultHigh);
    if (low == high) return fmt::format("{}", low);
    // The order can be reversed by the defaults as well as by the caller: a minimum of 3000000000
    // with no maximum draws between 2147483647 and 3000000000. random_between needs low <= high.
    if (low > high) std::swap(low, high);
    return fmt::format("{}", random_between(low, high));
}

std::uint64_t random_string_length(std::optional<std::string_view> length_text) {
    if (!length_text) return kDefaultLength;
    return text::parse_unsigned_decimal(*length_text, text::Overflow::refuse)
        .value_or(kDefaultLength);
}

std::expected<std::string, EngineError> random_string_text(
    std::optional<std::string_view> length_text, std::string_view shown_as) {
    // The length is checked before random_alnum reserves memory, as that function sets no bound of
    // its own.
    const std::uint64_t length = random_string_length(length_text);
    if (length > kMaxRandomStringLength) {
        return std::unexpected(
            EngineError::body(fmt::format("{} asks for {} characters — the limit is {} (1 MiB)",
                                          shown_as, length, kMaxRandomStringLength)));
    }
    return random_alnum(length);
}

const std::string* find_arg(const std::map<std::string, std::string>& args,
                            const std::string& name) {
    const auto it = args.find(name);
    return it == args.end() ? nullptr : &it->second;
}

std::optional<std::string_view> arg_view(const std::string* value) {
    if (value == nullptr) return std::nullopt;
    return std::string_view(*value);
}

// Picks the trimmed piece at `index`, wrapping round in both directions. With "a, b ,c", index 4
// gives 4 % 3 = 1, so "b", and index -1 gives -1 + 3 = 2, so "c". An empty string still yields one
// empty piece, so the modulo never divides by zero.
std::string list_value(const std::string* values, std::int64_t index) {
    if (values == nullptr) return {};
    std::vector<std::string_view> pieces;
    std::string_view rest = *values;
    for (;;) {
        const std::size_t comma = rest.find(',');
        pieces.push_back(text::trim(rest.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    const auto count = static_cast<std::int64_t>(pieces.size());
    std::int64_t position = index % count;
    if (position < 0) position += count;
    return std::string(pieces[static_cast<std::size_t>(position)]);
}

// The value is start + step * index: start 10, step 5 and index 3 give 25. A negative step counts
// down, since the unsigned product converts back to the right signed value.
std::string sequence_value(const std::map<std::string, std::string>& args, std::int64_t index) {
    std::int64_t start = 0;
    std::int64_t step = 1;
    if (const auto* s = find_arg(args, "start")) start = parse_signed(*s).value_or(0);
    if (const auto* s = find_arg(args, "step")) step = parse_signed(*s).value_or(1);
    // Two's-complement wrap-around, done in unsigned arithmetic to stay defined.
    const std::uint64_t value =
        static_cast<std::uint64_t>(start) +
        static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(index);
    return fmt::format("{}", static_cast<std::int64_t>(value));
}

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
        // Moves by the decoded length, so a space of several bytes is skipped whole and a word
        // never starts in the middle of a character.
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
    // Leading space is ignored here and in split_words alike, so the name is always word 0 and its
    // arguments start at word 1.
    inside = text::trim_start(inside);
    constexpr std::size_t kLongest = 12;  // "randomString"
    std::size_t length = 0;
    // The limit is inclusive so that one character past the longest name is read: "randomStringX"
    // then gives 13 bytes and fails to match, instead of being cut to a known name.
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

// A missing word becomes an empty optional, which the value functions read as "use the default".
std::optional<std::string_view> word(const std::vector<std::string_view>& words, std::size_t i) {
    if (i < words.size()) return words[i];
    return std::nullopt;
}

}  // namespace

std::string random_alnum(std::uint64_t n) {
    std::string out;
    out.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i)
        out.push_back(kAlphabet[random_below(kAlphabet.size())]);
    return out;
}

std::string uuid_v4() {
    std::array<unsigned char, 16> bytes{};
    // Two 64-bit draws fill the 16 bytes, lowest byte first.
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = random_u64();
        for (std::size_t j = 0; j < 8; ++j)
            bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    // The high four bits of byte 6 become the version, 4, and the top two bits of byte 8 become
    // the variant, binary 10. For example 0xAB becomes 0x4B in byte 6, and 0xFF becomes 0xBF in
    // byte 8.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        fmt::format_to(std::back_inserter(out), "{:02x}", bytes[i]);
    }
    return out;
}

std::string iso_timestamp(std::uint64_t seconds) {
    // Days to civil date in the proleptic Gregorian calendar (era-based).
    const std::uint64_t days = seconds / 86400;
    const std::uint64_t rest = seconds % 86400;
    // Shifts the count to start at 0000-03-01. With years beginning in March the leap day comes
    // last, so the month lengths follow one formula. Eras are 400 years, or 146097 days.
    const std::uint64_t z = days + 719468;
    const std::uint64_t era = z / 146097;
    const std::uint64_t doe = z - era * 146097;
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint64_t mp = (5 * doy + 2) / 153;
    const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
    // Turns the March-based month back and moves January and February into the next year. For
    // 951782400 seconds, days is 11016, era 4, yoe 399, doy 365 and mp 11, which gives 2000-02-29.
    const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, rest / 3600,
                       rest % 3600 / 60, rest % 60);
}

std::string timestamp_text(bool iso) {
    // If the clock gives no value, the result is the epoch itself: "0" or 1970-01-01T00:00:00Z.
    const std::uint64_t seconds = unix_seconds_now().value_or(0);
    return iso ? iso_timestamp(seconds) : fmt::format("{}", seconds);
}

// Only sequence and list use the index, so the other functions may return something different on
// every call for the same arguments.
std::expected<std::string, EngineError> eval_utility(UtilityFn fn,
                                                     const std::map<std::string, std::string>& args,
                                                     std::int64_t index) {
    switch (fn) {
        case UtilityFn::uuid:
            return uuid_v4();
        case UtilityFn::randomInt:
            return random_int_text(arg_view(find_arg(args, "min")),
                                   arg_view(find_arg(args, "max")));
        case UtilityFn::randomString:
            return random_string_text(arg_view(find_arg(args, "length")),
                                      "the randomString generator");
        case UtilityFn::timestamp: {
            const auto* format = find_arg(args, "format");
            // The match is exact; any other format, "ISO" included, gives plain seconds.
            return timestamp_text(format != nullptr && *format == "iso");
        }
        case UtilityFn::sequence:
            return sequence_value(args, index);
        case UtilityFn::list:
            return list_value(find_arg(args, "values"), index);
    }
    return std::string();
}

// Copies the text to `out` piece by piece, replacing known placeholders and leaving everything
// else as written. Generated values are not scanned again.
std::expected<std::string, EngineError> expand_inline(std::string_view text,
                                                      SubstitutionCeiling limit) {
    std::size_t open = text.find(kUtilityOpen);
    if (open == std::string_view::npos) return std::string(text);
    // A text already longer than the limit raises the ceiling to its own length, so it is refused
    // only if expansion makes it longer than that. Errors are built from the raised limit.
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
        // Searches again only when the known "}}" lies before this opening's inside.
        if (!close_known || close == std::string_view::npos || close < inside_start) {
            close = text.find("}}", inside_start);
            close_known = true;
        }
        if (close == std::string_view::npos) break;  // no later opening can close either

        const std::string_view inside = text.substr(inside_start, close - inside_start);
        const auto name = inline_name_at(inside);
        // An unknown name is not an error. `copied` stays put, so the text goes out unchanged with
        // the next piece, and the scan resumes one byte on to find an opening nested inside.
        if (!name) {
            open = text.find(kUtilityOpen, open + 1);
            continue;
        }
        const std::vector<std::string_view> words = split_words(inside);
        std::string value;
        switch (*name) {
            case InlineName::uuid:
                value = uuid_v4();
                break;
            case InlineName::randomInt:
                value = random_int_text(word(words, 1), word(words, 2));
                break;
            case InlineName::randomString: {
                // Refused before the value is made, so that many of them
                // cost no more than the ceiling.
                if (out.size() + (open - copied) + random_string_length(word(words, 1)) > ceiling)
                    return std::unexpected(substituted_text_too_long(limit));
                // The placeholder as written, braces included, so that the error can quote it.
                const std::string_view written = text.substr(open, close + 2 - open);
                auto generated = random_string_text(word(words, 1), fmt::format("`{}`", written));
                if (!generated) return std::unexpected(std::move(generated.error()));
                value = std::move(*generated);
                break;
            }
            case InlineName::timestamp:
                value = timestamp_text(word(words, 1) == std::optional<std::string_view>("iso"));
                break;
        }
        // Counts the output so far, the literal text not yet copied and the new value, before any
        // of it is appended.
        if (out.size() + (open - copied) + value.size() > ceiling)
            return std::unexpected(substituted_text_too_long(limit));
        out.append(text.substr(copied, open - copied));
        out.append(value);
        // In "n={{$randomInt 1 6}}!" open is 2 and close is 18: "n=" and the number are appended,
        // copied becomes 20, and the final append adds "!".
        copied = close + 2;
        open = text.find(kUtilityOpen, copied);
    }
    // The tail needs its own check, since the one in the loop does not count text after the last
    // placeholder.
    if (out.size() + (text.size() - copied) > ceiling)
        return std::unexpected(substituted_text_too_long(limit));
    out.append(text.substr(copied));
    return out;
}

}  // namespace quorvel::engine::dynamic
