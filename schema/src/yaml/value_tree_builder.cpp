// Builds the value tree from a document's events: the core-schema typing of
// scalars, alias expansion under the shared budgets, the depth budget, and
// the refusal of a key repeated inside one mapping.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "quorvel/schema/yaml/alias_budget.hpp"
#include "quorvel/schema/yaml/node_path.hpp"
#include "quorvel/schema/yaml/yaml_scalars.hpp"
#include "quorvel/schema/yaml/yaml_value.hpp"

namespace quorvel::schema {
namespace {

using Result = std::expected<YamlValue, YamlError>;
using Built = std::expected<void, YamlError>;

// Every node is built where it finally lies (a default node in its parent's
// list) rather than returned and moved into place.
class TreeBuilder {
  public:
    TreeBuilder(const YamlDocument& doc, ValueTreeOptions options)
        : doc_(doc), options_(options), budget_(doc) {}

    Built build_root(YamlValue& out) {
        std::size_t pos = 0;
        return build(pos, out);
    }

  private:
    [[nodiscard]] std::expected<const YamlEvent*, YamlError> event(std::size_t pos) const {
        if (pos < doc_.events.size()) return &doc_.events[pos];
        if (doc_.pending_error) return std::unexpected(*doc_.pending_error);
        return std::unexpected(YamlError::end_of_input());
    }

    YamlError located(std::string message, TextMark mark) const {
        return YamlError::located(std::move(message), path_.text(), mark);
    }

