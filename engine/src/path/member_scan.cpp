#include "path/member_scan.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include "quorvel/engine/text/json_tree.hpp"
#include "quorvel/schema/text/utf8.hpp"
#include "text/json_escape.hpp"

namespace quorvel::engine::path {
namespace {

// Shallower than the reader's own nesting limit, so that anything the scan
// accepts the reader accepts too.
constexpr int kScanDepth = 64;

bool name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool name_char(char c) {
    return name_start(c) || (c >= '0' && c <= '9');
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}
bool hex(char c) {
    return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Byte tables for the hot loops: one load per byte instead of a chain of
// comparisons.
constexpr auto kSpaceBytes = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\t', '\n', '\r'})
        table[c] = true;
    return table;
}();
// Bytes a string holds as they are: printable ASCII but the quote and the
// backslash.
constexpr auto kPlainStringBytes = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0x20; c < 0x7f; ++c)
        table[c] = c != '"' && c != '\\';
    return table;
}();

// A strict validator over a subset of JSON that the full reader surely
// accepts: strings of printable ASCII (escapes allowed, but not surrogate
// halves), the number grammar, nesting within kScanDepth. Given a builder,
// it also builds the tree the full reader would, and declines (fails) where
// it cannot be sure of a value: a number out of its kind's range.
class Scanner {
  public:
    Scanner(std::string_view text, std::string_view member, text::JsonTreeBuilder* builder)
        : at_(text.data()), end_(text.data() + text.size()), member_(member), builder_(builder) {}

    // Whether the whole text is one valid value; the top-level member's
    // findings are kept.
    bool run() {
        skip_space();
        if (!value(0)) return false;
        skip_space();
        return at_ == end_;
    }

    bool top_is_object = false;
    int found = 0;                 // times the member appears at the top level
    bool escaped_top_key = false;  // a top-level key with an escape: not compared
    std::string_view found_text;   // the found value's text, quotes included
    char found_kind = 0;           // its first character

  private:
    bool more() const { return at_ != end_; }
    char peek() const { return *at_; }
    static unsigned char byte(char c) { return static_cast<unsigned char>(c); }

