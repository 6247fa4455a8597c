#include "path/member_scan.hpp"

#include <array>
#include <cstdint>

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
// halves), the number grammar, nesting within kScanDepth.
class Scanner {
  public:
    // The text's terminating NUL, a byte no loop passes, ends the byte loops
    // without a bounds check of their own.
    Scanner(const std::string& text, std::string_view member)
        : at_(text.data()), end_(text.data() + text.size()), member_(member) {}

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
        while (kSpaceBytes[byte(*at)])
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
        while (digit(*at))
            ++at;
        at_ = at;
    }

    // A string at the current '"'; `escaped` tells whether it held escapes.
    bool string(bool& escaped) {
        escaped = false;
        ++at_;
        for (;;) {
            const char* at = at_;
            while (kPlainStringBytes[byte(*at)])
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
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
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
        bool escaped = false;
        switch (peek()) {
            case '{':
                return object(depth + 1);
            case '[':
                return array(depth + 1);
            case '"':
                return string(escaped);
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    bool array(int depth) {
        if (depth > kScanDepth) return false;
        ++at_;
        skip_space();
        if (more() && peek() == ']') return ++at_, true;
        for (;;) {
            skip_space();
            if (!value(depth)) return false;
            skip_space();
            if (!more()) return false;
            const char c = *at_++;
            if (c == ']') return true;
            if (c != ',') return false;
        }
    }

    bool object(int depth) {
        if (depth > kScanDepth) return false;
        if (depth == 1) top_is_object = true;
        ++at_;
        skip_space();
        if (more() && peek() == '}') return ++at_, true;
        for (;;) {
            skip_space();
            if (!more() || peek() != '"') return false;
            const char* key_at = at_ + 1;
            bool escaped = false;
            if (!string(escaped)) return false;
            const std::string_view key(key_at, static_cast<std::size_t>(at_ - 1 - key_at));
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
            if (c == '}') return true;
            if (c != ',') return false;
        }
    }

    const char* at_;
    const char* end_;
    std::string_view member_;
};

}  // namespace

std::optional<std::string> scan_member_text(const std::string& body, std::string_view path) {
    if (!path.starts_with("$.") || path.size() < 3 || !name_start(path[2])) return std::nullopt;
    const std::string_view member = path.substr(2);
    for (char c : member) {
        if (!name_char(c)) return std::nullopt;
    }
    if (body.size() >= UINT32_MAX) return std::nullopt;
    Scanner scan(body, member);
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

}  // namespace quorvel::engine::path
