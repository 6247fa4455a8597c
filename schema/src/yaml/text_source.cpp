// Reading records straight from a document's events. Every error is placed:
// the innermost node that failed gives its path and the mark where it begins;
// errors about a whole record (missing or repeated keys, a variant named by
// an unknown tag) are placed where that record begins.
#include <fmt/format.h>

#include "quorvel/schema/yaml/record_reader.hpp"
#include "quorvel/schema/yaml/yaml_scalars.hpp"

namespace quorvel::schema::detail {
namespace {

using Type = YamlEvent::Type;

// Scalars typed as numbers or booleans: plain ones without a tag or with a
// local tag, and literal block scalars that carry the matching core tag.
bool typed_form(const YamlEvent& e, std::string_view core_tag) {
    if (e.type != Type::scalar) return false;
    if (e.style == ScalarStyle::plain) return !e.has_tag || is_local_tag(e) || e.tag() == core_tag;
    return e.style == ScalarStyle::literal && e.tag() == core_tag;
}

std::string describe_plain_integer(const PlainScalar& p) {
    std::string d = describe_integer(p.negative, p.magnitude);
    if (!p.negative && p.magnitude > UINT64_MAX) d += " as u128";
    if (p.negative && !p.fits_i64()) d += " as i128";
    return d;
}

// How the value under a key node is named: a key given by an alias has no
// text of its own where it stands, so its value is named "?". `at` is where
// the key node stands; the node entered begins elsewhere only through an
// alias.
template <class Node>
std::string_view key_path_text(const Node& key, std::size_t at, std::string_view text) {
    return key.index != at ? std::string_view("?") : text;
}

bool is_empty_plain(const YamlEvent& e) {
    return e.type == Type::end_of_input ||
           (e.type == Type::scalar && e.style == ScalarStyle::plain && e.text().empty());
}

}  // namespace

TextSource::TextSource(const YamlDocument& doc) : doc_(doc), budget_(doc) {}

std::expected<const YamlEvent*, YamlError> TextSource::peek() const {
    if (pos_ < doc_.events.size()) return &doc_.events[pos_];
    if (doc_.pending_error) return std::unexpected(*doc_.pending_error);
    return std::unexpected(YamlError::end_of_input());
}

std::expected<TextSource::Node, YamlError> TextSource::enter() {
    auto e = peek();
    if (!e) return std::unexpected(e.error());
    if ((*e)->type != Type::alias) return Node{*e, pos_, pos_ + 1};
    std::size_t target = (*e)->target();
    if (!budget_.charge(target)) {
        return std::unexpected(YamlError::repetition_limit());
    }
    return Node{&doc_.events[target], target, pos_ + 1};
}

YamlError TextSource::located(std::string message, TextMark mark) const {
    return YamlError::located(std::move(message), path_.text(), mark);
}

YamlError TextSource::located_at_record(std::string message) const {
    const RecordFrame& r = records_.back();
    return YamlError::located(std::move(message), path_.text(r.path_depth), r.mark);
}

YamlError TextSource::record_error(std::string message) const {
    return located_at_record(std::move(message));
}

std::string TextSource::type_error(const YamlEvent& e, std::string_view expected) const {
    std::string found;
    switch (e.type) {
        case Type::sequence_start:
            found = "sequence";
            break;
        case Type::mapping_start:
            found = "map";
            break;
        case Type::end_of_input:
            found = "unit value";
            break;
        default: {
            if (e.has_tag && e.tag().starts_with(kCoreTagPrefix) &&
                (e.tag() == kBoolTag || e.tag() == kIntTag || e.tag() == kFloatTag ||
                 e.tag() == kNullTag)) {
                // Described by its own tag's reading; a text that does not
                // fit the tag is a wrong value whatever was expected.
                PlainScalar p;
                bool b = false;
                double f = 0;
                std::string_view tag_expected;
                if (e.tag() == kBoolTag) {
                    if (parse_bool_spelling(e.text(), b)) found = describe_bool(b);
                    tag_expected = "a boolean";
                } else if (e.tag() == kIntTag) {
                    if (parse_integer_spelling(e.text(), p)) found = describe_plain_integer(p);
                    tag_expected = "an integer";
                } else if (e.tag() == kFloatTag) {
                    if (parse_float_spelling(e.text(), f)) found = describe_float(f);
                    tag_expected = "a float";
                } else {
                    if (is_null_word(e.text())) found = "unit value";
                    tag_expected = "null";
                }
                if (found.empty()) {
                    return fmt::format("invalid value: {}, expected {}", describe_string(e.text()),
                                       tag_expected);
                }
            } else if (e.style == ScalarStyle::plain && (!e.has_tag || is_local_tag(e))) {
                PlainScalar p = classify_plain(e.text());
                switch (p.kind) {
                    case PlainScalar::Kind::null:
                        found = "unit value";
                        break;
                    case PlainScalar::Kind::boolean:
                        found = describe_bool(p.boolean);
                        break;
                    case PlainScalar::Kind::integer:
                        found = describe_plain_integer(p);
                        break;
                    case PlainScalar::Kind::floating:
                        found = describe_float(p.floating_value);
                        break;
                    default:
                        found = describe_string(e.text());
                        break;
                }
            } else {
                found = describe_string(e.text());
            }
        }
    }
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

Status TextSource::open_collection(const Node& n) {
    if (depth_left_ == 0) return std::unexpected(YamlError::recursion_limit(n.event->mark));
    --depth_left_;
    bool via_alias = n.index != pos_;
    open_.push_back({via_alias ? n.resume : kAfterEnd, 0});
    pos_ = n.index + 1;
    return {};
}

void TextSource::close_collection() {
    std::size_t resume = open_.back().resume;
    open_.pop_back();
    pos_ = resume == kAfterEnd ? pos_ + 1 : resume;
    ++depth_left_;
}

std::expected<bool, YamlError> TextSource::take_null() {
    auto e = peek();
    if (!e) return false;  // the value's own reading meets the same error
    const YamlEvent* ev = *e;
    bool via_alias = ev->type == Type::alias;
    if (via_alias) ev = &doc_.events[ev->target()];
    bool null = false;
    if (ev->type == Type::end_of_input) {
        null = true;
    } else if (ev->type == Type::scalar && ev->style == ScalarStyle::plain) {
        if (!ev->has_tag) {
            null = is_null_spelling(ev->text());
        } else if (ev->tag() == kNullTag) {
            if (!is_null_word(ev->text())) {
                return std::unexpected(located_at_record(
                    fmt::format("invalid value: {}, expected null", describe_string(ev->text()))));
            }
            null = true;
        }
    }
    if (!null) return false;
    if (via_alias && !budget_.charge((*e)->target()))
        return std::unexpected(YamlError::repetition_limit());
    ++pos_;
    return true;
}

Status TextSource::read_text(std::string& out) {
    auto n = enter();
    if (!n) return std::unexpected(n.error());
    const YamlEvent& e = *n->event;
    if (e.type == Type::scalar || e.type == Type::end_of_input) {
        out = e.text();
        pos_ = n->resume;
        return {};
    }
    return std::unexpected(located(type_error(e, "a string"), e.mark));
}

Status TextSource::read_bool(bool& out) {
    auto n = enter();
    if (!n) return std::unexpected(n.error());
    const YamlEvent& e = *n->event;
    if (typed_form(e, kBoolTag) && parse_bool_spelling(e.text(), out)) {
        pos_ = n->resume;
        return {};
    }
    return std::unexpected(located(type_error(e, "a boolean"), e.mark));
}

Status TextSource::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view name) {
    auto n = enter();
    if (!n) return std::unexpected(n.error());
    const YamlEvent& e = *n->event;
    PlainScalar p;
    if (typed_form(e, kIntTag) && parse_integer_spelling(e.text(), p) &&
        (p.kind == PlainScalar::Kind::integer || e.tag() == kIntTag)) {
        if (p.negative || p.magnitude > max) {
            return std::unexpected(located(
                fmt::format("invalid value: {}, expected {}", describe_plain_integer(p), name),
                e.mark));
        }
        out = static_cast<std::uint64_t>(p.magnitude);
        pos_ = n->resume;
        return {};
    }
    return std::unexpected(located(type_error(e, name), e.mark));
}

Status TextSource::read_float(double& out) {
    auto n = enter();
    if (!n) return std::unexpected(n.error());
    const YamlEvent& e = *n->event;
    if (typed_form(e, kFloatTag) && parse_float_spelling(e.text(), out)) {
        pos_ = n->resume;
        return {};
    }
    return std::unexpected(located(type_error(e, "f64"), e.mark));
}

Status TextSource::read_enum(const EnumTable& table, std::uint8_t& ordinal) {
    auto n = enter();
    if (!n) return std::unexpected(n.error());
    const YamlEvent& e = *n->event;
    if (is_local_tag(e)) {
        // The tag names the variant ("!" alone is the name "!"); its content
        // must then be empty.
        std::string_view name =
            e.tag() == "!" ? std::string_view("!") : std::string_view(e.tag()).substr(1);
        int found = find_variant(table, name);
        if (found < 0)
            return std::unexpected(located_at_record(unknown_variant_message(table, name)));
        if (e.type == Type::scalar) {
            if (e.style != ScalarStyle::plain || !is_null_spelling(e.text())) {
                return std::unexpected(located(
                    fmt::format("invalid value: {}, expected null", describe_string(e.text())),
                    e.mark));
            }
            ordinal = static_cast<std::uint8_t>(found);
            pos_ = n->resume;
            return {};
        }
        return std::unexpected(located(type_error(e, "unit"), e.mark));
    }
    if (e.type == Type::sequence_start || e.type == Type::mapping_start) {
        return std::unexpected(located(type_error(e, "a YAML tag starting with '!'"), e.mark));
    }
    int found = find_variant(table, e.text());
    if (found < 0)
        return std::unexpected(located(unknown_variant_message(table, e.text()), e.mark));
    ordinal = static_cast<std::uint8_t>(found);
    pos_ = n->resume;
    return {};
}

std::expected<bool, YamlError> TextSource::begin_record(std::string_view expectation) {
    auto n = enter();
    if (!n) return std::unexpected(n.error());
    const YamlEvent& e = *n->event;
    if (e.type == Type::mapping_start) {
        if (auto st = open_collection(*n); !st) return std::unexpected(st.error());
        records_.push_back({e.mark, path_.depth(), true});
        return true;
    }
    if (is_empty_plain(e)) {
        records_.push_back({e.mark, path_.depth(), false});
        pos_ = n->resume;
        return false;
    }
    return std::unexpected(located(type_error(e, expectation), e.mark));
}

bool TextSource::next_entry() {
    auto e = peek();
    // On a pending error, go on: the key's reading returns that error.
    return !e || (*e)->type != Type::mapping_end;
}

std::expected<std::size_t, YamlError> TextSource::match_key_text(std::string_view text,
                                                                 const KeyLookup& keys,
                                                                 TextMark mark) const {
    if (const int i = keys.find(text); i >= 0) return static_cast<std::size_t>(i);
    return std::unexpected(located(
        fmt::format("unknown field `{}`, expected {}", text, expected_list(keys.keys)), mark));
}

std::expected<std::size_t, YamlError> TextSource::read_key(const KeyLookup& keys) {
    auto n = enter();
    if (!n) return std::unexpected(n.error());
    const YamlEvent& e = *n->event;
    if (e.type != Type::scalar)
        return std::unexpected(located(type_error(e, "field identifier"), e.mark));
    auto index = match_key_text(e.text(), keys, e.mark);
    if (!index) return index;
    path_.push_key(key_path_text(*n, pos_, e.text()));
    pos_ = n->resume;
    return index;
}

void TextSource::end_entry() {
    path_.pop();
    ++open_.back().count;
}

void TextSource::end_record() {
    if (records_.back().opened) close_collection();
    records_.pop_back();
}

std::expected<bool, YamlError> TextSource::begin_list() {
    auto n = enter();
    if (!n) return std::unexpected(n.error());
    const YamlEvent& e = *n->event;
    if (e.type == Type::sequence_start) {
        if (auto st = open_collection(*n); !st) return std::unexpected(st.error());
        return true;
    }
    if (is_empty_plain(e)) {
        pos_ = n->resume;
        return false;
    }
    return std::unexpected(located(type_error(e, "a sequence"), e.mark));
}

bool TextSource::next_element() {
    auto e = peek();
    if (e && (*e)->type == Type::sequence_end) return false;
    path_.push_index(open_.back().count);
    return true;
}

void TextSource::end_element() {
    path_.pop();
    ++open_.back().count;
}

void TextSource::end_list() {
    close_collection();
}

std::expected<bool, YamlError> TextSource::begin_map() {
    auto n = enter();
    if (!n) return std::unexpected(n.error());
    const YamlEvent& e = *n->event;
    if (e.type == Type::mapping_start) {
        if (auto st = open_collection(*n); !st) return std::unexpected(st.error());
        return true;
    }
    if (is_empty_plain(e)) {
        pos_ = n->resume;
        return false;
    }
    return std::unexpected(located(type_error(e, "a map"), e.mark));
}

std::expected<std::string, YamlError> TextSource::read_map_key() {
    auto n = enter();
    if (!n) return std::unexpected(n.error());
    const YamlEvent& e = *n->event;
    if (e.type != Type::scalar) return std::unexpected(located(type_error(e, "a string"), e.mark));
    path_.push_key(key_path_text(*n, pos_, e.text()));
    pos_ = n->resume;
    return std::string(e.text());
}

void TextSource::end_map() {
    close_collection();
}

}  // namespace quorvel::schema::detail
