#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "json_only_chars.hpp"
#include "quorvel/engine/spec/description_loading.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/schema/yaml/yaml_scalars.hpp"
#include "text/json_escape.hpp"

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

// The keys of one object being read, for refusing a repeated one: compared
// with each other while the object is small (most are), through a hash set
// once it grows, so that an object of many members (a description's `paths`
// or its schemas) costs time in proportion to them. The views stay valid for
// the whole read: they are of the text or of the reader's kept keys.
class ObjectKeys {
  public:
    // Whether the key is new to the object; it is then one of its keys.
    bool add(std::string_view key) {
        if (!large_) {
            if (std::ranges::find(small_, key) != small_.end()) return false;
            if (small_.size() < kCompared) {
                small_.push_back(key);
                return true;
            }
            large_.emplace(small_.begin(), small_.end());
        }
        return large_->insert(key).second;
    }

    // Let go of the keys; a set is dropped, not emptied, so that the next
    // object at this depth does not pay for clearing a large one's buckets.
    void clear() {
        small_.clear();
        large_.reset();
    }

  private:
    static constexpr std::size_t kCompared = 16;
    std::vector<std::string_view> small_;
    std::optional<std::unordered_set<std::string_view>> large_;
};

// The two forms a read can build. Each is given the values in document
// order through a slot of its own kind: the general value's slot is the
// value being filled in, the flat tree's is nothing (its builder appends).
//
// The general value gathers an object's members in a list of that level's
// own and moves them into the object once counted: the object's members have
// constant keys, so each time its list grew every key would be copied.
class ValueSink {
  public:
    using Slot = Json&;
    explicit ValueSink(std::size_t depths) : members_(depths) {}

    void null(Slot out) { out = nullptr; }
    void boolean(Slot out, bool value) { out = value; }
    void unsigned_integer(Slot out, std::uint64_t value) { out = value; }
    void integer(Slot out, std::int64_t value) { out = value; }
    void real(Slot out, double value) { out = value; }
    void string(Slot out, std::string_view value) { out = std::string(value); }

    void start_array(Slot out) { out = Json::array(); }
    Slot element(Slot array) { return array.get_ref<Json::array_t&>().emplace_back(); }
    void end_array(Slot) {}

    void start_object(Slot out, std::size_t depth) {
        out = Json::object();
        members_[depth].clear();
    }
    // The slot of a new member; its key is not yet in the object.
    Slot member(std::size_t depth, std::string_view key) {
        // Deeper objects gather in lists of their own, so this one stays put.
        return members_[depth].emplace_back(std::string(key), Json()).second;
    }
    void end_object(Slot out, std::size_t depth) {
        std::vector<Member>& gathered = members_[depth];
        auto& members = out.get_ref<Json::object_t&>();
        members.reserve(gathered.size());
        for (Member& member : gathered)
            members.emplace_back(std::move(member.first), std::move(member.second));
        gathered.clear();
    }

  private:
    using Member = std::pair<std::string, Json>;
    // One list per depth, made up front so that none moves while in use.
    std::vector<std::vector<Member>> members_;
};

class TreeSink {
  public:
    struct Slot {};
    explicit TreeSink(std::size_t text_size) { builder_.reserve_text(text_size); }

    void null(Slot) { builder_.null(); }
    void boolean(Slot, bool value) { builder_.boolean(value); }
    void unsigned_integer(Slot, std::uint64_t value) { builder_.unsigned_integer(value); }
    void integer(Slot, std::int64_t value) { builder_.integer(value); }
    void real(Slot, double value) { builder_.real(value); }
    void string(Slot, std::string_view value) { builder_.string(value); }

    void start_array(Slot) { builder_.start_container(text::JsonKind::array); }
    Slot element(Slot) { return {}; }
    void end_array(Slot) { builder_.end_container(); }

    void start_object(Slot, std::size_t) { builder_.start_container(text::JsonKind::object); }
    Slot member(std::size_t, std::string_view key) {
        builder_.key(key);
        return Slot{};
    }
    void end_object(Slot, std::size_t) { builder_.end_container(); }

    text::JsonTree take() { return builder_.take(); }

  private:
    // Every key is known to be unique when it reaches the builder.
    text::JsonTreeBuilder builder_{{.unique_keys = true}};
};

// One pass over the text, building the value as it goes. Every `false`
// means "not for this reader": invalid JSON and JSON the YAML reader could
// read differently alike, both then read by the YAML reader.
template <typename Sink>
class PlainJsonReader {
  public:
    using Slot = typename Sink::Slot;
    PlainJsonReader(std::string_view text, Sink& sink)
        : text_(text), sink_(sink), keys_(kMaxDepth) {}

