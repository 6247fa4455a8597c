// A hand-written reader for the YAML workspace files are made of. libyaml's
// scanner spends most of a large chain's load time on bookkeeping this
// subset never needs, so the common case is read here in one pass and
// anything unusual is declined, to be read by libyaml as before. Declining
// is always safe; reading a text differently from libyaml never is, so
// every doubtful construct declines rather than guesses.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quorvel/schema/text/utf8.hpp"
#include "yaml/yaml_readers.hpp"

namespace quorvel::schema::detail {
namespace {

using Type = YamlEvent::Type;

// Whether every character is one libyaml reads without a question:
// printable ASCII, line feeds, carriage returns, tabs, and well-formed UTF-8
// short of the characters YAML gives a meaning (NEL, the line and paragraph
// separators, the byte order mark). `ascii` tells whether no byte is above
// 0x7F, so that byte offsets are character offsets.
bool reads_without_question(std::string_view text, bool& ascii) {
    ascii = true;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    for (std::size_t i = 0; i < n;) {
        // Eight bytes at once while none is above 0x7E or below a space
        // (which includes every line break); any other word is gone through
        // byte by byte.
        if (n - i >= 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, p + i, 8);
            const std::uint64_t del = w ^ (0x7F * kOnes);
            if (((((w - 0x20 * kOnes) & ~w) | ((del - kOnes) & ~del) | w) & kHighs) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7F) return false;
            ++i;
            continue;
        }
        ascii = false;
        const schema::text::DecodedChar d = schema::text::decode_at(text, i);
        const char32_t cp = d.value;
        if (!d.valid || cp < 0xA0 || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE ||
            cp == 0xFFFF) {
            return false;
        }
        i += d.length;
    }
    return true;
}

// What ends a run of ordinary characters in each kind of scalar, or needs a
// closer look there.
enum : std::uint8_t { kStopsBlockPlain = 1, kStopsFlowPlain = 2, kStopsQuoted = 4 };
constexpr std::array<std::uint8_t, 256> kStops = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned char c : {' ', '\n', '\r', '\t', ':'})
        t[c] |= kStopsBlockPlain | kStopsFlowPlain;
    for (unsigned char c : {',', '[', ']', '{', '}'})
        t[c] |= kStopsFlowPlain;
    for (unsigned char c : {'\'', '"', '\\', '\n', '\r'})
        t[c] |= kStopsQuoted;
    return t;
}();

bool is_flow_indicator(char c) {
    return c == ',' || c == '[' || c == ']' || c == '{' || c == '}';
}

// The escapes libyaml knows, decoded the way it decodes them; false for any
// other, whose error libyaml reports.
bool decode_double_quoted(std::string_view raw, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        if (++i >= raw.size()) return false;
        std::size_t digits = 0;
        switch (raw[i]) {
            case '0':
                out += '\0';
                break;
            case 'a':
                out += '\x07';
                break;
            case 'b':
                out += '\x08';
                break;
            case 't':
                out += '\x09';
                break;
            case 'n':
                out += '\x0A';
                break;
            case 'v':
                out += '\x0B';
                break;
            case 'f':
                out += '\x0C';
                break;
            case 'r':
                out += '\x0D';
                break;
            case 'e':
                out += '\x1B';
                break;
            case ' ':
                out += ' ';
                break;
            case '"':
                out += '"';
                break;
            case '/':
                out += '/';
                break;
            case '\\':
                out += '\\';
                break;
            case 'N':
                out += "\xC2\x85";
                break;
            case '_':
                out += "\xC2\xA0";
                break;
            case 'L':
                out += "\xE2\x80\xA8";
                break;
            case 'P':
                out += "\xE2\x80\xA9";
                break;
            case 'x':
                digits = 2;
                break;
            case 'u':
                digits = 4;
                break;
            case 'U':
                digits = 8;
                break;
            default:
                return false;
        }
        if (digits == 0) continue;
        if (raw.size() - i - 1 < digits) return false;
        std::uint32_t cp = 0;
        for (std::size_t k = 1; k <= digits; ++k) {
            const char h = raw[i + k];
            std::uint32_t v = 0;
            if (h >= '0' && h <= '9') {
                v = static_cast<std::uint32_t>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                v = static_cast<std::uint32_t>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                v = static_cast<std::uint32_t>(h - 'A' + 10);
            } else {
                return false;
            }
            cp = (cp << 4) | v;
        }
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        schema::text::append_utf8(out, cp);
        i += digits;
    }
    return true;
}

