/*
 * Stores a JSON document as one array of 32-bit words in document order, with the characters of
 * strings and keys in a separate text. A value is a head word holding its kind, flags and a small
 * number, then its key's offset if it is an object's member, then any payload. The builder appends
 * these as events arrive, and a container's size and span are filled in at its end. A key must be
 * given just before its member's value, and take comes last. Readers walk the words through Value,
 * which refers back to the tree.
 */
#include "quorvel/engine/text/json_tree.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <functional>

#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::engine::text {

std::size_t JsonTree::Value::size() const {
    if (!is_container()) return 0;
    // A head count below kSmall is exact; kSmall itself means that many or more.
    if (small_of(head()) < kSmall) return small_of(head());
    std::size_t count = 0;  // too many for the head: counted
    for_each_child([&count](const Value&) { return ++count, true; });
    return count;
}

std::string_view JsonTree::Value::string() const {
    if (!is_string()) return {};
    // A short string has its size in the head and one payload word, the text offset; a wide one
    // adds a second word for the size. An empty string has neither, so payload(0) must not be read
    // for it.
    const std::uint32_t size = wide(head()) ? payload(1) : small_of(head());
    if (size == 0) return {};
    return std::string_view(tree_->text_).substr(payload(0), size);
}

std::int64_t JsonTree::Value::integer() const {
    if (wide(head())) return static_cast<std::int64_t>(payload64());
    // The small field's top bit is its sign.
    constexpr std::int64_t sign = -kSmallMin;
    // Extends the sign without a branch. Were the field 8 bits wide, sign would be 0x80 and a
    // stored 0xFE would give 0x7E - 0x80 = -2.
    return (std::int64_t{small_of(head())} ^ sign) - sign;
}

std::uint64_t JsonTree::Value::unsigned_integer() const {
    return wide(head()) ? payload64() : small_of(head());
}

// Needs no test for a wide head, since the builder writes reals with add_wide alone.
double JsonTree::Value::real() const {
    return std::bit_cast<double>(payload64());
}

std::optional<JsonTree::Value> JsonTree::Value::find(std::string_view name) const {
    std::optional<Value> found;
    if (!is_object()) return found;
    // A linear search that stops at the first match, so with unique_keys wrongly promised an
    // earlier duplicate would win.
    for_each_child([&](const Value& child) {
        if (child.key() == name) found = child;
        return !found;
    });
    return found;
}

std::optional<JsonTree::Value> JsonTree::Value::at(std::size_t index) const {
    std::optional<Value> found;
    if (!is_array()) return found;
    for_each_child([&](const Value& child) {
        // The index counts down to the wanted child. It wraps after the match, but the walk ends
        // there; an index past the end finds nothing.
        if (index-- == 0) found = child;
        return !found;
    });
    return found;
}

void JsonTreeBuilder::add(JsonKind kind, std::uint32_t small_or_wide) {
    std::uint32_t head = static_cast<std::uint32_t>(kind) << JsonTree::kKindShift | small_or_wide;
    const bool member =
        !open_.empty() && JsonTree::kind_of(tree_.words_[open_.back().at]) == JsonKind::object;
    // Members are counted here rather than in the head, whose small field may be too narrow for
    // the count.
    if (!open_.empty()) ++open_.back().members;
    if (member) head |= JsonTree::kKeyed;
    tree_.words_.push_back(head);
    // The key offset is used up at once, so keys nested inside this value may overwrite
    // pending_key_ freely.
    if (member) tree_.words_.push_back(pending_key_);
}

void JsonTreeBuilder::add_wide(JsonKind kind, std::uint64_t bits) {
    add(kind, JsonTree::kWide);
    tree_.words_.push_back(static_cast<std::uint32_t>(bits));
    tree_.words_.push_back(static_cast<std::uint32_t>(bits >> 32));
}

// Offsets, unlike pointers, stay valid when the text grows and moves.
std::uint32_t JsonTreeBuilder::store(std::string_view text) {
    const auto at = static_cast<std::uint32_t>(tree_.text_.size());
    tree_.text_.append(text);
    return at;
}

JsonTree JsonTreeBuilder::take() {
    tree_.text_.shrink_to_fit();  // growth leaves up to half of it unused
    return std::move(tree_);
}

