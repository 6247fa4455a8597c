// Type texts, field trees and synthesised examples of schemas. Each rule
// list is tried in order and the first rule that matches decides.

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "json_access.hpp"
#include "quorvel/engine/spec/spec_resolution.hpp"
#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::engine::spec {
namespace {

// A reference that is not on the stack and resolves, or null.
const Json* expandable_ref(const LocalRefs& refs, std::string_view ref, const RefStack& stack) {
    // The stack holds the references being expanded right now, so finding this one there means the
    // schema has come back to itself. Callers get null for that and for an unknown reference, and
    // treat both alike.
    if (std::ranges::find(stack, ref) != stack.end()) return nullptr;
    return refs.find(ref);
}

// Pushes the reference for the length of one expansion.
class StackEntry {
  public:
    // The pop sits in the destructor, so each way out of an expansion undoes its push. Entries
    // must end in reverse order of their start, which scoped locals ensure.
    StackEntry(RefStack& stack, std::string_view ref) : stack_(stack) { stack_.push_back(ref); }
    ~StackEntry() { stack_.pop_back(); }
    // A copy would pop a second time and take away an outer expansion's reference, so copying is
    // ruled out.
    StackEntry(const StackEntry&) = delete;
    StackEntry& operator=(const StackEntry&) = delete;

  private:
    RefStack& stack_;
};

// The first element of a non-empty `oneOf`, else of a non-empty `anyOf`.
const Json* first_alternative(const Json& schema) {
    // An empty `oneOf` does not end the search; `anyOf` still gets its turn.
    for (std::string_view key : {"oneOf", "anyOf"}) {
        const Json::array_t* list = array_member(schema, key);
        if (list && !list->empty()) return &list->front();
    }
    return nullptr;
}

std::string with_format(std::string type, const Json& schema) {
    // The type "string" with the format "date-time" reads "string (date-time)".
    if (const std::string* format = string_member(schema, "format"))
        return fmt::format("{} ({})", type, *format);
    return type;
}

// Strings are written without quotes and other values as compact JSON, so the values "a", 1 and
// null give "enum: a | 1 | null".
std::string enum_text(const Json::array_t& values) {
    std::string out = "enum: ";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += " | ";
        if (values[i].is_string()) {
            out += values[i].get_ref<const std::string&>();
        } else {
            text::append_compact_json(out, values[i]);
        }
    }
    return out;
}

// The string elements of the schema's `required` array.
NameSet required_names(const Json& schema) {
    const Json::array_t* required = array_member(schema, "required");
    if (!required) return {};
    // The collected names are views into the schema's own strings, so the schema has to stay alive
    // while they are used.
    std::vector<std::string_view> names;
    for (const Json& entry : *required) {
        if (entry.is_string()) names.push_back(entry.get_ref<const std::string&>());
    }
    return NameSet(std::move(names));
}

// Only a `type` given as a single string can match; a list of types does not, even when it
// contains the name.
bool type_is(const Json& schema, std::string_view type) {
    const std::string* found = string_member(schema, "type");
    return found && *found == type;
}

// Reached for strings, for type names example_value has no rule for, and for schemas with no type.
// A format not listed here gives an empty string.
Json format_example(const Json& schema) {
    const std::string* format = string_member(schema, "format");
    if (!format) return "";
    if (*format == "date") return "1970-01-01";
    if (*format == "date-time") return "1970-01-01T00:00:00Z";
    if (*format == "uuid") return "00000000-0000-0000-0000-000000000000";
    if (*format == "email") return "user@example.com";
    return "";
}

// `level` is already one deeper than the object's own depth, since example_value adds the step
// before calling; the properties take it as it is.
Json object_example(const LocalRefs& refs, const Json& schema, int level, RefStack& stack) {
    Json out = Json::object();
    if (const Json::object_t* properties = object_member(schema, "properties")) {
        // The names are an object's, so none repeats: each is appended
        // without the object's search for it.
        auto& members = out.get_ref<Json::object_t&>();
        members.reserve(properties->size());
        for (const auto& [name, property] : *properties)
            members.emplace_back(name, example_value(refs, property, level, stack));
    }
    return out;
}

}  // namespace