struct Scalar {
    TextMark mark;
    ScalarStyle style = ScalarStyle::plain;
    bool decoded = false;  // the text is in the reader's decoding buffer, not the source
    std::string_view text;
    std::size_t start = 0;  // byte offset of the first character
};

// Every member function returns false to decline; the reader is then
// dropped, whatever it had built.
class SimpleReader {
  public:
    SimpleReader(std::string_view text, bool ascii, TextLifetime lifetime)
        : s_(text.data()),
          n_(text.size()),
          ascii_(ascii),
          borrow_(lifetime == TextLifetime::borrowed) {}

    std::optional<YamlDocument> read() {
        doc_.events.reserve(n_ / 8 + 4);
        if (!document()) return std::nullopt;
        return std::move(doc_);
    }

  private:
    // libyaml forgets a possible key whose ':' is this many characters on.
    static constexpr std::size_t kLongestKey = 1000;

    const char* s_;
    std::size_t n_;
    bool ascii_;
    bool borrow_;
    std::size_t pos_ = 0;
    std::uint32_t line_ = 0;
    std::size_t line_start_ = 0;
    std::uint32_t line_start_index_ = 0;
    std::size_t counted_to_ = 0;    // continuation bytes are counted up to here
    std::size_t continuation_ = 0;  // continuation bytes before counted_to_
    YamlDocument doc_;
    std::vector<std::size_t> open_;  // indexes of unclosed start events
    std::string decoded_;

    // The text has no NUL (checked first), so NUL stands for its end.
    char at(std::size_t p) const { return p < n_ ? s_[p] : '\0'; }
    bool blank_or_end(std::size_t p) const {
        const char c = at(p);
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0';
    }
    // Block indentation is made of spaces and "- ", so a byte column is a
    // character column wherever one is compared.
    std::size_t column() const { return pos_ - line_start_; }

    // libyaml counts characters, not bytes. Marks are taken in text order,
    // so the count only ever moves forward.
    std::uint32_t char_index(std::size_t p) {
        if (ascii_) return static_cast<std::uint32_t>(p);
        for (; counted_to_ < p; ++counted_to_) {
            if ((static_cast<unsigned char>(s_[counted_to_]) & 0xC0) == 0x80) ++continuation_;
        }
        return static_cast<std::uint32_t>(p - continuation_);
    }
    TextMark mark_here() {
        const std::uint32_t index = char_index(pos_);
        return TextMark{index, line_, index - line_start_index_};
    }
    // Where a collection indented `indent` is closed. At the end of the
    // text libyaml first closes what is indented deeper than the end's own
    // column, at the end itself, then ends the last line and closes the
    // rest at the start of the line after it.
    TextMark end_mark(std::size_t indent) {
        const TextMark here = mark_here();
        if (pos_ < n_ || here.column < indent) return here;
        return TextMark{here.index, pos_ == line_start_ ? line_ : line_ + 1, 0};
    }

    void skip_ordinary(std::uint8_t stops) {
        // In locals: a member would be stored back for every character.
        const char* const s = s_;
        std::size_t p = pos_;
        while (p < n_ && (kStops[static_cast<unsigned char>(s[p])] & stops) == 0)
            ++p;
        pos_ = p;
    }

    bool at_document_marker() const {
        return n_ - pos_ >= 3 &&
               (std::memcmp(s_ + pos_, "---", 3) == 0 || std::memcmp(s_ + pos_, "...", 3) == 0) &&
               blank_or_end(pos_ + 3);
    }

    bool skip_spaces() {
        while (at(pos_) == ' ')
            ++pos_;
        return at(pos_) != '\t';
    }

