#pragma once
// Contract shapes and their diff: a SpecDocument reduced to its operations,
// each with flat, dotted input and output field paths, and the differences
// between an old and a new shape under a fixed table of rules.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/spec/spec_document.hpp"
#include "quorvel/engine/text/json_tree.hpp"

namespace quorvel::engine::spec {

struct FieldShape {
    std::string path;  // "query.limit", "body.owner.id", "200.id"
    std::string type;
    bool required = false;
    bool nullable = false;
    bool deprecated = false;
    friend bool operator==(const FieldShape&, const FieldShape&) = default;
};

struct SchemaOperation {
    std::string label;                // "GET /pets/{petId}"
    std::string shape;                // the upper-case method
    std::vector<FieldShape> inputs;   // sorted by path, one per path
    std::vector<FieldShape> outputs;  // sorted by path, one per path
    bool deprecated = false;
    std::optional<std::string> tag;
    std::optional<std::string> summary;
    bool internal = false;
    friend bool operator==(const SchemaOperation&, const SchemaOperation&) = default;
};

struct ResolvedSchema {
    std::string name;
    std::vector<SchemaOperation> operations;  // sorted by label

    static ResolvedSchema from_openapi(const SpecDocument& document, std::string name);
    friend bool operator==(const ResolvedSchema&, const ResolvedSchema&) = default;
};

// The shapes of a description held as a flat tree, built from the tree
// itself: equal to from_openapi of its resolved endpoints, without making
// them (requests, examples, descriptions) or a general JSON value, and with
// each referenced schema expanded once for all the places that use it.
// Fails only when the description has no `paths` object ("document has no
// `paths` object").
[[nodiscard]] std::expected<ResolvedSchema, EngineError> contract_shapes(
    const text::JsonTree& description, std::string name);

// The one way contract_shapes can fail, found without building anything: a
// caller that must know the outcome before its next step can ask first.
[[nodiscard]] std::expected<void, EngineError> check_contract_source(
    const text::JsonTree& description);

enum class ChangeKind : std::uint8_t { added, removed, changed };
enum class ChangeScope : std::uint8_t { operation, input, output };

// The rules, in the order of their ids (the order reports and --allow rely on).
enum class ChangeRule : std::uint8_t {
    operationRemoved,
    operationAdded,
    operationDeprecated,
    shapeChanged,
    requiredInputAdded,
    inputAdded,
    inputRemoved,
    inputBecameRequired,
    inputBecameOptional,
    inputBecameNonNullable,
    inputBecameNullable,
    outputAdded,
    outputRemoved,
    outputBecameOptional,
    outputBecameRequired,
    outputBecameNullable,
    outputBecameNonNullable,
    typeChanged,
    typeNarrowed,
    typeWidened,
    fieldDeprecated,
};

// The rule's id text, such as "operationRemoved".
std::string_view rule_id(ChangeRule rule);

struct SchemaChange {
    std::string operation;
    std::string message;
    std::optional<std::string> field;  // absent for a whole operation
    bool breaking = false;
    ChangeKind kind = ChangeKind::changed;
    ChangeScope scope = ChangeScope::operation;
    ChangeRule rule = ChangeRule::operationRemoved;
    friend bool operator==(const SchemaChange&, const SchemaChange&) = default;
};

struct SchemaDiff {
    std::string name;                   // the new side's
    std::vector<SchemaChange> changes;  // by operation, then field
    friend bool operator==(const SchemaDiff&, const SchemaDiff&) = default;
};

// Appends the shapes of the fields (each parent before its children) under
// the prefix ("" for none).
void field_shapes(const std::vector<FieldDoc>& fields, std::string_view prefix,
                  std::vector<FieldShape>& out);

// Appends the changes between two sorted, path-unique field lists.
void diff_fields(std::string_view label, ChangeScope scope,
                 const std::vector<FieldShape>& old_fields,
                 const std::vector<FieldShape>& new_fields, std::vector<SchemaChange>& out);

SchemaDiff diff_schemas(const ResolvedSchema& old_schema, const ResolvedSchema& new_schema);

}  // namespace quorvel::engine::spec
