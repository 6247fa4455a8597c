#pragma once
// A read-only JSON value tree laid out flat: 13 bytes per value (an entry and
// its kind) in document order (a container is followed by its whole
// subtree), with every key and string in one shared text buffer. A response body read for
// selection costs a small multiple of its size this way, where a tree of
// separately allocated values costs many times more.
//
// The tree holds what the general JSON value would hold after reading the
// same text: members in document order, and of a repeated key the first
// position with the last value.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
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
    struct Span {
        std::uint32_t at;
        std::uint32_t size;
    };
    struct Container {
        std::uint32_t size;     // members or elements
        std::uint32_t subtree;  // entries below, all levels
    };
    // The payload is two 32-bit words, not a union with the 64-bit numbers,
    // so that an entry is aligned to 4 bytes and takes 12, not 16: in a long
    // array of short numbers that is a quarter of what the tree holds.
    struct Entry {
        // The member name: where text_ holds its length (LEB128) and then
        // its bytes; 0 is the empty name, which array elements have too.
        std::uint32_t key_at = 0;
        std::uint32_t word[2] = {0, 0};

        Span text() const { return {word[0], word[1]}; }
        Container container() const { return {word[0], word[1]}; }
        template <typename Number>
        Number number() const {
            static_assert(sizeof(Number) == sizeof(word));
            Number value;
            std::memcpy(&value, word, sizeof value);
            return value;
        }
        template <typename Number>
        void set_number(Number value) {
            static_assert(sizeof(Number) == sizeof(word));
            std::memcpy(word, &value, sizeof value);
        }
    };
    static_assert(sizeof(Entry) == 12);

  public:
    // One value of the tree, by position; valid while the tree lives.
    class Value {
      public:
        JsonKind kind() const { return tree_->kinds_[at_]; }
        bool is_object() const { return kind() == JsonKind::object; }
        bool is_array() const { return kind() == JsonKind::array; }
        bool is_string() const { return kind() == JsonKind::string; }
        bool is_null() const { return kind() == JsonKind::null; }
        bool is_container() const { return is_object() || is_array(); }

        // Members or elements of a container; 0 for a scalar.
        std::size_t size() const { return is_container() ? entry().container().size : 0; }
        bool empty() const { return size() == 0; }

        // The member name, for a member of an object.
        std::string_view key() const { return tree_->key(entry().key_at); }
        std::string_view string() const {
            return tree_->text(entry().text().at, entry().text().size);
        }
        bool boolean() const { return integer() != 0; }
        std::int64_t integer() const { return entry().number<std::int64_t>(); }
        std::uint64_t unsigned_integer() const { return entry().number<std::uint64_t>(); }
        double real() const { return entry().number<double>(); }

        // The first child of a non-empty container, then each next sibling.
        Value first_child() const { return Value(tree_, at_ + 1); }
        Value next_sibling() const { return Value(tree_, at_ + 1 + subtree()); }

        // The element at an index, or the first member of that name.
        std::optional<Value> find(std::string_view name) const;
        std::optional<Value> at(std::size_t index) const;

        // Calls on_child(child) per member or element, in order, until it returns false.
        template <typename OnChild>
        void for_each_child(OnChild&& on_child) const {
            const std::size_t count = size();
            Value child = first_child();
            for (std::size_t i = 0; i < count; ++i, child = child.next_sibling()) {
                if (!on_child(child)) return;
            }
        }

        // Equal for the same value of the same tree.
        const void* identity() const { return &entry(); }

        // The value's place in document order: its subtree holds the places
        // after it, up to position() + subtree().
        std::uint32_t position() const { return at_; }

        // Entries in this value's subtree, itself left out.
        std::uint32_t subtree() const { return is_container() ? entry().container().subtree : 0; }

      private:
        friend class JsonTree;
        friend class JsonTreeBuilder;
        Value(const JsonTree* tree, std::uint32_t at) : tree_(tree), at_(at) {}
        const Entry& entry() const { return tree_->entries_[at_]; }

        const JsonTree* tree_;
        std::uint32_t at_;
    };

    Value root() const { return Value(this, 0); }

    // Bytes the tree holds on the heap, near enough for measuring.
    std::size_t capacity_bytes() const {
        return entries_.size() * sizeof(Entry) + kinds_.size() + text_.capacity();
    }

  private:
    friend class JsonTreeBuilder;

    std::string_view text(std::uint32_t at, std::uint32_t size) const {
        return std::string_view(text_).substr(at, size);
    }
    std::string_view key(std::uint32_t at) const;

    // In fixed-size blocks: a growing vector would hold up to twice the
    // entries it needs, and copy them all at every growth.
    std::deque<Entry> entries_;
    std::deque<JsonKind> kinds_;
    std::string text_ = std::string(1, '\0');  // starts with the empty name
};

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
    JsonTree::Entry& add(JsonKind kind);
    std::uint32_t store(std::string_view text);
    void merge_repeated_keys(std::uint32_t object_at);

    Options options_;
    JsonTree tree_;
    std::vector<std::uint32_t> open_;  // positions of the open containers
    std::uint32_t pending_key_ = 0;
    struct Member {
        std::string_view key;
        std::uint32_t at;
    };
    std::vector<Member> scratch_;
};

// The compact text of a value, written as compact_json writes the general
// JSON value (same number rule and string escaping).
void append_compact_json(std::string& out, JsonTree::Value value);
std::string compact_json(JsonTree::Value value);

}  // namespace quorvel::engine::text