    // Past spaces, comments and line breaks to the next token. A tab, a
    // lone carriage return, a comment glued to a token or a document marker
    // is left to libyaml.
    bool skip_to_token() {
        // Most tokens follow on their line after at most one space: nothing
        // there can be a comment, a line break or a document marker.
        if (pos_ < n_ && s_[pos_] == ' ') ++pos_;
        if (pos_ < n_ && pos_ != line_start_ && static_cast<unsigned char>(s_[pos_]) > ' ' &&
            s_[pos_] != '#') {
            return true;
        }
        for (;;) {
            const char c = at(pos_);
            if (c == ' ') {
                ++pos_;
            } else if (c == '\n' || c == '\r') {
                if (c == '\r' && at(pos_ + 1) != '\n') return false;
                pos_ += c == '\r' ? 2 : 1;
                ++line_;
                line_start_ = pos_;
                line_start_index_ = char_index(pos_);
            } else if (c == '#') {
                if (pos_ != line_start_ && s_[pos_ - 1] != ' ') return false;
                while (pos_ < n_ && s_[pos_] != '\n' && s_[pos_] != '\r')
                    ++pos_;
            } else if (c == '\t') {
                return false;
            } else {
                break;
            }
        }
        return !(pos_ < n_ && pos_ == line_start_ && at_document_marker());
    }

    // After a node written on its line: only a comment may follow.
    bool end_of_line() {
        if (!skip_spaces()) return false;
        const char c = at(pos_);
        if (c == '#' && s_[pos_ - 1] != ' ') return false;
        if (c != '\0' && c != '\n' && c != '\r' && c != '#') return false;
        return skip_to_token();
    }

    bool document() {
        if (n_ > kMaxDocumentBytes) return false;
        // Comments may come before the document's "---"; nothing may follow
        // it on its line.
        if (!skip_to_token() && !(pos_ == line_start_ && at_document_marker())) return false;
        if (pos_ == line_start_ && at_document_marker()) {
            if (s_[pos_] != '-') return false;
            pos_ += 3;
            if (!end_of_line()) return false;
        }
        if (pos_ >= n_) return false;  // no node at all: rare enough for libyaml
        if (!block_node(-1, false)) return false;
        return pos_ >= n_;
    }

    bool open_collection(Type type, TextMark mark) {
        // Past the depth budget libyaml's path records its error.
        if (open_.size() + 1 > kDepthBudget + 1) return false;
        YamlEvent e;
        e.type = type;
        e.mark = mark;
        open_.push_back(doc_.events.size());
        push_event(doc_.events, e, pos_, n_);
        return true;
    }
    void close_collection(Type type, TextMark mark) {
        doc_.events[open_.back()].set_target(doc_.events.size());
        open_.pop_back();
        YamlEvent e;
        e.type = type;
        e.mark = mark;
        push_event(doc_.events, e, pos_, n_);
    }
    void emit(const Scalar& sc) {
        YamlEvent e;
        e.type = Type::scalar;
        e.style = sc.style;
        e.mark = sc.mark;
        const char* at = sc.text.empty()          ? nullptr
                         : borrow_ && !sc.decoded ? sc.text.data()
                                                  : doc_.arena.store_pair({}, sc.text);
        e.set_texts(at, 0, sc.text.size());
        push_event(doc_.events, e, pos_, n_);
    }
    void emit_empty(TextMark mark) {
        Scalar sc;
        sc.mark = mark;
        emit(sc);
    }

    bool plain_may_start() const {
        const char c = at(pos_);
        switch (c) {
            case '-': {
                const char next = at(pos_ + 1);
                return !blank_or_end(pos_ + 1) && !is_flow_indicator(next);
            }
            case '?':
            case ':':
            case ',':
            case '[':
            case ']':
            case '{':
            case '}':
            case '#':
            case '&':
            case '*':
            case '!':
            case '|':
            case '>':
            case '\'':
            case '"':
            case '%':
            case '@':
            case '`':
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case '\0':
                return false;
            default:
                return true;
        }
    }

    // One line's plain scalar: it ends at ": ", at " #", at the line's end,
    // and in flow context at an indicator. A following line that would
    // continue it is refused by the callers' indentation checks.
    bool plain(Scalar& out, bool flow) {
        const std::size_t start = pos_;
        std::size_t end = pos_;
        for (;;) {
            for (;;) {
                skip_ordinary(flow ? kStopsFlowPlain : kStopsBlockPlain);
                const char c = at(pos_);
                if (c == ':') {
                    if (blank_or_end(pos_ + 1)) break;
                    // libyaml refuses "x:" before a flow indicator or '?' here.
                    if (flow && (is_flow_indicator(at(pos_ + 1)) || at(pos_ + 1) == '?'))
                        return false;
                    ++pos_;
                    continue;
                }
                if (c == '\t') return false;
                break;  // a space, a line's end, the end, or a flow indicator
            }
            end = pos_;
            std::size_t next = pos_;
            while (at(next) == ' ')
                ++next;
            if (next == pos_) break;
            const char c = at(next);
            if (c == '\t') return false;
            if (c == '#' || c == '\n' || c == '\r' || c == '\0') break;
            if (c == ':' && blank_or_end(next + 1)) break;
            if (flow && is_flow_indicator(c)) break;
            pos_ = next;
        }
        pos_ = end;
        out.text = std::string_view(s_ + start, end - start);
        return true;
    }

