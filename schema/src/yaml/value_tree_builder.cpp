// Builds the value tree from a document's events: the core-schema typing of
// scalars, alias expansion under the shared budgets, the depth budget, and
// the refusal of a key repeated inside one mapping.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <unordered_set>

#include "quorvel/schema/alias_budget.hpp"
#include "quorvel/schema/node_path.hpp"
#include "quorvel/schema/yaml_scalars.hpp"
#include "quorvel/schema/yaml_value.hpp"

namespace quorvel::schema {
namespace {

using Result = std::expected<YamlValue, YamlError>;

class TreeBuilder {
  public:
    explicit TreeBuilder(const YamlDocument& doc) : doc_(doc), budget_(doc) {}

    Result build_root() {
        std::size_t pos = 0;
        return build(pos);
    }

  private:
    std::expected<const YamlEvent*, YamlError> event(std::size_t pos) const {
        if (pos < doc_.events.size()) return &doc_.events[pos];
        if (doc_.pending_error) return std::unexpected(*doc_.pending_error);
        return std::unexpected(YamlError::end_of_input());
    }

    YamlError located(std::string message, TextMark mark) const {
        return YamlError::located(std::move(message), path_.text(), mark);
    }

    Result build(std::size_t& pos) {
        auto ev = event(pos);
        if (!ev) return std::unexpected(ev.error());
        const YamlEvent& e = **ev;
        switch (e.type) {
            case YamlEvent::Type::end_of_input:
                ++pos;
                return YamlValue::null(e.mark);
            case YamlEvent::Type::alias: {
                std::size_t target = e.target();
                if (!budget_.charge(target)) {
                    return std::unexpected(YamlError::repetition_limit());
                }
                auto v = build(target);
                ++pos;
                return v;
            }
            case YamlEvent::Type::scalar:
                ++pos;
                return scalar(e);
            case YamlEvent::Type::sequence_start:
            case YamlEvent::Type::mapping_start: {
                if (depth_ == kDepthBudget) {
                    return std::unexpected(YamlError::recursion_limit(e.mark));
                }
                ++depth_;
                Result v = e.type == YamlEvent::Type::sequence_start ? sequence(pos) : mapping(pos);
                --depth_;
                if (!v) return v;
                if (is_local_or_foreign_tag(e))
                    return YamlValue::tagged(std::string(e.tag()), std::move(*v), e.mark);
                return v;
            }
            case YamlEvent::Type::sequence_end:
            case YamlEvent::Type::mapping_end:
                break;
        }
        return std::unexpected(located("unexpected end of a collection", e.mark));
    }

    static bool is_local_or_foreign_tag(const YamlEvent& e) {
        return e.has_tag && !e.tag().starts_with(kCoreTagPrefix);
    }

    // How many nodes the collection starting at `start` holds directly (an
    // upper bound when the parser stopped inside it), so that its list is
    // allocated once at its size: growing by doubling left a quarter of a
    // large tree unused.
    std::size_t child_count(std::size_t start) const {
        const std::size_t end = doc_.node_end(start) - 1;  // the end event, or past the list
        std::size_t n = 0;
        for (std::size_t i = start + 1; i < end && i < doc_.events.size(); i = doc_.node_end(i)) {
            ++n;
        }
        return n;
    }

    Result sequence(std::size_t& pos) {
        TextMark mark = doc_.events[pos].mark;
        std::vector<YamlValue> items;
        items.reserve(child_count(pos));
        ++pos;
        for (;;) {
            auto ev = event(pos);
            if (!ev) return std::unexpected(ev.error());
            if ((*ev)->type == YamlEvent::Type::sequence_end) break;
            path_.push_index(items.size());
            Result item = build(pos);
            path_.pop();
            if (!item) return item;
            items.push_back(std::move(*item));
        }
        ++pos;
        return YamlValue::sequence(std::move(items), mark);
    }

    static constexpr std::size_t kLinearKeyCheck = 16;

    Result mapping(std::size_t& pos) {
        TextMark mark = doc_.events[pos].mark;
        std::vector<YamlEntry> entries;
        entries.reserve((child_count(pos) + 1) / 2);
        ++pos;
        // Text keys are checked for repeats by comparison with each other
        // while the mapping is small (most are: a set would cost more than it
        // saves), through a hash set of entry indexes once it grows; the rare
        // keys of other kinds by comparison with each other.
        auto hash = [&entries](std::size_t i) {
            return std::hash<std::string_view>{}(entries[i].key.str());
        };
        auto equal = [&entries](std::size_t a, std::size_t b) {
            return entries[a].key.str() == entries[b].key.str();
        };
        std::unordered_set<std::size_t, decltype(hash), decltype(equal)> text_keys(0, hash, equal);
        std::array<std::size_t, kLinearKeyCheck> small_text_keys{};
        std::size_t small_count = 0;
        auto repeats_text_key = [&](std::size_t index) {
            if (small_count < kLinearKeyCheck) {
                for (std::size_t k = 0; k < small_count; ++k) {
                    if (equal(small_text_keys[k], index)) return true;
                }
                small_text_keys[small_count++] = index;
                return false;
            }
            if (text_keys.empty()) text_keys.insert(small_text_keys.begin(), small_text_keys.end());
            return !text_keys.insert(index).second;
        };
        std::vector<std::size_t> other_keys;
        for (;;) {
            auto ev = event(pos);
            if (!ev) return std::unexpected(ev.error());
            if ((*ev)->type == YamlEvent::Type::mapping_end) break;
            Result key = build(pos);
            if (!key) return key;
            bool text_key = key->is(YamlValue::Kind::text);
            entries.emplace_back(std::move(*key));
            std::size_t index = entries.size() - 1;
            bool repeated = false;
            if (text_key) {
                repeated = repeats_text_key(index);
            } else {
                for (std::size_t other : other_keys) {
                    if (entries[other].key == entries[index].key) repeated = true;
                }
                other_keys.push_back(index);
            }
            if (repeated) {
                return std::unexpected(located(duplicate_message(entries[index].key), mark));
            }
            const YamlValue& k = entries[index].key;
            if (text_key) {
                path_.push_key(k.str());
            } else {
                path_.push_unnamed();
            }
            Result value = build(pos);
            path_.pop();
            if (!value) return value;
            entries[index].value = std::move(*value);
        }
        ++pos;
        return YamlValue::mapping(std::move(entries), mark);
    }