    // `out` is a null node.
    Built build(std::size_t& pos, YamlValue& out) {
        auto ev = event(pos);
        if (!ev) return std::unexpected(ev.error());
        const YamlEvent& e = **ev;
        switch (e.type) {
            case YamlEvent::Type::end_of_input:
                ++pos;
                out = YamlValue::null(e.mark);
                return {};
            case YamlEvent::Type::alias: {
                std::size_t target = e.target();
                if (!budget_.charge(target)) {
                    return std::unexpected(YamlError::repetition_limit());
                }
                auto v = build(target, out);
                ++pos;
                return v;
            }
            case YamlEvent::Type::scalar:
                ++pos;
                return scalar(e, out);
            case YamlEvent::Type::sequence_start:
            case YamlEvent::Type::mapping_start: {
                if (depth_ == kDepthBudget) {
                    return std::unexpected(YamlError::recursion_limit(e.mark));
                }
                ++depth_;
                const bool tagged = is_local_or_foreign_tag(e);
                YamlValue inner;
                YamlValue& target = tagged ? inner : out;
                Built v = e.type == YamlEvent::Type::sequence_start ? sequence(pos, target)
                                                                    : mapping(pos, target);
                --depth_;
                if (!v) return v;
                if (tagged) out = YamlValue::tagged(std::string(e.tag()), std::move(inner), e.mark);
                return {};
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

    Built sequence(std::size_t& pos, YamlValue& out) {
        std::vector<YamlValue>& items = out.assign_sequence(doc_.events[pos].mark);
        items.reserve(child_count(pos));
        ++pos;
        for (;;) {
            auto ev = event(pos);
            if (!ev) return std::unexpected(ev.error());
            if ((*ev)->type == YamlEvent::Type::sequence_end) break;
            path_.push_index(items.size());
            items.emplace_back();
            Built item = build(pos, items.back());
            path_.pop();
            if (!item) return item;
        }
        ++pos;
        return {};
    }

    static constexpr std::size_t kLinearKeyCheck = 16;

    Built mapping(std::size_t& pos, YamlValue& out) {
        TextMark mark = doc_.events[pos].mark;
        std::vector<YamlEntry>& entries = out.assign_mapping(mark);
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
        using KeySet = std::unordered_set<std::size_t, decltype(hash), decltype(equal)>;
        std::optional<KeySet> text_keys;                           // made only for a large mapping
        std::array<std::size_t, kLinearKeyCheck> small_text_keys;  // the first small_count are set
        std::size_t small_count = 0;
        auto repeats_text_key = [&](std::size_t index) {
            if (small_count < kLinearKeyCheck) {
                for (std::size_t k = 0; k < small_count; ++k) {
                    if (equal(small_text_keys[k], index)) return true;
                }
                small_text_keys[small_count++] = index;
                return false;
            }
            if (!text_keys) {
                text_keys.emplace(0, hash, equal);
                text_keys->insert(small_text_keys.begin(), small_text_keys.end());
            }
            return !text_keys->insert(index).second;
        };
        std::vector<std::size_t> other_keys;
        for (;;) {
            auto ev = event(pos);
            if (!ev) return std::unexpected(ev.error());
            if ((*ev)->type == YamlEvent::Type::mapping_end) break;
            entries.emplace_back();
            const std::size_t index = entries.size() - 1;
            Built key = build(pos, entries[index].key);
            if (!key) return key;
            const YamlValue& k = entries[index].key;
            bool text_key = k.is(YamlValue::Kind::text);
            bool repeated = false;
            if (text_key) {
                repeated = repeats_text_key(index);
            } else {
                for (std::size_t other : other_keys) {
                    if (entries[other].key == k) repeated = true;
                }
                other_keys.push_back(index);
            }
            if (repeated) {
                return std::unexpected(located(duplicate_message(k), mark));
            }
            if (text_key) {
                path_.push_key(k.str());
            } else {
                path_.push_unnamed();
            }
            Built value = build(pos, entries[index].value);
            path_.pop();
            if (!value) return value;
        }
        ++pos;
        return {};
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

    Built scalar(const YamlEvent& e, YamlValue& out) {
        if (e.has_tag && e.tag().starts_with(kCoreTagPrefix)) return core_tagged_scalar(e, out);
        if (!e.has_tag) return untagged_scalar(e, out);
        YamlValue inner;
        Built v = untagged_scalar(e, inner);
        if (!v) return v;
        out = YamlValue::tagged(std::string(e.tag()), std::move(inner), e.mark);
        return {};
    }

    Built number_from(const PlainScalar& p, const YamlEvent& e, YamlValue& out) {
        if (!p.negative) {
            if (p.magnitude > UINT64_MAX) return out_of_range(p, e, out);
            return with_text(
                YamlValue::unsigned_integer(static_cast<std::uint64_t>(p.magnitude), e.mark), e,
                out);
        }
        if (!p.fits_i64()) return out_of_range(p, e, out);
        return with_text(
            YamlValue::negative_integer(
                static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(p.magnitude)), e.mark),
            e, out);
    }

    Built out_of_range(const PlainScalar& p, const YamlEvent& e, YamlValue& out) {
        if (options_.wide_integers_as_floats) {
            // The conversion rounds to the nearest double.
            const double magnitude = static_cast<double>(p.magnitude);
            return with_text(YamlValue::floating(p.negative ? -magnitude : magnitude, e.mark), e,
                             out);
        }
        return std::unexpected(located(
            fmt::format("invalid type: integer `{}` as {}, expected any YAML value",
                        format_integer(p.negative, p.magnitude), p.negative ? "i128" : "u128"),
            e.mark));
    }

    static Built with_text(YamlValue v, const YamlEvent& e, YamlValue& out) {
        v.set_source_text(std::string(e.text()));
        out = std::move(v);
        return {};
    }

    static Built text(const YamlEvent& e, YamlValue& out) {
        out.assign_text(e.text(), e.mark);
        return {};
    }

    Built untagged_scalar(const YamlEvent& e, YamlValue& out) {
        if (e.style != ScalarStyle::plain) return text(e, out);
        PlainScalar p = classify_plain(e.text());
        switch (p.kind) {
            case PlainScalar::Kind::null:
                return with_text(YamlValue::null(e.mark), e, out);
            case PlainScalar::Kind::boolean:
                return with_text(YamlValue::boolean(p.boolean, e.mark), e, out);
            case PlainScalar::Kind::integer:
                return number_from(p, e, out);
            case PlainScalar::Kind::floating:
                return with_text(YamlValue::floating(p.floating_value, e.mark), e, out);
            case PlainScalar::Kind::leading_zero_digits:
            case PlainScalar::Kind::text:
                break;
        }
        return text(e, out);
    }

    Built core_tagged_scalar(const YamlEvent& e, YamlValue& out) {
        std::string_view kind = std::string_view(e.tag()).substr(kCoreTagPrefix.size());
        auto refuse = [&](std::string_view expected) -> Built {
            return std::unexpected(located(
                fmt::format("invalid value: {}, expected {}", describe_string(e.text()), expected),
                e.mark));
        };
        if (kind == "null") {
            if (!is_null_word(e.text())) return refuse("null");
            return with_text(YamlValue::null(e.mark), e, out);
        }
        if (kind == "bool") {
            bool b = false;
            if (!parse_bool_spelling(e.text(), b)) return refuse("a boolean");
            return with_text(YamlValue::boolean(b, e.mark), e, out);
        }
        if (kind == "int") {
            PlainScalar p;
            if (!parse_integer_spelling(e.text(), p)) return refuse("an integer");
            return number_from(p, e, out);
        }
        if (kind == "float") {
            double f = 0;
            if (!parse_float_spelling(e.text(), f)) return refuse("a float");
            return with_text(YamlValue::floating(f, e.mark), e, out);
        }
        return text(e, out);
    }

    const YamlDocument& doc_;
    const ValueTreeOptions options_;
    detail::AliasBudget budget_;
    detail::NodePath path_;
    std::size_t depth_ = 0;
};

}  // namespace

std::expected<YamlValue, YamlError> build_value_tree(const YamlDocument& doc,
                                                     ValueTreeOptions options) {
    // A text of two documents is refused as such, whatever the first holds.
    if (doc.has_second_document) return std::unexpected(YamlError::multiple_documents());
    TreeBuilder builder(doc, options);
    Result root(std::in_place);
    if (auto built = builder.build_root(*root); !built) return std::unexpected(built.error());
    if (doc.pending_error) return std::unexpected(*doc.pending_error);
    return root;
}

std::expected<YamlValue, YamlError> parse_value_tree(std::string_view text) {
    return build_value_tree(parse_document(text, TextLifetime::borrowed));
}

}  // namespace quorvel::schema
