#include "quorvel/schema/yaml_value.hpp"

#include <cmath>

#include "quorvel/schema/yaml_scalars.hpp"

namespace quorvel::schema {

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
    v.kind_ = Kind::sequence;
    v.items_ = std::move(items);
    return v;
}
YamlValue YamlValue::mapping(std::vector<YamlEntry> entries, TextMark mark) {
    YamlValue v = null(mark);
    v.kind_ = Kind::mapping;
    v.entries_ = std::move(entries);
    return v;
}
YamlValue YamlValue::tagged(std::string tag, YamlValue inner, TextMark mark) {
    YamlValue v = null(mark);
    v.kind_ = Kind::tagged;
    v.text_ = std::move(tag);
    v.items_.push_back(std::move(inner));
    return v;
}

std::string_view YamlValue::tag_name() const {
    std::string_view t = text_;
    if (t.starts_with('!')) t.remove_prefix(1);
    return t;
}

const YamlValue& YamlValue::untagged() const {
    const YamlValue* v = this;
    while (v->kind_ == Kind::tagged) v = &v->items_[0];
    return *v;
}

YamlValue& YamlValue::untagged() {
    YamlValue* v = this;
    while (v->kind_ == Kind::tagged) v = &v->items_[0];
    return *v;
}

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
        case Kind::null: return "unit value";
        case Kind::boolean: return describe_bool(bool_);
        case Kind::unsigned_integer: return describe_integer(false, unsigned_);
        case Kind::negative_integer:
            return describe_integer(true, static_cast<uint128>(-(negative_ + 1)) + 1);
        case Kind::floating: return describe_float(float_);
        case Kind::text: return describe_string(text_);
        case Kind::sequence: return "sequence";
        case Kind::mapping: return "map";
        case Kind::tagged: return "enum";
    }
    return "unit value";
}

bool operator==(const YamlValue& a, const YamlValue& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case YamlValue::Kind::null: return true;
        case YamlValue::Kind::boolean: return a.bool_ == b.bool_;
        case YamlValue::Kind::unsigned_integer: return a.unsigned_ == b.unsigned_;
        case YamlValue::Kind::negative_integer: return a.negative_ == b.negative_;
        case YamlValue::Kind::floating:
            return a.float_ == b.float_ || (std::isnan(a.float_) && std::isnan(b.float_));
        case YamlValue::Kind::text: return a.text_ == b.text_;
        case YamlValue::Kind::sequence: return a.items_ == b.items_;
        case YamlValue::Kind::mapping: return a.entries_ == b.entries_;
        case YamlValue::Kind::tagged: return a.text_ == b.text_ && a.items_ == b.items_;
    }
    return false;
}

}  // namespace quorvel::schema