    static std::string duplicate_message(const YamlValue& key) {
        switch (key.kind()) {
            case YamlValue::Kind::null:
                return "duplicate entry with null key";
            case YamlValue::Kind::boolean:
                return fmt::format("duplicate entry with key `{}`",
                                   key.as_bool() ? "true" : "false");
            case YamlValue::Kind::unsigned_integer:
                return fmt::format("duplicate entry with key {}", key.as_unsigned());
            case YamlValue::Kind::negative_integer:
                return fmt::format("duplicate entry with key {}", key.as_negative());
            case YamlValue::Kind::floating: {
                double f = key.as_float();
                std::string n = std::isnan(f)   ? ".nan"
                                : std::isinf(f) ? (f < 0 ? "-.inf" : ".inf")
                                                : format_float(f);
                return fmt::format("duplicate entry with key {}", n);
            }
            case YamlValue::Kind::text:
                // The description's quoting without its "string " prefix.
                return fmt::format("duplicate entry with key {}",
                                   std::string_view(describe_string(key.str())).substr(7));
            default:
                return "duplicate entry in YAML map";
        }
    }

    Result scalar(const YamlEvent& e) {
        if (e.has_tag && e.tag().starts_with(kCoreTagPrefix)) return core_tagged_scalar(e);
        if (!e.has_tag) return untagged_scalar(e);  // built in place, not moved
        Result v = untagged_scalar(e);
        if (!v) return v;
        return YamlValue::tagged(std::string(e.tag()), std::move(*v), e.mark);
    }

    Result number_from(const PlainScalar& p, const YamlEvent& e) {
        if (!p.negative) {
            if (p.magnitude > UINT64_MAX) return out_of_range(p, e);
            return with_text(
                YamlValue::unsigned_integer(static_cast<std::uint64_t>(p.magnitude), e.mark), e);
        }
        if (!p.fits_i64()) return out_of_range(p, e);
        return with_text(
            YamlValue::negative_integer(
                static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(p.magnitude)), e.mark),
            e);
    }

    Result out_of_range(const PlainScalar& p, const YamlEvent& e) {
        return std::unexpected(located(
            fmt::format("invalid type: integer `{}` as {}, expected any YAML value",
                        format_integer(p.negative, p.magnitude), p.negative ? "i128" : "u128"),
            e.mark));
    }

    static YamlValue with_text(YamlValue v, const YamlEvent& e) {
        v.set_source_text(std::string(e.text()));
        return v;
    }

    Result untagged_scalar(const YamlEvent& e) {
        if (e.style != ScalarStyle::plain) return YamlValue::text(std::string(e.text()), e.mark);
        PlainScalar p = classify_plain(e.text());
        switch (p.kind) {
            case PlainScalar::Kind::null:
                return with_text(YamlValue::null(e.mark), e);
            case PlainScalar::Kind::boolean:
                return with_text(YamlValue::boolean(p.boolean, e.mark), e);
            case PlainScalar::Kind::integer:
                return number_from(p, e);
            case PlainScalar::Kind::floating:
                return with_text(YamlValue::floating(p.floating_value, e.mark), e);
            case PlainScalar::Kind::leading_zero_digits:
            case PlainScalar::Kind::text:
                break;
        }
        return YamlValue::text(std::string(e.text()), e.mark);
    }

    Result core_tagged_scalar(const YamlEvent& e) {
        std::string_view kind = std::string_view(e.tag()).substr(kCoreTagPrefix.size());
        auto refuse = [&](std::string_view expected) -> Result {
            return std::unexpected(located(
                fmt::format("invalid value: {}, expected {}", describe_string(e.text()), expected),
                e.mark));
        };
        if (kind == "null") {
            if (!is_null_word(e.text())) return refuse("null");
            return with_text(YamlValue::null(e.mark), e);
        }
        if (kind == "bool") {
            bool b = false;
            if (!parse_bool_spelling(e.text(), b)) return refuse("a boolean");
            return with_text(YamlValue::boolean(b, e.mark), e);
        }
        if (kind == "int") {
            PlainScalar p;
            if (!parse_integer_spelling(e.text(), p)) return refuse("an integer");
            return number_from(p, e);
        }
        if (kind == "float") {
            double f = 0;
            if (!parse_float_spelling(e.text(), f)) return refuse("a float");
            return with_text(YamlValue::floating(f, e.mark), e);
        }
        return YamlValue::text(std::string(e.text()), e.mark);
    }

    const YamlDocument& doc_;
    detail::AliasBudget budget_;
    detail::NodePath path_;
    std::size_t depth_ = 0;
};

}  // namespace

std::expected<YamlValue, YamlError> build_value_tree(const YamlDocument& doc) {
    TreeBuilder builder(doc);
    auto root = builder.build_root();
    if (!root) return root;
    if (doc.pending_error) return std::unexpected(*doc.pending_error);
    if (doc.has_second_document) return std::unexpected(YamlError::multiple_documents());
    return root;
}

std::expected<YamlValue, YamlError> parse_value_tree(std::string_view text) {
    return build_value_tree(parse_document(text));
}

}  // namespace quorvel::schema
