#pragma once
// A read-only JSON value tree laid out flat: 32-bit words in document order
// (a container is followed by its whole subtree), one to four a value, with
// every key and string in one shared text buffer. A response body read for
// selection costs a small multiple of its size this way, where a tree of
// separately allocated values costs many times more.
//
// The tree holds what the general JSON value would hold after reading the
// same text: members in document order, and of a repeated key the first
// position with the last value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine::text {

enum class JsonKind : std::uint8_t {
    null,
    boolean,
    integer,
    unsigned_integer,
    real,
    string,
    array,
    object,
};

class JsonTree {
  private:
    // A value is a head word, then its key word when it is a member of an
    // object, then the payload words its kind needs:
    //   null, boolean        none (a boolean's small field is 0 or 1)
    //   integer, unsigned    none when the small field holds it, else two
    //   real                 two (the double's bits)
    //   string               none when empty, else where text_ holds it, and
    //                        when wide also its size
    //   array, object        none when empty, else the span: the words of
    //                        its whole subtree, which follows it
    // So a short number, an empty string or an empty container takes one
    // word, which keeps a body of many small values within a small multiple
    // of its size.
    static constexpr unsigned kKindShift = 29;
    static constexpr std::uint32_t kKeyed = 1u << 28;
    static constexpr std::uint32_t kWide = 1u << 27;
    static constexpr std::uint32_t kSmall = kWide - 1;  // the small field's mask
    // Integers the small field holds (27 bits, two's complement).
    static constexpr std::int64_t kSmallMin = -(std::int64_t{1} << 26);
    static constexpr std::int64_t kSmallMax = (std::int64_t{1} << 26) - 1;

    static JsonKind kind_of(std::uint32_t head) { return JsonKind(head >> kKindShift); }
    static std::uint32_t small_of(std::uint32_t head) { return head & kSmall; }
    static bool wide(std::uint32_t head) { return (head & kWide) != 0; }
    static bool keyed(std::uint32_t head) { return (head & kKeyed) != 0; }
    // A container's small field is its size, kSmall once it reaches that.
    static bool empty_container(std::uint32_t head) { return small_of(head) == 0; }
    // The words of a value itself: head, key, payload (not its subtree).
    static std::uint32_t own_words(std::uint32_t head);

  public:
    // One value of the tree, by position; valid while the tree lives.
    class Value {
      public:
        JsonKind kind() const { return kind_of(head()); }
        bool is_object() const { return kind() == JsonKind::object; }
        bool is_array() const { return kind() == JsonKind::array; }
        bool is_string() const { return kind() == JsonKind::string; }
        bool is_null() const { return kind() == JsonKind::null; }
        bool is_container() const { return is_object() || is_array(); }

        // Members or elements of a container; 0 for a scalar.
        std::size_t size() const;
        bool empty() const { return !is_container() || empty_container(head()); }

        // The member name, for a member of an object; else empty.
        std::string_view key() const;
        std::string_view string() const;
        bool boolean() const { return small_of(head()) != 0; }
        std::int64_t integer() const;
        std::uint64_t unsigned_integer() const;
        double real() const;

        // The first child of a non-empty container, then each next sibling.
        Value first_child() const { return Value(tree_, at_ + own_words(head())); }
        Value next_sibling() const { return Value(tree_, last_position() + 1); }
        // The next value in document order (the first child of a non-empty
        // container), while position() < the document's last_position().
        Value next_in_order() const { return Value(tree_, at_ + own_words(head())); }

        // The element at an index, or the first member of that name.
        std::optional<Value> find(std::string_view name) const;
        std::optional<Value> at(std::size_t index) const;

        // Calls on_child(child) per member or element, in order, until it returns false.
        template <typename OnChild>
        void for_each_child(OnChild&& on_child) const {
            if (empty()) return;
            const std::uint32_t end = last_position() + 1;
            for (Value child = first_child(); child.at_ < end; child = child.next_sibling()) {
                if (!on_child(child)) return;
            }
        }

        // Calls on_value(value) for this value and each one in its subtree,
        // in document order, until it returns false.
        template <typename OnValue>
        void for_each_in_order(OnValue&& on_value) const {
            const std::uint32_t last = last_position();
            for (Value value = *this; value.at_ <= last; value = value.next_in_order()) {
                if (!on_value(value)) return;
            }
        }

        // Equal for the same value of the same tree.
        const void* identity() const { return &head(); }

        // The value's place in document order: the places of its subtree
        // are after it, up to last_position().
        std::uint32_t position() const { return at_; }
        std::uint32_t last_position() const;

      private:
        friend class JsonTree;
        friend class JsonTreeBuilder;
        Value(const JsonTree* tree, std::uint32_t at) : tree_(tree), at_(at) {}
        const std::uint32_t& head() const { return tree_->words_[at_]; }
        // The n-th payload word.
        std::uint32_t payload(std::uint32_t n) const {
            return tree_->words_[at_ + 1 + (keyed(head()) ? 1 : 0) + n];
        }
        std::uint64_t payload64() const {
            return std::uint64_t{payload(0)} | std::uint64_t{payload(1)} << 32;
        }

        const JsonTree* tree_;
        std::uint32_t at_;
    };