    // Whether the whole text was read into the root slot.
    bool read(Slot root) {
        skip_space();
        if (at_ >= text_.size() || (text_[at_] != '{' && text_[at_] != '[')) return false;
        if (!value(root, 0)) return false;
        skip_space();
        return at_ == text_.size();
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

    bool value(Slot out, std::size_t depth) {
        if (at_ >= text_.size()) return false;
        switch (text_[at_]) {
            case '{':
                return depth < kMaxDepth && object(out, depth + 1);
            case '[':
                return depth < kMaxDepth && array(out, depth + 1);
            case '"': {
                std::string_view s;
                if (!string(s)) return false;
                sink_.string(out, s);
                return true;
            }
            default:
                return scalar(out);
        }
    }

    bool object(Slot out, std::size_t depth) {
        ++at_;
        sink_.start_object(out, depth - 1);
        ObjectKeys& keys = keys_[depth - 1];
        keys.clear();
        skip_space();
        if (!take('}')) {
            for (;;) {
                skip_space();
                const std::size_t key_start = at_;
                std::string_view key;
                if (at_ >= text_.size() || text_[at_] != '"' || !string(key)) return false;
                // An escaped key is decoded into the buffer the next string
                // overwrites; a copy of it is kept for the rest of the read.
                if (key.data() == buffer_.data()) key = kept_.emplace_back(key);
                // The YAML reader refuses a repeated key; its message is its own.
                if (!keys.add(key)) return false;
                Slot slot = sink_.member(depth - 1, key);
                while (at_ < text_.size() && text_[at_] == ' ')
                    ++at_;
                if (!take(':') || at_ - key_start > kMaxKeySpan) return false;
                skip_space();
                if (!value(slot, depth)) return false;
                skip_space();
                if (take('}')) break;
                if (!take(',')) return false;
            }
        }
        keys.clear();  // a large object's set goes with it
        sink_.end_object(out, depth - 1);
        return true;
    }

    bool array(Slot out, std::size_t depth) {
        ++at_;
        sink_.start_array(out);
        skip_space();
        if (!take(']')) {
            for (;;) {
                skip_space();
                if (!value(sink_.element(out), depth)) return false;
                skip_space();
                if (take(']')) break;
                if (!take(',')) return false;
            }
        }
        sink_.end_array(out);
        return true;
    }

    // The run of a string's characters that stand for themselves, from at_.
    void skip_plain() {
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7F) break;
            ++at_;
        }
    }

    // A string's text, escapes decoded: a view of the text itself when it
    // has none, else of the decoding buffer (valid until the next string).
    // A `\u` escape of a control character or of half a surrogate pair is
    // left to the YAML reader.
    bool string(std::string_view& out) {
        const std::size_t start = ++at_;
        skip_plain();
        if (at_ < text_.size() && text_[at_] == '"') {
            out = text_.substr(start, at_++ - start);
            return true;
        }
        buffer_.assign(text_.substr(start, at_ - start));
        for (;;) {
            if (at_ >= text_.size()) return false;
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                out = buffer_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x7F) {
                const text::DecodedChar decoded = text::decode_at(text_, at_);
                if (!decoded.valid || yaml_reads_differently(decoded.value)) return false;
                buffer_.append(text_.substr(at_, decoded.length));
                at_ += decoded.length;
            } else if (!escape(buffer_)) {
                return false;
            }
            const std::size_t run = at_;
            skip_plain();
            buffer_.append(text_.substr(run, at_ - run));
        }
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool escape(std::string& out) {
        if (++at_ >= text_.size()) return false;
        const char c = text_[at_++];
        if (const std::optional<char> stands_for = text::json_escaped_character(c)) {
            out.push_back(*stands_for);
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
    bool scalar(Slot out) {
        const std::size_t start = at_;
        const bool is_literal = literal();
        if (!is_literal && !number()) return false;
        const schema::PlainScalar p = schema::classify_plain(text_.substr(start, at_ - start));
        using Kind = schema::PlainScalar::Kind;
        switch (p.kind) {
            case Kind::null:
                sink_.null(out);
                return is_literal;
            case Kind::boolean:
                sink_.boolean(out, p.boolean);
                return is_literal;
            case Kind::integer:
                // "-0": an unsigned zero to YAML, a signed one to JSON.
                if (p.magnitude == 0 && text_[start] == '-') return false;
                if (p.fits_u64()) {
                    sink_.unsigned_integer(out, static_cast<std::uint64_t>(p.magnitude));
                    return true;
                }
                if (p.fits_i64()) {
                    sink_.integer(out, static_cast<std::int64_t>(
                                           0 - static_cast<std::uint64_t>(p.magnitude)));
                    return true;
                }
                return false;
            case Kind::floating:
                sink_.real(out, p.floating_value);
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

    std::string_view text_;
    std::size_t at_ = 0;
    Sink& sink_;
    std::string buffer_;
    std::deque<std::string> kept_;
    std::vector<ObjectKeys> keys_;  // one per depth, of the object open there
};

}  // namespace

std::optional<Json> read_plain_json(std::string_view text) {
    ValueSink sink(kMaxDepth);
    Json root;
    if (!PlainJsonReader<ValueSink>(text, sink).read(root)) return std::nullopt;
    return root;
}

std::optional<text::JsonTree> read_plain_json_tree(std::string_view text) {
    if (!text::JsonTreeBuilder::fits(text.size())) return std::nullopt;
    TreeSink sink(text.size());
    if (!PlainJsonReader<TreeSink>(text, sink).read({})) return std::nullopt;
    return sink.take();
}

}  // namespace quorvel::engine::spec
