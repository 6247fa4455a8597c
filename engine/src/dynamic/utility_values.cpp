#include "dynamic/utility_values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "dynamic/random_source.hpp"
#include "quorvel/engine/base/unix_clock.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/engine/text/unsigned_decimal.hpp"

namespace quorvel::engine::dynamic {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::int64_t kDefaultHigh = 2147483647;
constexpr std::uint64_t kDefaultLength = 16;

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
        if (magnitude > kMaxPositive + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > kMaxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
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

}  // namespace

std::string random_int_text(std::optional<std::string_view> min_text,
                            std::optional<std::string_view> max_text) {
    std::int64_t low = 0;
    std::int64_t high = kDefaultHigh;
    if (min_text) low = parse_signed(*min_text).value_or(0);
    if (max_text) high = parse_signed(*max_text).value_or(kDefaultHigh);
    if (low == high) return fmt::format("{}", low);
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
    const std::uint64_t length = random_string_length(length_text);
    if (length > kMaxRandomStringLength) {
        return std::unexpected(
            EngineError::body(fmt::format("{} asks for {} characters — the limit is {} (1 MiB)",
                                          shown_as, length, kMaxRandomStringLength)));
    }
    return random_alnum(length);
}

std::string random_alnum(std::uint64_t n) {
    std::string out;
    out.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i)
        out.push_back(kAlphabet[random_below(kAlphabet.size())]);
    return out;
}

std::string uuid_v4() {
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = random_u64();
        for (std::size_t j = 0; j < 8; ++j)
            bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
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
    const std::uint64_t z = days + 719468;
    const std::uint64_t era = z / 146097;
    const std::uint64_t doe = z - era * 146097;
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint64_t mp = (5 * doy + 2) / 153;
    const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, rest / 3600,
                       rest % 3600 / 60, rest % 60);
}

std::string timestamp_text(bool iso) {
    const std::uint64_t seconds = unix_seconds_now().value_or(0);
    return iso ? iso_timestamp(seconds) : fmt::format("{}", seconds);
}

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
            return timestamp_text(format != nullptr && *format == "iso");
        }
        case UtilityFn::sequence:
            return sequence_value(args, index);
        case UtilityFn::list:
            return list_value(find_arg(args, "values"), index);
    }
    return std::string();
}

}  // namespace quorvel::engine::dynamic