void JsonTreeBuilder::null() {
    add(JsonKind::null, 0);
}
void JsonTreeBuilder::boolean(bool value) {
    add(JsonKind::boolean, value ? 1 : 0);
}
void JsonTreeBuilder::integer(std::int64_t value) {
    if (value >= JsonTree::kSmallMin && value <= JsonTree::kSmallMax) {
        // The mask keeps the low bits of the two's complement form, from which Value::integer
        // restores the sign.
        add(JsonKind::integer, static_cast<std::uint32_t>(value) & JsonTree::kSmall);
    } else {
        add_wide(JsonKind::integer, static_cast<std::uint64_t>(value));
    }
}
void JsonTreeBuilder::unsigned_integer(std::uint64_t value) {
    if (value <= JsonTree::kSmall) {
        add(JsonKind::unsigned_integer, static_cast<std::uint32_t>(value));
    } else {
        add_wide(JsonKind::unsigned_integer, value);
    }
}
void JsonTreeBuilder::real(double value) {
    add_wide(JsonKind::real, std::bit_cast<std::uint64_t>(value));
}

void JsonTreeBuilder::string(std::string_view value) {
    const bool wide = value.size() >= JsonTree::kSmall;
    add(JsonKind::string, wide ? JsonTree::kWide : static_cast<std::uint32_t>(value.size()));
    if (value.empty()) return;
    tree_.words_.push_back(store(value));
    if (wide) tree_.words_.push_back(static_cast<std::uint32_t>(value.size()));
}

void JsonTreeBuilder::key(std::string_view name) {
    pending_key_ = static_cast<std::uint32_t>(tree_.text_.size());
    // The name's length goes before it, seven bits a byte, lowest first, with the high bit set
    // while more follow: 300 becomes 0xAC 0x02. The stored offset points at this length, not at
    // the name.
    for (std::size_t size = name.size();; size >>= 7) {
        const auto low = static_cast<unsigned char>(size & 0x7Fu);
        if (size < 0x80u) {
            tree_.text_.push_back(static_cast<char>(low));
            break;
        }
        tree_.text_.push_back(static_cast<char>(low | 0x80u));
    }
    store(name);
}

void JsonTreeBuilder::start_container(JsonKind kind) {
    const auto at = static_cast<std::uint32_t>(tree_.words_.size());
    add(kind, 0);  // empty until its end says otherwise
    // Opened only after add, so that the container counts as a member of its parent and not of
    // itself.
    open_.push_back(Open{at, 0});
    tree_.words_.push_back(0);  // the span
}

void JsonTreeBuilder::end_container() {
    const Open open = open_.back();
    open_.pop_back();
    if (open.members == 0) {
        tree_.words_.pop_back();  // an empty container has no span
        return;
    }
    // The size and span must be in place before the merge, which walks the members by them.
    set_size(open.at, open.members);
    const bool object = JsonTree::kind_of(tree_.words_[open.at]) == JsonKind::object;
    if (object && !options_.unique_keys && open.members > 1)
        merge_repeated_keys(open.at, open.members);
}

// The container at `at` is the last value written: its members run to the end.
void JsonTreeBuilder::set_size(std::uint32_t at, std::size_t members) {
    std::uint32_t& head = tree_.words_[at];
    head = (head & ~JsonTree::kSmall) |
           static_cast<std::uint32_t>(std::min<std::size_t>(members, JsonTree::kSmall));
    // The span is the container's last own word and counts the words after it. An array without a
    // key at word 10 has its span at 11; three nulls end the words at 15, so the span is 15 - 11 -
    // 1 = 3.
    const std::uint32_t span_at = at + JsonTree::own_words(head) - 1;
    tree_.words_[span_at] = static_cast<std::uint32_t>(tree_.words_.size() - span_at - 1);
}

