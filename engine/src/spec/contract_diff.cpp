// The differences between two contract shapes. Both sides' lists are sorted
// by label and by path, so each comparison is one merge walk; the facts of
// each rule (id, breaking flag, kind) are written once, in facts().

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>

#include "quorvel/engine/spec/contract.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::spec {
namespace {

// The third value leaves the answer to the scope, which change() applies.
enum class Breaking : std::uint8_t { no, yes, for_outputs };

// The part of a change that depends on its rule alone; the id is a view of a string literal and
// never expires.
struct RuleFacts {
    std::string_view id;
    Breaking breaking;
    ChangeKind kind;
};

// The rule's row; a new rule is one more case, which the compiler asks for.
constexpr RuleFacts facts(ChangeRule rule) {
    using R = ChangeRule;
    using B = Breaking;
    using K = ChangeKind;
    switch (rule) {
        case R::operationRemoved:
            return {"operationRemoved", B::yes, K::removed};
        case R::operationAdded:
            return {"operationAdded", B::no, K::added};
        case R::operationDeprecated:
            return {"operationDeprecated", B::no, K::changed};
        case R::shapeChanged:
            return {"shapeChanged", B::yes, K::changed};
        case R::requiredInputAdded:
            return {"requiredInputAdded", B::yes, K::added};
        case R::inputAdded:
            return {"inputAdded", B::no, K::added};
        case R::inputRemoved:
            return {"inputRemoved", B::yes, K::removed};
        case R::inputBecameRequired:
            return {"inputBecameRequired", B::yes, K::changed};
        case R::inputBecameOptional:
            return {"inputBecameOptional", B::no, K::changed};
        case R::inputBecameNonNullable:
            return {"inputBecameNonNullable", B::yes, K::changed};
        case R::inputBecameNullable:
            return {"inputBecameNullable", B::no, K::changed};
        case R::outputAdded:
            return {"outputAdded", B::no, K::added};
        case R::outputRemoved:
            return {"outputRemoved", B::yes, K::removed};
        case R::outputBecameOptional:
            return {"outputBecameOptional", B::yes, K::changed};
        case R::outputBecameRequired:
            return {"outputBecameRequired", B::no, K::changed};
        case R::outputBecameNullable:
            return {"outputBecameNullable", B::yes, K::changed};
        case R::outputBecameNonNullable:
            return {"outputBecameNonNullable", B::no, K::changed};
        case R::typeChanged:
            return {"typeChanged", B::yes, K::changed};
        case R::typeNarrowed:
            return {"typeNarrowed", B::yes, K::changed};
        case R::typeWidened:
            return {"typeWidened", B::for_outputs, K::changed};
        case R::fieldDeprecated:
            return {"fieldDeprecated", B::no, K::changed};
    }
    // Reached only by a value that is none of the enumerators; it gets an empty id and counts as
    // not breaking.
    return {"", B::no, K::changed};
}

// Every change is built here, so its flag and kind cannot disagree with the rule's row.
SchemaChange change(ChangeRule rule, ChangeScope scope, std::string_view label,
                    std::optional<std::string> field, std::string message) {
    const RuleFacts f = facts(rule);
    // typeWidened is the rule that depends on the scope: an input that accepts more values still
    // takes the old ones, but an output may now return a value the client does not know.
    const bool breaking = f.breaking == Breaking::yes ||
                          (f.breaking == Breaking::for_outputs && scope == ChangeScope::output);
    return {.operation = std::string(label),
            .message = std::move(message),
            .field = std::move(field),
            .breaking = breaking,
            .kind = f.kind,
            .scope = scope,
            .rule = rule};
}

// Leaves the field unset, which also puts the change ahead of the operation's field changes in the
// final sort.
SchemaChange operation_change(ChangeRule rule, std::string_view label, std::string message) {
    return change(rule, ChangeScope::operation, label, std::nullopt, std::move(message));
}

// Any scope but input reads as "output", so this suits the scopes of fields and not the operation
// scope.
std::string_view side_word(ChangeScope scope) {
    return scope == ChangeScope::input ? "input" : "output";
}

// The values of an "enum: a | b" type text; none when it is not one.
std::optional<std::set<std::string_view>> enum_values(std::string_view type) {
    constexpr std::string_view kPrefix = "enum: ";
    if (!type.starts_with(kPrefix)) return std::nullopt;
    std::set<std::string_view> values;
    std::string_view rest = type.substr(kPrefix.size());
    while (true) {
        const std::size_t bar = rest.find('|');
        const std::string_view piece = text::trim(rest.substr(0, bar));
        if (!piece.empty()) values.insert(piece);
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    return values;
}

// The rule of a type change, or none when the two texts are one enumeration
// written in another order: the same values are no change to a client.
std::optional<ChangeRule> type_rule(std::string_view old_type, std::string_view new_type) {
    // Both sides must be enumerations to be compared by value; if just one is, the change is a
    // plain typeChanged.
    auto old_values = enum_values(old_type);
    auto new_values = enum_values(new_type);
    if (!old_values || !new_values) return ChangeRule::typeChanged;
    // Equal sets must be ruled out first, since each includes the other and they would be reported
    // as narrowed.
    if (*old_values == *new_values) return std::nullopt;
    // std::ranges::includes needs sorted ranges, which std::set provides. From {a, b, c} to {a, b}
    // is narrowed, from {a, b} to {a, b, c} is widened, and from {a, b} to {a, c} is neither, so
    // it ends as typeChanged.
    if (std::ranges::includes(*old_values, *new_values)) return ChangeRule::typeNarrowed;
    if (std::ranges::includes(*new_values, *old_values)) return ChangeRule::typeWidened;
    return ChangeRule::typeChanged;
}

// The type, required, nullable and deprecated tests are independent, so one field can add up to
// four changes, in that order. Both shapes have the same path, as merge_walk paired them by it.
void field_changed(std::string_view label, ChangeScope scope, const FieldShape& before,
                   const FieldShape& after, std::vector<SchemaChange>& out) {
    const bool input = scope == ChangeScope::input;
    auto state_change = [&](ChangeRule rule, std::string_view state) {
        out.push_back(change(rule, scope, label, after.path,
                             fmt::format("{}: {} is now {}", label, after.path, state)));
    };
    if (before.type != after.type) {
        // Two texts that differ can still give no rule, when they list the same enumeration values
        // in another order; nothing is reported then.
        if (auto rule = type_rule(before.type, after.type)) {
            out.push_back(change(*rule, scope, label, after.path,
                                 fmt::format("{}: {} changed type from {} to {}", label, after.path,
                                             before.type, after.type)));
        }
    }
    // The same flip weighs differently by side: becoming required breaks callers that omit an
    // input, while for an output it is becoming optional that breaks clients relying on it.
    if (before.required != after.required) {
        if (after.required) {
            state_change(input ? ChangeRule::inputBecameRequired : ChangeRule::outputBecameRequired,
                         "required");
        } else {
            state_change(input ? ChangeRule::inputBecameOptional : ChangeRule::outputBecameOptional,
                         "optional");
        }
    }
    // Here too the sides are opposites: an input that stops accepting null is breaking, and so is
    // an output that starts returning it.
    if (before.nullable != after.nullable) {
        if (after.nullable) {
            state_change(input ? ChangeRule::inputBecameNullable : ChangeRule::outputBecameNullable,
                         "nullable");
        } else {
            state_change(
                input ? ChangeRule::inputBecameNonNullable : ChangeRule::outputBecameNonNullable,
                "non-null");
        }
    }
    // Reported in one direction only; a field that is no longer deprecated adds no change.
    if (after.deprecated && !before.deprecated) {
        out.push_back(change(ChangeRule::fieldDeprecated, scope, label, after.path,
                             fmt::format("{}: {} is now deprecated", label, after.path)));
    }
}

void field_added(std::string_view label, ChangeScope scope, const FieldShape& field,
                 std::vector<SchemaChange>& out) {
    // Whether the field is required matters for the rule of an input only, since a new required
    // input breaks existing callers. For an output it appears in the message alone.
    const ChangeRule rule = scope == ChangeScope::output ? ChangeRule::outputAdded
                            : field.required             ? ChangeRule::requiredInputAdded
                                                         : ChangeRule::inputAdded;
    out.push_back(
        change(rule, scope, label, field.path,
               fmt::format("{}: {}{} {} ({}) was added", label, field.required ? "required " : "",
                           side_word(scope), field.path, field.type)));
}

void field_removed(std::string_view label, ChangeScope scope, const FieldShape& field,
                   std::vector<SchemaChange>& out) {
    // Both rules count as breaking, whether or not the removed field was required.
    const ChangeRule rule =
        scope == ChangeScope::input ? ChangeRule::inputRemoved : ChangeRule::outputRemoved;
    out.push_back(
        change(rule, scope, label, field.path,
               fmt::format("{}: {} {} was removed", label, side_word(scope), field.path)));
}

// Calls the three handlers over two lists sorted by `key` with unique keys:
// every key only in the old list first, then each key of the new list.
template <typename T, typename Key, typename OnRemoved, typename OnAdded, typename OnBoth>
void merge_walk(const std::vector<T>& old_list, const std::vector<T>& new_list, Key key,
                OnRemoved on_removed, OnAdded on_added, OnBoth on_both) {
    // The first walk finds the removed keys. With old [a, b, d] and new [b, c, d], a is reported
    // as removed, b matches, and for d the index steps past c to the match. The index never moves
    // back, so the cost is linear; a list not sorted by `<` on the key would make keys present on
    // both sides look removed or added.
    std::size_t j = 0;
    for (const T& item : old_list) {
        while (j < new_list.size() && std::invoke(key, new_list[j]) < std::invoke(key, item))
            ++j;
        if (j == new_list.size() || std::invoke(key, new_list[j]) != std::invoke(key, item))
            on_removed(item);
    }
    // The second walk goes through the new list: for the same lists, b is paired, c is added and d
    // is paired. The index stays on a match, and the next larger key moves it on.
    std::size_t i = 0;
    for (const T& item : new_list) {
        while (i < old_list.size() && std::invoke(key, old_list[i]) < std::invoke(key, item))
            ++i;
        if (i < old_list.size() && std::invoke(key, old_list[i]) == std::invoke(key, item)) {
            on_both(old_list[i], item);
        } else {
            on_added(item);
        }
    }
}

}  // namespace

std::string_view rule_id(ChangeRule rule) {
    return facts(rule).id;
}

// Appends to `out` in walk order without clearing or sorting it. Both lists must be sorted by
// path, with each path there once.
void diff_fields(std::string_view label, ChangeScope scope,
                 const std::vector<FieldShape>& old_fields,
                 const std::vector<FieldShape>& new_fields, std::vector<SchemaChange>& out) {
    merge_walk(
        old_fields, new_fields, &FieldShape::path,
        [&](const FieldShape& field) { field_removed(label, scope, field, out); },
        [&](const FieldShape& field) { field_added(label, scope, field, out); },
        [&](const FieldShape& before, const FieldShape& after) {
            field_changed(label, scope, before, after, out);
        });
}

SchemaDiff diff_schemas(const ResolvedSchema& old_schema, const ResolvedSchema& new_schema) {
    std::vector<SchemaChange> changes;
    // An operation that was added or removed gives a single change; its fields are not listed one
    // by one.
    merge_walk(
        old_schema.operations, new_schema.operations, &SchemaOperation::label,
        [&](const SchemaOperation& op) {
            changes.push_back(operation_change(ChangeRule::operationRemoved, op.label,
                                               fmt::format("{} was removed", op.label)));
        },
        [&](const SchemaOperation& op) {
            changes.push_back(operation_change(ChangeRule::operationAdded, op.label,
                                               fmt::format("{} was added", op.label)));
        },
        [&](const SchemaOperation& before, const SchemaOperation& after) {
            // A change of shape does not end the comparison: the deprecation and the fields are
            // still compared below.
            if (before.shape != after.shape) {
                changes.push_back(
                    operation_change(ChangeRule::shapeChanged, after.label,
                                     fmt::format("{} changed from {} to {}", after.label,
                                                 before.shape, after.shape)));
            }
            if (after.deprecated && !before.deprecated) {
                changes.push_back(
                    operation_change(ChangeRule::operationDeprecated, after.label,
                                     fmt::format("{} is now deprecated", after.label)));
            }
            diff_fields(after.label, ChangeScope::input, before.inputs, after.inputs, changes);
            diff_fields(after.label, ChangeScope::output, before.outputs, after.outputs, changes);
        });
    // Sorted by operation, then by field path, with an unset field counting as empty and so coming
    // first. The sort has to be stable: when an input and an output share a path, the input's
    // changes stay ahead, and a field's type change stays ahead of its other changes.
    std::ranges::stable_sort(changes, [](const SchemaChange& a, const SchemaChange& b) {
        if (a.operation != b.operation) return a.operation < b.operation;
        // The conditional yields a temporary std::string that lives until the end of this return
        // statement. Storing these views in variables first would leave them dangling.
        return std::string_view(a.field ? *a.field : "") <
               std::string_view(b.field ? *b.field : "");
    });
    // The result carries the new schema's name; a change of name is not itself reported.
    return {.name = new_schema.name, .changes = std::move(changes)};
}

}  // namespace quorvel::engine::spec
