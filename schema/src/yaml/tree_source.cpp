// Reading records from the value tree: text only from text nodes, null
// lists and maps read as empty, tags set aside except around enum values.
#include <fmt/format.h>

#include "quorvel/schema/yaml/record_reader.hpp"
#include "quorvel/schema/yaml/yaml_scalars.hpp"

namespace quorvel::schema::detail {
namespace {

std::string invalid_type(const YamlValue& v, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", v.describe(), expected);
}

}  // namespace

YamlError TreeSource::error_here(std::string message) const {
    return YamlError::located(std::move(message), path_.text(), cur_->mark());
}

YamlError TreeSource::record_error(std::string message) const {
    const RecordFrame& r = records_.back();
    return YamlError::located(std::move(message), path_.text(r.path_depth), r.mark);
}

std::expected<bool, YamlError> TreeSource::take_null() {
    return cur_->is(YamlValue::Kind::null);
}

Status TreeSource::read_text(std::string& out) {
    YamlValue& v = cur_->untagged();
    if (!v.is(YamlValue::Kind::text))
        return std::unexpected(error_here(invalid_type(v, "a string")));
    out = std::move(v.str());
    return {};
}

Status TreeSource::read_bool(bool& out) {
    const YamlValue& v = cur_->untagged();
    if (!v.is(YamlValue::Kind::boolean)) {
        return std::unexpected(error_here(invalid_type(v, "a boolean")));
    }
    out = v.as_bool();
    return {};
}

Status TreeSource::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view name) {
    const YamlValue& v = cur_->untagged();
    if (v.is(YamlValue::Kind::unsigned_integer) && v.as_unsigned() <= max) {
        out = v.as_unsigned();
        return {};
    }
    if (v.is(YamlValue::Kind::unsigned_integer) || v.is(YamlValue::Kind::negative_integer)) {
        return std::unexpected(
            error_here(fmt::format("invalid value: {}, expected {}", v.describe(), name)));
    }
    return std::unexpected(error_here(invalid_type(v, name)));
}

Status TreeSource::read_float(double& out) {
    const YamlValue& v = cur_->untagged();
    switch (v.kind()) {
        case YamlValue::Kind::unsigned_integer:
            out = static_cast<double>(v.as_unsigned());
            return {};
        case YamlValue::Kind::negative_integer:
            out = static_cast<double>(v.as_negative());
            return {};
        case YamlValue::Kind::floating:
            out = v.as_float();
            return {};
        default:
            return std::unexpected(error_here(invalid_type(v, "f64")));
    }
}

Status TreeSource::read_enum(const EnumTable& table, std::uint8_t& ordinal) {
    const YamlValue& v = *cur_;  // tags name variants here, so they are not set aside
    if (v.is(YamlValue::Kind::text)) {
        int found = find_variant(table, v.str());
        if (found < 0) return std::unexpected(error_here(unknown_variant_message(table, v.str())));
        ordinal = static_cast<std::uint8_t>(found);
        return {};
    }
    if (v.is(YamlValue::Kind::tagged)) {
        int found = find_variant(table, v.tag_name());
        if (found < 0)
            return std::unexpected(record_error(unknown_variant_message(table, v.tag_name())));
        const YamlValue& content = v.tagged_value();
        switch (content.kind()) {
            case YamlValue::Kind::null:
                break;
            case YamlValue::Kind::sequence:
            case YamlValue::Kind::mapping:
            case YamlValue::Kind::tagged:
                return std::unexpected(error_here(invalid_type(content, "unit")));
            default:
                return std::unexpected(error_here(fmt::format("invalid value: {}, expected null",
                                                              describe_string(content.str()))));
        }
        ordinal = static_cast<std::uint8_t>(found);
        return {};
    }
    return std::unexpected(error_here(invalid_type(v, "a variant name or a tagged enum value")));
}

std::expected<bool, YamlError> TreeSource::begin_record(std::string_view expectation) {
    YamlValue& v = cur_->untagged();
    if (v.is(YamlValue::Kind::null)) {
        records_.push_back({cur_->mark(), path_.depth(), false});
        return false;
    }
    if (!v.is(YamlValue::Kind::mapping))
        return std::unexpected(error_here(invalid_type(v, expectation)));
    records_.push_back({cur_->mark(), path_.depth(), true});
    frames_.push_back({&v, 0});
    return true;
}

bool TreeSource::next_entry() {
    Frame& f = frames_.back();
    if (f.next >= f.node->entries().size()) return false;
    cur_ = &f.node->entries()[f.next].key;
    return true;
}

std::expected<std::size_t, YamlError> TreeSource::read_key(const KeyLookup& keys) {
    const YamlValue& k = cur_->untagged();
    if (!k.is(YamlValue::Kind::text)) {
        return std::unexpected(error_here(invalid_type(k, "field identifier")));
    }
    const std::string_view key = k.str();
    if (const int i = keys.find(key); i >= 0) {
        path_.push_key(key);
        Frame& f = frames_.back();
        cur_ = &f.node->entries()[f.next].value;
        return static_cast<std::size_t>(i);
    }
    return std::unexpected(error_here(
        fmt::format("unknown field `{}`, expected {}", k.str(), expected_list(keys.keys))));
}

// A node read is never read again, so it is let go at once: the record grows
// as the tree shrinks, instead of both being whole at the end of the read.
// Its mark stays, for any error placed at it afterwards.
void TreeSource::end_entry() {
    path_.pop();
    Frame& f = frames_.back();
    f.node->entries()[f.next].value.release();
    ++f.next;
}

void TreeSource::end_record() {
    if (records_.back().opened) frames_.pop_back();
    records_.pop_back();
}

std::expected<bool, YamlError> TreeSource::begin_list() {
    YamlValue& v = cur_->untagged();
    if (v.is(YamlValue::Kind::null)) return false;
    if (!v.is(YamlValue::Kind::sequence))
        return std::unexpected(error_here(invalid_type(v, "a sequence")));
    frames_.push_back({&v, 0});
    return true;
}

bool TreeSource::next_element() {
    Frame& f = frames_.back();
    if (f.next >= f.node->items().size()) return false;
    cur_ = &f.node->items()[f.next];
    path_.push_index(f.next);
    return true;
}

void TreeSource::end_element() {
    path_.pop();
    Frame& f = frames_.back();
    f.node->items()[f.next].release();
    ++f.next;
}

void TreeSource::end_list() {
    frames_.pop_back();
}

std::expected<bool, YamlError> TreeSource::begin_map() {
    YamlValue& v = cur_->untagged();
    if (v.is(YamlValue::Kind::null)) return false;
    if (!v.is(YamlValue::Kind::mapping))
        return std::unexpected(error_here(invalid_type(v, "a map")));
    frames_.push_back({&v, 0});
    return true;
}

std::expected<std::string, YamlError> TreeSource::read_map_key() {
    const YamlValue& k = cur_->untagged();
    if (!k.is(YamlValue::Kind::text))
        return std::unexpected(error_here(invalid_type(k, "a string")));
    path_.push_key(k.str());
    Frame& f = frames_.back();
    cur_ = &f.node->entries()[f.next].value;
    return k.str();
}

void TreeSource::end_map() {
    frames_.pop_back();
}

}  // namespace quorvel::schema::detail