// A repeated key keeps its first position and takes its last value, as the
// general JSON value does. The object is the last subtree written, so its
// members can be rewritten in place. The search is a table of member
// positions by key (open addressing, at most two thirds full), so that an
// object of millions of members costs a few bytes each to search.
void JsonTreeBuilder::merge_repeated_keys(std::uint32_t object_at, std::size_t members) {
    constexpr std::uint32_t kNone = 0xFFFF'FFFFu;
    std::size_t capacity = 8;
    // Doubling from 8 keeps the capacity a power of two, as the mask in slot_of needs, and the
    // free slots left over end each probe: 6 members need 9 slots and get 16.
    while (capacity < members + members / 2)
        capacity *= 2;
    scratch_.assign(capacity, kNone);
    const JsonTree::Value object(&tree_, object_at);
    // The slot of a key: where the table holds it, or the free one where it would go.
    const auto slot_of = [&](std::string_view key) {
        std::size_t i = std::hash<std::string_view>{}(key) & (capacity - 1);
        while (scratch_[i] != kNone && JsonTree::Value(&tree_, scratch_[i]).key() != key)
            i = (i + 1) & (capacity - 1);
        return i;
    };
    bool repeated = false;
    // This pass only looks for a repeat, so an object without one is left untouched.
    object.for_each_child([&](const JsonTree::Value& member) {
        const std::size_t slot = slot_of(member.key());
        repeated = scratch_[slot] != kNone;
        scratch_[slot] = member.position();
        return !repeated;
    });
    if (!repeated) return;

    // The first position of each key, and its last value beside it.
    scratch_.assign(capacity, kNone);
    std::vector<std::uint32_t> last(capacity);
    object.for_each_child([&](const JsonTree::Value& member) {
        const std::size_t slot = slot_of(member.key());
        if (scratch_[slot] == kNone) scratch_[slot] = member.position();
        last[slot] = member.position();
        return true;
    });
    // Copied aside first, because a last value may lie beyond members not yet copied. With
    // {"a":1,"b":2,"a":3} the copy holds a:3, then b:2. Spans are relative and the other offsets
    // point into the text, so the moved words stay valid.
    std::vector<std::uint32_t> kept;
    std::size_t count = 0;
    object.for_each_child([&](const JsonTree::Value& member) {
        const std::size_t slot = slot_of(member.key());
        if (scratch_[slot] != member.position()) return true;
        const JsonTree::Value value(&tree_, last[slot]);
        for (std::uint32_t at = value.position(); at <= value.last_position(); ++at)
            kept.push_back(tree_.words_[at]);
        ++count;
        return true;
    });
    tree_.words_.truncate(object.first_child().position());
    for (const std::uint32_t word : kept)
        tree_.words_.push_back(word);
    set_size(object_at, count);
}
// The subtree is contiguous in document order, so one pass over its entries
// writes it; a stack of open containers places the commas and closers.
void append_compact_json(std::string& out, JsonTree::Value value) {
    struct Open {
        std::size_t remaining;
        bool object;
        bool first;
    };
    std::vector<Open> open;
    value.for_each_in_order([&](const JsonTree::Value& at) {
        // Nothing is open at the starting value, so its own key is not written even when it is a
        // member of a larger tree.
        if (!open.empty()) {
            Open& top = open.back();
            if (!top.first) out.push_back(',');
            top.first = false;
            --top.remaining;
            if (top.object) {
                append_json_string(out, at.key());
                out.push_back(':');
            }
        }
        switch (at.kind()) {
            case JsonKind::null:
                out.append("null");
                break;
            case JsonKind::boolean:
                out.append(at.boolean() ? "true" : "false");
                break;
            case JsonKind::integer:
                fmt::format_to(std::back_inserter(out), "{}", at.integer());
                break;
            case JsonKind::unsigned_integer:
                fmt::format_to(std::back_inserter(out), "{}", at.unsigned_integer());
                break;
            case JsonKind::real:
                out.append(format_double(at.real()));
                break;
            case JsonKind::string:
                append_json_string(out, at.string());
                break;
            case JsonKind::array:
            case JsonKind::object:
                out.push_back(at.is_object() ? '{' : '[');
                open.push_back(Open{at.size(), at.is_object(), true});
                break;
        }
        // One value can end several containers: in {"a":[]} the empty array opens with none
        // remaining, and both closers are written here.
        while (!open.empty() && open.back().remaining == 0) {
            out.push_back(open.back().object ? '}' : ']');
            open.pop_back();
        }
        return true;
    });
}

std::string compact_json(JsonTree::Value value) {
    std::string out;
    append_compact_json(out, value);
    return out;
}

}  // namespace quorvel::engine::text