// Two limits end the recursion: `depth` caps the nesting, and `stack` stops a reference from being
// opened inside itself. The depth limit gives a bare "object" with no fields.
TypeSummary type_summary(const LocalRefs& refs, const Json& schema, int depth, RefStack& stack) {
    if (depth >= kMaxSchemaDepth) return {"object", {}};
    if (const std::string* ref = string_member(schema, "$ref")) {
        // The shown name is what follows the last slash, so "#/components/schemas/Pet" reads
        // "Pet"; a reference without a slash is shown whole.
        const std::size_t slash = ref->rfind('/');
        std::string name = slash == std::string::npos ? *ref : ref->substr(slash + 1);
        const Json* target = expandable_ref(refs, *ref, stack);
        // A reference that cannot be opened still shows its name. A Node with a `child` property
        // referring back to Node lists that child as type "Node" with no fields below it.
        if (!target) return {std::move(name), {}};
        // Has to stay in scope through the recursive call, which checks the stack for this
        // reference.
        StackEntry entry(stack, *ref);
        TypeSummary inner = type_summary(refs, *target, depth + 1, stack);
        // The reference's name replaces only a plain "object". A target such as an enum keeps its
        // own text, which says more than the name, and in a chain of references the last name
        // stands, because the inner summary already carries it.
        if (inner.type == "object") return {std::move(name), std::move(inner.fields)};
        return inner;
    }
    if (const Json::array_t* values = array_member(schema, "enum")) return {enum_text(*values), {}};
    // schema_fields gets the same `depth` because it looks at this same schema again, not at a
    // child.
    if (member(schema, "allOf")) return {"object", schema_fields(refs, schema, depth, stack)};
    if (const Json* alternative = first_alternative(schema))
        return type_summary(refs, *alternative, depth + 1, stack);
    if (const std::string* type = string_member(schema, "type")) {
        if (*type == "array") {
            const Json* items = member(schema, "items");
            if (!items) return {"array of object", {}};
            TypeSummary item = type_summary(refs, *items, depth + 1, stack);
            // The element's fields move up to the array, so a list of Pet reads "array of Pet"
            // with Pet's fields directly under it. Nested arrays stack up as "array of array of
            // string".
            return {"array of " + item.type, std::move(item.fields)};
        }
        if (*type == "object") return {"object", schema_fields(refs, schema, depth, stack)};
        return {with_format(*type, schema), {}};
    }
    // A schema without a usable type is an object if it has properties; otherwise it is described
    // as a string.
    if (member(schema, "properties")) return {"object", schema_fields(refs, schema, depth, stack)};
    return {with_format("string", schema), {}};
}

// Gives the fields one level down, with deeper ones nested inside each. It calls type_summary for
// each property, and type_summary calls back here for objects, so both must pass on the same stack
// and a growing depth.
std::vector<FieldDoc> schema_fields(const LocalRefs& refs, const Json& schema, int depth,
                                    RefStack& stack) {
    if (depth >= kMaxSchemaDepth) return {};
    if (const std::string* ref = string_member(schema, "$ref")) {
        const Json* target = expandable_ref(refs, *ref, stack);
        if (!target) return {};
        StackEntry entry(stack, *ref);
        return schema_fields(refs, *target, depth + 1, stack);
    }
    if (const Json::array_t* parts = array_member(schema, "allOf")) {
        std::vector<FieldDoc> out;
        std::unordered_set<std::string> names;
        for (const Json& part : *parts) {
            for (FieldDoc& field : schema_fields(refs, part, depth + 1, stack)) {
                // The first part to declare a name wins and later ones are dropped, which keeps
                // the order of first appearance. The set stores a copy of the name, so the field
                // can still be moved out afterwards.
                if (names.insert(field.name).second) out.push_back(std::move(field));
            }
        }
        return out;
    }
    if (const Json* alternative = first_alternative(schema))
        return schema_fields(refs, *alternative, depth + 1, stack);
    if (type_is(schema, "array")) {
        // An array has no fields of its own, so those of its elements stand in for them; without
        // `items` there are none.
        const Json* items = member(schema, "items");
        return items ? schema_fields(refs, *items, depth + 1, stack) : std::vector<FieldDoc>{};
    }
    // The type is not checked here, so a schema that leaves out `type` still lists its properties.
    const Json::object_t* properties = object_member(schema, "properties");
    if (!properties) return {};
    std::vector<FieldDoc> out;
    out.reserve(properties->size());
    const NameSet required = required_names(schema);
    for (const auto& [name, property] : *properties) {
        // One summary supplies both the type text and the nested fields, so the property is
        // expanded once and the two agree.
        TypeSummary summary = type_summary(refs, property, depth + 1, stack);
        out.push_back({.name = name,
                       .type = std::move(summary.type),
                       .fields = std::move(summary.fields),
                       .description = schema_description(refs, property),
                       .required = required.has(name),
                       .nullable = is_nullable(refs, property)});
    }
    return out;
}