    // Out of line, like double_quoted: most scalars are plain, and the
    // plain road stays light enough to be inlined.
    [[gnu::noinline]] bool single_quoted(Scalar& out) {
        const std::size_t start = ++pos_;
        bool doubled = false;
        for (;;) {
            skip_ordinary(kStopsQuoted);
            const char c = at(pos_);
            if (c == '\0' || c == '\n' || c == '\r') return false;
            if (c == '\'') {
                if (at(pos_ + 1) != '\'') break;
                doubled = true;
                ++pos_;
            }
            ++pos_;
        }
        const std::string_view raw(s_ + start, pos_ - start);
        ++pos_;
        if (!doubled) {
            out.text = raw;
            return true;
        }
        decoded_.clear();
        for (std::size_t i = 0; i < raw.size(); ++i) {
            decoded_ += raw[i];
            if (raw[i] == '\'') ++i;
        }
        out.text = decoded_;
        out.decoded = true;
        return true;
    }

    [[gnu::noinline]] bool double_quoted(Scalar& out) {
        const std::size_t start = ++pos_;
        bool escaped = false;
        for (;;) {
            skip_ordinary(kStopsQuoted);
            const char c = at(pos_);
            if (c == '\0' || c == '\n' || c == '\r') return false;
            if (c == '"') break;
            if (c == '\\') {
                // An escaped line break folds lines: libyaml's to read.
                const char next = at(pos_ + 1);
                if (next == '\0' || next == '\n' || next == '\r') return false;
                escaped = true;
                ++pos_;
            }
            ++pos_;
        }
        const std::string_view raw(s_ + start, pos_ - start);
        ++pos_;
        if (!escaped) {
            out.text = raw;
            return true;
        }
        if (!decode_double_quoted(raw, decoded_)) return false;
        out.text = decoded_;
        out.decoded = true;
        return true;
    }

    bool scalar(Scalar& out, bool flow) {
        out.decoded = false;
        out.mark = mark_here();
        out.start = pos_;
        const char c = at(pos_);
        if (c == '\'') {
            out.style = ScalarStyle::single_quoted;
            return single_quoted(out);
        }
        if (c == '"') {
            out.style = ScalarStyle::double_quoted;
            return double_quoted(out);
        }
        if (!plain_may_start()) return false;
        out.style = ScalarStyle::plain;
        return plain(out, flow);
    }

    // A key's ':' follows it on its line, close enough for libyaml to see
    // the key; on success the reader stands on the ':'.
    bool at_key_colon(const Scalar& key, bool& found) {
        found = false;
        const std::size_t after = pos_;
        if (!skip_spaces()) return false;
        if (at(pos_) == ':' && blank_or_end(pos_ + 1)) {
            found = true;
            return pos_ - key.start <= kLongestKey;
        }
        pos_ = after;
        return true;
    }

    // A node in block context at the current token; its parent collection
    // is indented `parent`. `inline_value` is a mapping value on its key's
    // line, where no block collection may start.
    bool block_node(long parent, bool inline_value) {
        const auto col = static_cast<long>(column());
        if (col <= parent && !inline_value) return false;
        const char c = at(pos_);
        if (c == '-' && blank_or_end(pos_ + 1)) {
            return !inline_value && block_sequence(static_cast<std::size_t>(col), false);
        }
        if (c == '[' || c == '{') return flow_collection() && end_of_line();
        Scalar sc;
        if (!scalar(sc, false)) return false;
        bool key = false;
        if (!at_key_colon(sc, key)) return false;
        if (key) return !inline_value && block_mapping(static_cast<std::size_t>(col), sc);
        emit(sc);
        return end_of_line();
    }