    Value root() const { return Value(this, 0); }

    // Bytes the tree holds on the heap, near enough for measuring.
    std::size_t capacity_bytes() const {
        return words_.size() * sizeof(std::uint32_t) + text_.capacity();
    }

  private:
    friend class JsonTreeBuilder;

    std::string_view key(std::uint32_t at) const;

    // The words in blocks of a fixed size, each allocated whole and never
    // moved, but the first, which grows as a vector does up to that size so
    // that a small body's tree stays small: a growing vector would hold up
    // to twice the words it needs and copy them all at every growth, and a
    // deque's blocks are so small that its every index is a division. A
    // block is a power of two words, so an index is a shift and a mask.
    class Words {
      public:
        const std::uint32_t& operator[](std::uint32_t at) const {
            return blocks_[at >> kShift][at & kMask];
        }
        std::uint32_t& operator[](std::uint32_t at) { return blocks_[at >> kShift][at & kMask]; }
        std::size_t size() const { return size_; }
        void push_back(std::uint32_t word) {
            if ((size_ >> kShift) == blocks_.size()) {
                blocks_.emplace_back();
                if (blocks_.size() > 1) blocks_.back().reserve(kBlockWords);
            }
            blocks_.back().push_back(word);
            ++size_;
        }
        void pop_back() {
            blocks_.back().pop_back();
            if (blocks_.back().empty()) blocks_.pop_back();
            --size_;
        }
        // Drops the words from `size` on.
        void truncate(std::size_t size) {
            while (size_ > size)
                pop_back();
        }

      private:
        static constexpr unsigned kShift = 12;
        static constexpr std::size_t kBlockWords = std::size_t{1} << kShift;
        static constexpr std::uint32_t kMask = kBlockWords - 1;
        std::vector<std::vector<std::uint32_t>> blocks_;
        std::size_t size_ = 0;
    };
    Words words_;
    // Keys (each its length in LEB128, then its bytes) and strings.
    std::string text_;
};

// Inline: every walk over a tree calls these once per value it passes.
inline std::uint32_t JsonTree::own_words(std::uint32_t head) {
    std::uint32_t words = keyed(head) ? 2 : 1;
    switch (kind_of(head)) {
        case JsonKind::null:
        case JsonKind::boolean:
            break;
        case JsonKind::integer:
        case JsonKind::unsigned_integer:
            words += wide(head) ? 2 : 0;
            break;
        case JsonKind::real:
            words += 2;
            break;
        case JsonKind::string:
            words += wide(head) ? 2 : small_of(head) != 0 ? 1 : 0;
            break;
        case JsonKind::array:
        case JsonKind::object:
            words += empty_container(head) ? 0 : 1;
            break;
    }
    return words;
}

inline std::uint32_t JsonTree::Value::last_position() const {
    const std::uint32_t own = own_words(head());
    return at_ + own - 1 + (empty() ? 0 : payload(0));
}

inline std::string_view JsonTree::Value::key() const {
    if (!keyed(head())) return {};
    return tree_->key(tree_->words_[at_ + 1]);
}

inline std::string_view JsonTree::key(std::uint32_t at) const {
    std::size_t size = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(text_[at++]);
        size |= std::size_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80u) == 0) break;
    }
    return std::string_view(text_).substr(at, size);
}

// Builds a JsonTree from parse events in document order (the calls of a SAX
// reader). The tree's positions are 32-bit, so the text read must be under
// 4 GiB; fits() says whether a text of that size can be read.
class JsonTreeBuilder {
  public:
    struct Options {
        // The reader has already refused repeated keys, so objects are not
        // searched for them.
        bool unique_keys = false;
    };
    JsonTreeBuilder() = default;
    explicit JsonTreeBuilder(Options options) : options_(options) {}

    static bool fits(std::size_t text_size) { return text_size < 0xFFFF'FFF0u; }

    // Room for the keys and strings of a text of that size, which never
    // hold more than it: the buffer is then not copied each time it grows.
    void reserve_text(std::size_t text_size) { tree_.text_.reserve(text_size + 1); }

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    void real(double value);
    void string(std::string_view value);
    void key(std::string_view name);
    void start_container(JsonKind kind);  // array or object
    void end_container();

    // The finished tree, once the root value is complete.
    JsonTree take();

  private:
    // Writes a value's head and key word; the payload follows.
    void add(JsonKind kind, std::uint32_t small_or_wide);
    void add_wide(JsonKind kind, std::uint64_t bits);
    std::uint32_t store(std::string_view text);
    void set_size(std::uint32_t at, std::size_t members);
    void merge_repeated_keys(std::uint32_t object_at, std::size_t members);

    Options options_;
    JsonTree tree_;
    struct Open {
        std::uint32_t at;     // the container's head
        std::size_t members;  // members or elements so far
    };
    std::vector<Open> open_;
    std::uint32_t pending_key_ = 0;
    std::vector<std::uint32_t> scratch_;  // the repeated-key search's table
};

// The compact text of a value, written as compact_json writes the general
// JSON value (same number rule and string escaping).
void append_compact_json(std::string& out, JsonTree::Value value);
std::string compact_json(JsonTree::Value value);

}  // namespace quorvel::engine::text
