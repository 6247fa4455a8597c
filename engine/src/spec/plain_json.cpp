#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json_only_chars.hpp"
#include "quorvel/engine/spec/description_loading.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/schema/yaml_scalars.hpp"

namespace quorvel::engine::spec {
namespace {

// Deeper texts are left to the YAML reader, which has its own depth budget.
constexpr std::size_t kMaxDepth = 100;
// The YAML reader finds a key's ":" only within this many bytes of the key's
// start, on the same line; further away it reads the text another way.
constexpr std::size_t kMaxKeySpan = 1000;

// A character the YAML reader reads differently from JSON inside a string,
// or refuses: those JSON alone takes, and the byte order mark.
bool yaml_reads_differently(char32_t c) {
    return is_json_only_char(c) || c == 0xFEFF;
}

// One pass over the text, building the value as it goes. Every `false`
// means "not for this reader": invalid JSON and JSON the YAML reader could
// read differently alike, both then read by the YAML reader.
class PlainJsonReader {
  public:
    explicit PlainJsonReader(std::string_view text) : text_(text), members_(kMaxDepth) {}

    std::optional<Json> read() {
        skip_space();
        if (at_ >= text_.size() || (text_[at_] != '{' && text_[at_] != '[')) return std::nullopt;
        Json root;
        if (!value(root, 0)) return std::nullopt;
        skip_space();
        if (at_ != text_.size()) return std::nullopt;
        return root;
    }

  private:
    // Spaces and line feeds only: tabs and carriage returns are left to the
    // YAML reader, whose rules for them differ by context.
    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n'))
            ++at_;
    }
    bool take(char c) {
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    bool value(Json& out, std::size_t depth) {
        if (at_ >= text_.size()) return false;
        switch (text_[at_]) {
            case '{':
                return depth < kMaxDepth && object(out, depth + 1);
            case '[':
                return depth < kMaxDepth && array(out, depth + 1);
            case '"': {
                std::string s;
                if (!string(s)) return false;
                out = std::move(s);
                return true;
            }
            default:
                return scalar(out);
        }
    }

    // The members are gathered in a list of this level's own and moved into
    // the object once counted: the object's members have constant keys, so
    // each time its list grew every key would be copied.
    bool object(Json& out, std::size_t depth) {
        ++at_;
        out = Json::object();
        std::vector<Member>& gathered = members_[depth - 1];
        gathered.clear();
        skip_space();
        if (take('}')) return true;
        for (;;) {
            skip_space();
            const std::size_t key_start = at_;
            std::string key;
            if (at_ >= text_.size() || text_[at_] != '"' || !string(key)) return false;
            // The YAML reader refuses a repeated key; its message is its own.
            for (const Member& member : gathered) {
                if (member.first == key) return false;
            }
            while (at_ < text_.size() && text_[at_] == ' ')
                ++at_;
            if (!take(':') || at_ - key_start > kMaxKeySpan) return false;
            skip_space();
            Member& member = gathered.emplace_back(std::move(key), Json());
            // Deeper objects gather in lists of their own.
            if (!value(member.second, depth)) return false;
            skip_space();
            if (take('}')) break;
            if (!take(',')) return false;
        }
        auto& members = out.get_ref<Json::object_t&>();
        members.reserve(gathered.size());
        for (Member& member : gathered)
            members.emplace_back(std::move(member.first), std::move(member.second));
        gathered.clear();
        return true;
    }

    bool array(Json& out, std::size_t depth) {
        ++at_;
        out = Json::array();
        auto& items = out.get_ref<Json::array_t&>();
        skip_space();
        if (take(']')) return true;
        for (;;) {
            skip_space();
            if (!value(items.emplace_back(), depth)) return false;
            skip_space();
            if (take(']')) return true;
            if (!take(',')) return false;
        }
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // A string's text, escapes decoded. A `\u` escape of a control
    // character or of half a surrogate pair is left to the YAML reader.
    bool string(std::string& out) {
        ++at_;
        for (;;) {
            const std::size_t run = at_;
            while (at_ < text_.size()) {
                const auto c = static_cast<unsigned char>(text_[at_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7F) break;
                ++at_;
            }
            out.append(text_.substr(run, at_ - run));
            if (at_ >= text_.size()) return false;
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x7F) {
                const text::DecodedChar decoded = text::decode_at(text_, at_);
                if (!decoded.valid || yaml_reads_differently(decoded.value)) return false;
                out.append(text_.substr(at_, decoded.length));
                at_ += decoded.length;
                continue;
            }
            if (!escape(out)) return false;
        }
    }

    bool escape(std::string& out) {
        if (++at_ >= text_.size()) return false;
        const char c = text_[at_++];
        // JSON's one-letter escapes, each beside the character it stands for.
        constexpr std::string_view kEscapes = "\"\\/bfnrt";
        constexpr std::string_view kCharacters = "\"\\/\b\f\n\r\t";
        if (const std::size_t found = kEscapes.find(c); found != std::string_view::npos) {
            out.push_back(kCharacters[found]);
            return true;
        }
        if (c != 'u') return false;
        if (at_ + 4 > text_.size()) return false;
        char32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_digit(text_[at_++]);
            if (digit < 0) return false;
            code = code * 16 + static_cast<char32_t>(digit);
        }
        if (code < 0x20 || (code >= 0xD800 && code <= 0xDFFF) || yaml_reads_differently(code))
            return false;
        text::append_utf8(out, code);
        return true;
    }

    // A number or true, false or null, typed as the YAML reader types the
    // same plain scalar, which for these is also how a JSON reader types
    // them. A number that does not fit (an integer beyond 64 bits, a
    // floating-point number beyond a double's range, which YAML takes for a
    // text) is left to the other readers, whose rules for it differ.
    bool scalar(Json& out) {
        const std::size_t start = at_;
        const bool is_literal = literal();
        if (!is_literal && !number()) return false;
        const schema::PlainScalar p = schema::classify_plain(text_.substr(start, at_ - start));
        using Kind = schema::PlainScalar::Kind;
        switch (p.kind) {
            case Kind::null:
                out = nullptr;
                return is_literal;
            case Kind::boolean:
                out = p.boolean;
                return is_literal;
            case Kind::integer:
                // "-0": an unsigned zero to YAML, a signed one to JSON.
                if (p.magnitude == 0 && text_[start] == '-') return false;
                if (p.fits_u64()) {
                    out = static_cast<std::uint64_t>(p.magnitude);
                    return true;
                }
                if (p.fits_i64()) {
                    out = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(p.magnitude));
                    return true;
                }
                return false;
            case Kind::floating:
                out = p.floating_value;
                return std::isfinite(p.floating_value);
            case Kind::leading_zero_digits:
            case Kind::text:
                return false;
        }
        return false;
    }

    bool literal() {
        for (const std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(at_).starts_with(word)) {
                at_ += word.size();
                return true;
            }
        }
        return false;
    }

    bool digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9')
            ++at_;
        return at_ > start;
    }

    // JSON's number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number() {
        take('-');
        if (take('0')) {
            if (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') return false;
        } else if (!digits()) {
            return false;
        }
        if (take('.') && !digits()) return false;
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return true;
    }

    using Member = std::pair<std::string, Json>;

    std::string_view text_;
    std::size_t at_ = 0;
    // One list per depth, made up front so that none moves while in use.
    std::vector<std::vector<Member>> members_;
};

}  // namespace

std::optional<Json> read_plain_json(std::string_view text) {
    return PlainJsonReader(text).read();
}

}  // namespace quorvel::engine::spec