    bool block_mapping(std::size_t indent, const Scalar& first) {
        if (!open_collection(Type::mapping_start, first.mark)) return false;
        Scalar key = first;
        for (;;) {
            emit(key);
            ++pos_;  // the ':'
            if (!block_value(indent, mark_here())) return false;
            if (pos_ >= n_ || column() < indent) break;
            if (column() > indent) return false;
            if (!scalar(key, false)) return false;
            bool found = false;
            if (!at_key_colon(key, found) || !found) return false;
        }
        close_collection(Type::mapping_end, end_mark(indent));
        return true;
    }

    // What follows a block mapping's ':': a node on the same line, a node on
    // a later, deeper line, a sequence at the key's own indentation, or
    // nothing (an empty scalar where the ':' ends).
    bool block_value(std::size_t indent, TextMark after_colon) {
        if (!skip_spaces()) return false;
        const char c = at(pos_);
        if (c != '\0' && c != '\n' && c != '\r' && c != '#') {
            return block_node(static_cast<long>(indent), true);
        }
        if (!skip_to_token()) return false;
        if (pos_ < n_ && column() > indent) return block_node(static_cast<long>(indent), false);
        if (pos_ < n_ && column() == indent && at(pos_) == '-' && blank_or_end(pos_ + 1)) {
            return block_sequence(indent, true);
        }
        emit_empty(after_colon);
        return true;
    }

    // `indentless`: a mapping's value written at its keys' indentation,
    // which ends at the mapping's next key.
    bool block_sequence(std::size_t indent, bool indentless) {
        if (!open_collection(Type::sequence_start, mark_here())) return false;
        for (;;) {
            ++pos_;  // the '-'
            const TextMark after_dash = mark_here();
            if (!skip_spaces()) return false;
            const char c = at(pos_);
            if (c != '\0' && c != '\n' && c != '\r' && c != '#') {
                if (!block_node(static_cast<long>(indent), false)) return false;
            } else {
                if (!skip_to_token()) return false;
                if (pos_ < n_ && column() > indent) {
                    if (!block_node(static_cast<long>(indent), false)) return false;
                } else {
                    emit_empty(after_dash);
                }
            }
            if (pos_ >= n_ || column() < indent) break;
            if (column() > indent) return false;
            if (at(pos_) == '-' && blank_or_end(pos_ + 1)) continue;
            if (indentless) break;
            return false;
        }
        close_collection(Type::sequence_end, end_mark(indent));
        return true;
    }

    bool flow_collection() {
        const bool mapping = at(pos_) == '{';
        const char close = mapping ? '}' : ']';
        if (!open_collection(mapping ? Type::mapping_start : Type::sequence_start, mark_here())) {
            return false;
        }
        ++pos_;
        if (!skip_to_token()) return false;
        if (at(pos_) != close) {
            for (;;) {
                if (!(mapping ? flow_pair() : flow_entry())) return false;
                if (at(pos_) == close) break;
                if (at(pos_) != ',') return false;
                ++pos_;
                // A trailing comma is left to libyaml.
                if (!skip_to_token() || at(pos_) == close) return false;
            }
        }
        close_collection(mapping ? Type::mapping_end : Type::sequence_end, mark_here());
        ++pos_;
        return true;
    }

    // A node inside a flow collection; the reader ends on the next token.
    bool flow_node() {
        const char c = at(pos_);
        if (c == '[' || c == '{') {
            if (!flow_collection()) return false;
        } else {
            Scalar sc;
            if (!scalar(sc, true)) return false;
            emit(sc);
        }
        return skip_to_token();
    }

    // A sequence entry; "[a: b]" pairs are libyaml's to read.
    bool flow_entry() { return flow_node() && at(pos_) != ':'; }

    // "key: value" with a scalar key on the ':''s line; the value may be
    // empty.
    bool flow_pair() {
        Scalar key;
        if (!scalar(key, true)) return false;
        bool found = false;
        if (!at_key_colon(key, found) || !found) return false;
        emit(key);
        ++pos_;
        if (!skip_to_token()) return false;
        if (at(pos_) == ',' || at(pos_) == '}') {
            emit_empty(mark_here());
            return true;
        }
        return flow_node();
    }
};

}  // namespace

std::optional<YamlDocument> read_simple_yaml(std::string_view text, TextLifetime lifetime) {
    bool ascii = true;
    if (!reads_without_question(text, ascii)) return std::nullopt;
    return SimpleReader(text, ascii, lifetime).read();
}

}  // namespace quorvel::schema::detail
