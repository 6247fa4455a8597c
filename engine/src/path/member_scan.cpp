#include "path/member_scan.hpp"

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

// A strict validator over a subset of JSON that the full reader surely
// accepts: strings of printable ASCII (escapes allowed, but not surrogate
// halves), the number grammar, nesting within kScanDepth.
class Scanner {
  public:
    Scanner(std::string_view text, std::string_view member) : text_(text), member_(member) {}

    // Whether the whole text is one valid value; the top-level member's
    // findings are kept.
    bool run() {
        skip_space();
        if (!value(0)) return false;
        skip_space();
        return at_ == text_.size();
    }

    bool top_is_object = false;
    int found = 0;                 // times the member appears at the top level
    bool escaped_top_key = false;  // a top-level key with an escape: not compared
    std::string_view found_text;   // the found value's text, quotes included
    char found_kind = 0;           // its first character

  private:
    bool more() const { return at_ < text_.size(); }
    char peek() const { return text_[at_]; }

    void skip_space() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++at_;
    }

    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // A string at the current '"'; `escaped` tells whether it held escapes.
    bool string(bool& escaped) {
        escaped = false;
        ++at_;
        while (more()) {
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"') return true;
            if (c < 0x20 || c >= 0x7f) return false;
            if (c != '\\') continue;
            escaped = true;
            if (!more()) return false;
            const char e = text_[at_++];
            if (e == 'u') {
                if (at_ + 4 > text_.size()) return false;
                std::uint32_t unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const char h = text_[at_++];
                    if (!hex(h)) return false;
                    unit = unit * 16 +
                           static_cast<std::uint32_t>(digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
                }
                if (unit >= 0xD800 && unit <= 0xDFFF) return false;
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }

    bool number() {
        if (more() && peek() == '-') ++at_;
        if (!more() || !digit(peek())) return false;
        if (peek() == '0') {
            ++at_;
        } else {
            while (more() && digit(peek()))
                ++at_;
        }
        if (more() && peek() == '.') {
            ++at_;
            if (!more() || !digit(peek())) return false;
            while (more() && digit(peek()))
                ++at_;
        }
        if (more() && (peek() == 'e' || peek() == 'E')) {
            ++at_;
            if (more() && (peek() == '+' || peek() == '-')) ++at_;
            if (!more() || !digit(peek())) return false;
            while (more() && digit(peek()))
                ++at_;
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
            const char c = text_[at_++];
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
            const std::size_t key_at = at_ + 1;
            bool escaped = false;
            if (!string(escaped)) return false;
            const std::string_view key = text_.substr(key_at, at_ - 1 - key_at);
            skip_space();
            if (!more() || text_[at_++] != ':') return false;
            skip_space();
            const std::size_t value_at = at_;
            if (!value(depth)) return false;
            if (depth == 1) {
                if (escaped) escaped_top_key = true;
                if (!escaped && key == member_) {
                    ++found;
                    found_text = text_.substr(value_at, at_ - value_at);
                    found_kind = text_[value_at];
                }
            }
            skip_space();
            if (!more()) return false;
            const char c = text_[at_++];
            if (c == '}') return true;
            if (c != ',') return false;
        }
    }

    std::string_view text_;
    std::string_view member_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string> scan_member_text(std::string_view body, std::string_view path) {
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
