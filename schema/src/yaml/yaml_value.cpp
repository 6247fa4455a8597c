/*
 * Stores a YAML node as a tagged union and manages by hand the lifetime of what it holds. kind_
 * says which of three members is alive in the shared room: items_ for a sequence, entries_ for a
 * mapping, text_ for all other kinds, where a tagged node keeps its tag. A second shared place
 * holds the number, the boolean or the pointer to a tagged node's inner node, which the outer node
 * owns. A change of kind therefore ends the old member, constructs the new one and then sets
 * kind_. Copies are deep, and a moved-from node becomes null.
 */
#include "quorvel/schema/yaml/yaml_value.hpp"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "quorvel/schema/yaml/yaml_scalars.hpp"

namespace quorvel::schema {

// The layout is what keeps a large file's tree small; a member added here
// should be weighed against it.
static_assert(sizeof(YamlValue) <= 56);

YamlValue::YamlValue(const YamlValue& other) : unsigned_(0), mark_(other.mark_) {
    // The inner node first: should a later copy fail, nothing is left behind.
    std::unique_ptr<YamlValue> inner;
    if (other.kind_ == Kind::tagged) inner = std::make_unique<YamlValue>(*other.inner_);
    switch (other.kind_) {
        case Kind::sequence:
            new (&items_) std::vector<YamlValue>(other.items_);
            break;
        case Kind::mapping:
            new (&entries_) std::vector<YamlEntry>(other.entries_);
            break;
        default:
            new (&text_) std::string(other.text_);
            break;
    }
    kind_ = other.kind_;
    if (inner) {
        // Ownership passes to the node only here, when nothing more can throw.
        inner_ = inner.release();
    } else {
        copy_number(other);
    }
}

// Being noexcept matters for speed: a growing vector of nodes moves them only if the move cannot
// throw, and would otherwise deep-copy whole subtrees.
YamlValue::YamlValue(YamlValue&& other) noexcept : unsigned_(0) {
    take(std::move(other));
}

YamlValue& YamlValue::operator=(const YamlValue& other) {
    // The copy is finished before this node is touched, so a failed allocation leaves it as it
    // was, and `other` may be a descendant of this node.
    if (this != &other) *this = YamlValue(other);
    return *this;
}

YamlValue& YamlValue::operator=(YamlValue&& other) noexcept {
    if (this == &other) return *this;
    // `other` may live inside a collection or a tagged node (a child put in
    // its parent's place), so it is taken out before their parts are let go;
    // a scalar holds no node, and building a tree assigns to scalars mostly.
    if (kind_ == Kind::sequence || kind_ == Kind::mapping || kind_ == Kind::tagged) {
        YamlValue held(std::move(other));
        destroy();
        take(std::move(held));
        return *this;
    }
    destroy();
    take(std::move(other));
    return *this;
}

YamlValue::~YamlValue() {
    destroy();
}

void YamlValue::copy_number(const YamlValue& other) noexcept {
    // Whichever member is alive, all are trivially copyable and share one place.
    std::memcpy(&unsigned_, &other.unsigned_, sizeof(unsigned_));
}

// Ends the live member but leaves kind_ as it was, so the node is unusable until a new member is
// constructed in its place. Callers other than the destructor must do that at once.
void YamlValue::destroy() noexcept {
    switch (kind_) {
        case Kind::sequence:
            items_.~vector();
            break;
        case Kind::mapping:
            entries_.~vector();
            break;
        default:
            text_.~basic_string();
            break;
    }
    // The tag text has ended above; the inner node goes with it. The pointer is null when take()
    // has already moved the inner node away.
    if (kind_ == Kind::tagged) delete inner_;
}

// Expects no live member in this node, so it is called from a constructor or right after
// destroy(). It does not look at this node's old kind_.
void YamlValue::take(YamlValue&& other) noexcept {
    switch (other.kind_) {
        case Kind::sequence:
            new (&items_) std::vector<YamlValue>(std::move(other.items_));
            break;
        case Kind::mapping:
            new (&entries_) std::vector<YamlEntry>(std::move(other.entries_));
            break;
        default:
            new (&text_) std::string(std::move(other.text_));
            break;
    }
    kind_ = other.kind_;
    mark_ = other.mark_;
    copy_number(other);  // for a tagged node, its inner node's pointer
    if (other.kind_ == Kind::tagged) other.inner_ = nullptr;  // owned here now
    // The moved-from node becomes null, which every accessor handles; a
    // moved-from text only needs emptying.
    if (other.holds_text()) {
        other.text_.clear();
    } else {
        other.destroy();
        new (&other.text_) std::string();
    }
    other.kind_ = Kind::null;
    other.unsigned_ = 0;
}

// Frees the whole subtree now instead of at destruction and leaves a null node. The mark stays, so
// the position is still known.
void YamlValue::release() noexcept {
    destroy();
    new (&text_) std::string();
    kind_ = Kind::null;
    unsigned_ = 0;
}

// The other factories start from this node, whose live member is an empty text_. Scalars can then
// just set a kind and a value.
YamlValue YamlValue::null(TextMark mark) {
    YamlValue v;
    v.mark_ = mark;
    return v;
}
YamlValue YamlValue::boolean(bool b, TextMark mark) {
    YamlValue v = null(mark);
    v.kind_ = Kind::boolean;
    v.bool_ = b;
    return v;
}
YamlValue YamlValue::unsigned_integer(std::uint64_t u, TextMark mark) {
    YamlValue v = null(mark);
    v.kind_ = Kind::unsigned_integer;
    v.unsigned_ = u;
    return v;
}
// `i` must be below zero: describe() prints this kind with a minus sign and works out the
// magnitude on that basis.
YamlValue YamlValue::negative_integer(std::int64_t i, TextMark mark) {
    YamlValue v = null(mark);
    v.kind_ = Kind::negative_integer;
    v.negative_ = i;
    return v;
}
YamlValue YamlValue::floating(double f, TextMark mark) {
    YamlValue v = null(mark);
    v.kind_ = Kind::floating;
    v.float_ = f;
    return v;
}
YamlValue YamlValue::text(std::string s, TextMark mark) {
    YamlValue v = null(mark);
    v.kind_ = Kind::text;
    v.text_ = std::move(s);
    return v;
}
YamlValue YamlValue::sequence(std::vector<YamlValue> items, TextMark mark) {
    YamlValue v = null(mark);
    // The empty text_ from null() occupies the room the vector needs, so it has to end first.
    // mapping() does the same.
    v.text_.~basic_string();
    new (&v.items_) std::vector<YamlValue>(std::move(items));
    v.kind_ = Kind::sequence;
    return v;
}
YamlValue YamlValue::mapping(std::vector<YamlEntry> entries, TextMark mark) {
    YamlValue v = null(mark);
    v.text_.~basic_string();
    new (&v.entries_) std::vector<YamlEntry>(std::move(entries));
    v.kind_ = Kind::mapping;
    return v;
}
YamlValue YamlValue::tagged(std::string tag, YamlValue inner, TextMark mark) {
    YamlValue v = null(mark);
    // Allocated while `v` is still a plain null node, so if this throws, `v` is destroyed without
    // a stray inner pointer.
    v.inner_ = new YamlValue(std::move(inner));
    v.kind_ = Kind::tagged;
    v.text_ = std::move(tag);
    return v;
}

namespace {
// The read-only accessors return these for a part the node lacks, so a caller can loop over
// items() of a scalar and simply find nothing.
const std::string kNoText;
const std::vector<YamlValue> kNoItems;
const std::vector<YamlEntry> kNoEntries;

// What the writable accessors give for a part the node does not have: an
// empty object of this thread's own, which the node does not keep.
template <class T>
T& scratch() {
    thread_local T part;
    // Emptied on each request, so anything written through an earlier reference is lost. Two such
    // references of the same type on one thread are the same object.
    part.clear();
    return part;
}
}  // namespace

const std::string& YamlValue::str() const {
    return holds_text() ? text_ : kNoText;
}

std::string& YamlValue::str() {
    return holds_text() ? text_ : scratch<std::string>();
}

const std::vector<YamlValue>& YamlValue::items() const {
    return kind_ == Kind::sequence ? items_ : kNoItems;
}

std::vector<YamlValue>& YamlValue::items() {
    return kind_ == Kind::sequence ? items_ : scratch<std::vector<YamlValue>>();
}

const std::vector<YamlEntry>& YamlValue::entries() const {
    return kind_ == Kind::mapping ? entries_ : kNoEntries;
}

std::vector<YamlEntry>& YamlValue::entries() {
    return kind_ == Kind::mapping ? entries_ : scratch<std::vector<YamlEntry>>();
}

// Replaces the text without changing the kind or the value, and does nothing for a node that holds
// no text.
void YamlValue::set_source_text(std::string s) {
    if (holds_text()) text_ = std::move(s);
}

// `s` must not point into this node, whose old content is gone before the copy is made.
void YamlValue::assign_text(std::string_view s, TextMark mark) {
    destroy();
    new (&text_) std::string(s);  // cheaper than assigning to the empty text
    kind_ = Kind::text;
    mark_ = mark;
    unsigned_ = 0;
}

// Returns the live vector so that the caller can fill it in place, without building one elsewhere
// and moving it in. The reference is good until the node changes kind or is destroyed.
std::vector<YamlValue>& YamlValue::assign_sequence(TextMark mark) {
    destroy();
    new (&items_) std::vector<YamlValue>();
    kind_ = Kind::sequence;
    mark_ = mark;
    unsigned_ = 0;
    return items_;
}

std::vector<YamlEntry>& YamlValue::assign_mapping(TextMark mark) {
    destroy();
    new (&entries_) std::vector<YamlEntry>();
    kind_ = Kind::mapping;
    mark_ = mark;
    unsigned_ = 0;
    return entries_;
}

// For tagged nodes: it reads text_ without checking the kind, and a sequence or mapping has no
// live text_. One `!` is dropped, so `!a` gives `a` and `!!a` gives `!a`. The view points into the
// node.
std::string_view YamlValue::tag_name() const {
    std::string_view t = text_;
    if (t.starts_with('!')) t.remove_prefix(1);
    return t;
}

// Tags can be nested, so this walks down to the first node without one. An untagged node returns
// itself.
const YamlValue& YamlValue::untagged() const {
    const YamlValue* v = this;
    while (v->kind_ == Kind::tagged)
        v = v->inner_;
    return *v;
}

YamlValue& YamlValue::untagged() {
    YamlValue* v = this;
    while (v->kind_ == Kind::tagged)
        v = v->inner_;
    return *v;
}

// A linear scan that returns the first match, or null. A tag on a key is ignored, but a key that
// is not text never matches, so the integer key 1 is not found as `1`. The value comes back with
// its own tag, and a tagged mapping must be passed through untagged() first.
const YamlValue* YamlValue::find(std::string_view key) const {
    if (kind_ != Kind::mapping) return nullptr;
    for (const YamlEntry& e : entries_) {
        const YamlValue& k = e.key.untagged();
        if (k.kind_ == Kind::text && k.text_ == key) return &e.value;
    }
    return nullptr;
}

YamlValue* YamlValue::find(std::string_view key) {
    return const_cast<YamlValue*>(static_cast<const YamlValue*>(this)->find(key));
}

std::string YamlValue::describe() const {
    switch (kind_) {
        case Kind::null:
            return "unit value";
        case Kind::boolean:
            return describe_bool(bool_);
        case Kind::unsigned_integer:
            return describe_integer(false, unsigned_);
        case Kind::negative_integer:
            // Negating the lowest 64-bit value directly would overflow. Adding 1 first gives
            // -9223372036854775807, which can be negated, and the 1 is put back in 128 bits.
            return describe_integer(true, static_cast<uint128>(-(negative_ + 1)) + 1);
        case Kind::floating:
            return describe_float(float_);
        case Kind::text:
            return describe_string(text_);
        case Kind::sequence:
            return "sequence";
        case Kind::mapping:
            return "map";
        case Kind::tagged:
            return "enum";
    }
    return "unit value";
}

// Compares content and not marks, so equal nodes from different places in a text are equal. Kinds
// must match, so the integer 1 differs from the float 1.0, and entries are compared in order.
bool operator==(const YamlValue& a, const YamlValue& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case YamlValue::Kind::null:
            return true;
        case YamlValue::Kind::boolean:
            return a.bool_ == b.bool_;
        case YamlValue::Kind::unsigned_integer:
            return a.unsigned_ == b.unsigned_;
        case YamlValue::Kind::negative_integer:
            return a.negative_ == b.negative_;
        case YamlValue::Kind::floating:
            // NaN is unequal to itself, so without the second test a tree holding one would differ
            // from its own copy.
            return a.float_ == b.float_ || (std::isnan(a.float_) && std::isnan(b.float_));
        case YamlValue::Kind::text:
            return a.text_ == b.text_;
        case YamlValue::Kind::sequence:
            return a.items_ == b.items_;
        case YamlValue::Kind::mapping:
            return a.entries_ == b.entries_;
        case YamlValue::Kind::tagged:
            return a.text_ == b.text_ && *a.inner_ == *b.inner_;
    }
    return false;
}

}  // namespace quorvel::schema