// Null is the answer at the depth limit and for a reference that is unknown or already open, so a
// self-referring schema ends in null at the point where it repeats.
Json example_value(const LocalRefs& refs, const Json& schema, int depth, RefStack& stack) {
    if (depth >= kMaxSchemaDepth) return nullptr;
    const int level = depth + 1;
    if (const std::string* ref = string_member(schema, "$ref")) {
        const Json* target = expandable_ref(refs, *ref, stack);
        if (!target) return nullptr;
        StackEntry entry(stack, *ref);
        return example_value(refs, *target, level, stack);
    }
    // Written values come before made-up ones: `example`, then `default`, then the first enum
    // value. They are returned as they stand, without a check against the declared type.
    if (const Json* example = member(schema, "example")) return *example;
    if (const Json* fallback = member(schema, "default")) return *fallback;
    if (const Json::array_t* values = array_member(schema, "enum"); values && !values->empty())
        return values->front();
    if (const Json::array_t* parts = array_member(schema, "allOf")) {
        MergedObject out;
        for (const Json& part : *parts) {
            Json example = example_value(refs, part, level, stack);
            // A part whose example is not an object, such as the null of an already open
            // reference, has no members to merge and adds nothing.
            if (!example.is_object()) continue;
            // `example` is a local copy, so its values can be moved out without touching the
            // document.
            for (auto& [name, value] : example.get_ref<Json::object_t&>())
                out.set(name, std::move(value));
        }
        return out.take();
    }
    if (const Json* alternative = first_alternative(schema))
        return example_value(refs, *alternative, level, stack);
    if (const std::string* type = string_member(schema, "type")) {
        if (*type == "integer" || *type == "number") return 0;
        if (*type == "boolean") return false;
        if (*type == "array") {
            const Json* items = member(schema, "items");
            // The array holds exactly one element, null when `items` is missing.
            return Json::array({items ? example_value(refs, *items, level, stack) : Json(nullptr)});
        }
        if (*type == "object") return object_example(refs, schema, level, stack);
        return format_example(schema);
    }
    if (member(schema, "properties")) return object_example(refs, schema, level, stack);
    return format_example(schema);
}

// Nullability can be written in several ways: the `nullable` flag, "null" in a list of types, an
// alternative of type "null", or the flag on an `allOf` part or on the target of a reference. One
// of them is enough.
bool is_nullable(const LocalRefs& refs, const Json& schema) {
    if (flag_member(schema, "nullable")) return true;
    if (const Json::array_t* types = array_member(schema, "type")) {
        if (std::ranges::any_of(*types, [](const Json& t) { return t.is_string() && t == "null"; }))
            return true;
    }
    for (std::string_view key : {"oneOf", "anyOf"}) {
        if (const Json::array_t* list = array_member(schema, key)) {
            if (std::ranges::any_of(*list, [](const Json& s) { return type_is(s, "null"); }))
                return true;
        }
    }
    if (const Json::array_t* parts = array_member(schema, "allOf")) {
        if (std::ranges::any_of(*parts, [](const Json& s) { return flag_member(s, "nullable"); }))
            return true;
    }
    if (const std::string* ref = string_member(schema, "$ref")) {
        // Looks one reference deep and reads just the target's flag. Since it does not recurse, it
        // needs no stack and cannot loop.
        const Json* target = refs.find(*ref);
        return target && flag_member(*target, "nullable");
    }
    return false;
}

std::optional<std::string> schema_description(const LocalRefs& refs, const Json& schema) {
    // A description beside the reference wins over the target's, as it speaks of this particular
    // use. Only the direct target is asked, so a chain of references is not followed.
    if (auto own = text_member(schema, "description")) return own;
    if (const std::string* ref = string_member(schema, "$ref")) {
        if (const Json* target = refs.find(*ref)) return text_member(*target, "description");
    }
    return std::nullopt;
}

}  // namespace quorvel::engine::spec