    void skip_space() {
        // A local cursor: stores through the member would be redone at each
        // byte, as a char read may alias it.
        const char* at = at_;
        while (at != end_ && kSpaceBytes[byte(*at)])
            ++at;
        at_ = at;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() ||
            std::string_view(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    void skip_digits() {
        const char* at = at_;
        while (at != end_ && digit(*at))
            ++at;
        at_ = at;
    }

    // A string at the current '"'; `escaped` tells whether it held escapes.
    bool string(bool& escaped) {
        escaped = false;
        ++at_;
        for (;;) {
            const char* at = at_;
            while (at != end_ && kPlainStringBytes[byte(*at)])
                ++at;
            at_ = at;
            if (at_ == end_) return false;
            const char c = *at_++;
            if (c == '"') return true;
            if (c != '\\') return false;  // a control or a byte past ASCII
            escaped = true;
            if (at_ == end_) return false;
            const char e = *at_++;
            if (e == 'u') {
                if (end_ - at_ < 4) return false;
                std::uint32_t unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const char h = *at_++;
                    if (!hex(h)) return false;
                    unit = unit * 16 +
                           static_cast<std::uint32_t>(digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
                }
                if (unit >= 0xD800 && unit <= 0xDFFF) return false;
            } else if (!text::json_escaped_character(e)) {
                return false;
            }
        }
    }

    bool number() {
        if (more() && peek() == '-') ++at_;
        if (!more() || !digit(peek())) return false;
        if (peek() == '0') {
            ++at_;
        } else {
            skip_digits();
        }
        if (more() && peek() == '.') {
            ++at_;
            if (!more() || !digit(peek())) return false;
            skip_digits();
        }
        if (more() && (peek() == 'e' || peek() == 'E')) {
            ++at_;
            if (more() && (peek() == '+' || peek() == '-')) ++at_;
            if (!more() || !digit(peek())) return false;
            skip_digits();
        }
        return true;
    }

    bool value(int depth) {
        if (!more()) return false;
        const char* start = at_;
        bool escaped = false;
        switch (peek()) {
            case '{':
                return object(depth + 1);
            case '[':
                return array(depth + 1);
            case '"':
                if (!string(escaped)) return false;
                if (builder_) builder_->string(string_text(start, escaped));
                return true;
            case 't':
                if (!literal("true")) return false;
                if (builder_) builder_->boolean(true);
                return true;
            case 'f':
                if (!literal("false")) return false;
                if (builder_) builder_->boolean(false);
                return true;
            case 'n':
                if (!literal("null")) return false;
                if (builder_) builder_->null();
                return true;
            default:
                return number() &&
                       (!builder_ || build_number(std::string_view(
                                         start, static_cast<std::size_t>(at_ - start))));
        }
    }

    // The number as the full reader reads it: an integer token as a signed
    // (when negative) or unsigned integer, anything else as a double. Out
    // of range, the reader takes another road (a double, or an error), so
    // the scan declines.
    bool build_number(std::string_view token) {
        const char* first = token.data();
        const char* last = first + token.size();
        if (token.find_first_of(".eE") == std::string_view::npos) {
            if (token.front() == '-') {
                std::int64_t value = 0;
                const auto [end, error] = std::from_chars(first, last, value);
                if (error != std::errc() || end != last) return false;
                builder_->integer(value);
            } else {
                std::uint64_t value = 0;
                const auto [end, error] = std::from_chars(first, last, value);
                if (error != std::errc() || end != last) return false;
                builder_->unsigned_integer(value);
            }
            return true;
        }
        double value = 0;
        const auto [end, error] = std::from_chars(first, last, value);
        if (error != std::errc() || end != last) return false;
        builder_->real(value);
        return true;
    }

    // The text of the string that starts at `start` and ends before the
    // cursor, its escapes decoded (the scan has checked them: no surrogate
    // halves, so each code unit escape is one character of up to three bytes).
    std::string_view string_text(const char* start, bool escaped) {
        const std::string_view inner(start + 1, static_cast<std::size_t>(at_ - start - 2));
        if (!escaped) return inner;
        decoded_.clear();
        for (std::size_t i = 0; i < inner.size(); ++i) {
            if (inner[i] != '\\') {
                decoded_.push_back(inner[i]);
                continue;
            }
            const char e = inner[++i];
            if (e != 'u') {
                decoded_.push_back(*text::json_escaped_character(e));
                continue;
            }
            std::uint32_t unit = 0;
            std::from_chars(inner.data() + i + 1, inner.data() + i + 5, unit, 16);
            i += 4;
            schema::text::append_utf8(decoded_, static_cast<char32_t>(unit));
        }
        return decoded_;
    }

    bool array(int depth) {
        if (depth > kScanDepth) return false;
        if (builder_) builder_->start_container(text::JsonKind::array);
        ++at_;
        skip_space();
        if (more() && peek() == ']') return ++at_, end_container();
        for (;;) {
            skip_space();
            if (!value(depth)) return false;
            skip_space();
            if (!more()) return false;
            const char c = *at_++;
            if (c == ']') return end_container();
            if (c != ',') return false;
        }
    }

    bool end_container() {
        if (builder_) builder_->end_container();
        return true;
    }

    bool object(int depth) {
        if (depth > kScanDepth) return false;
        if (depth == 1) top_is_object = true;
        if (builder_) builder_->start_container(text::JsonKind::object);
        ++at_;
        skip_space();
        if (more() && peek() == '}') return ++at_, end_container();
        for (;;) {
            skip_space();
            if (!more() || peek() != '"') return false;
            const char* key_at = at_ + 1;
            bool escaped = false;
            if (!string(escaped)) return false;
            const std::string_view key(key_at, static_cast<std::size_t>(at_ - 1 - key_at));
            if (builder_) builder_->key(string_text(key_at - 1, escaped));
            skip_space();
            if (!more() || *at_++ != ':') return false;
            skip_space();
            const char* value_at = at_;
            if (!value(depth)) return false;
            if (depth == 1) {
                if (escaped) escaped_top_key = true;
                if (!escaped && key == member_) {
                    ++found;
                    found_text =
                        std::string_view(value_at, static_cast<std::size_t>(at_ - value_at));
                    found_kind = *value_at;
                }
            }
            skip_space();
            if (!more()) return false;
            const char c = *at_++;
            if (c == '}') return end_container();
            if (c != ',') return false;
        }
    }

    const char* at_;
    const char* end_;
    std::string_view member_;
    text::JsonTreeBuilder* builder_;
    std::string decoded_;  // the last escaped string, decoded
};

}  // namespace

std::optional<std::string> scan_member_text(std::string_view body, std::string_view path) {
    if (!path.starts_with("$.") || path.size() < 3 || !name_start(path[2])) return std::nullopt;
    const std::string_view member = path.substr(2);
    for (char c : member) {
        if (!name_char(c)) return std::nullopt;
    }
    if (body.size() >= UINT32_MAX) return std::nullopt;
    Scanner scan(body, member, nullptr);
    if (!scan.run() || !scan.top_is_object || scan.escaped_top_key || scan.found != 1) {
        return std::nullopt;
    }
    switch (scan.found_kind) {
        case 't':
        case 'f':
            return std::string(scan.found_text);
        case '"': {
            const std::string_view inner = scan.found_text.substr(1, scan.found_text.size() - 2);
            if (inner.find('\\') != std::string_view::npos) return std::nullopt;
            return std::string(inner);
        }
        default:
            return std::nullopt;
    }
}

std::optional<text::JsonTree> scan_json_tree(std::string_view body) {
    if (!text::JsonTreeBuilder::fits(body.size())) return std::nullopt;
    text::JsonTreeBuilder builder;
    Scanner scan(body, {}, &builder);
    if (!scan.run()) return std::nullopt;
    return builder.take();
}

}  // namespace quorvel::engine::path
