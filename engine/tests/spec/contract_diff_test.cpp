// Contract drift between an old and a new description: each case is a pair
// of description fragments and the changes expected, in order, with their
// rule ids, breaking flags and messages.

#include <gtest/gtest.h>

#include "quorvel/engine/report/drift_findings.hpp"
#include "quorvel/engine/spec/contract.hpp"
#include "quorvel/engine/spec/spec_resolution.hpp"

namespace quorvel::engine::spec {
namespace {

// Takes one fragment through parsing, reference resolution and reduction to the shape that
// diff_schemas compares. The checks are EXPECT because the ASSERT macros return without a value
// and can't be used in a function that returns one. The streamed error is evaluated only when the
// check fails.
ResolvedSchema shape_of(std::string_view yaml) {
    auto document = parse_document_text(yaml);
    EXPECT_TRUE(document.has_value()) << document.error();
    auto resolved = resolve_spec_document(*document);
    EXPECT_TRUE(resolved.has_value());
    // Both sides of each diff get this same name, and the findings test below expects it back as
    // the name of the diff.
    return ResolvedSchema::from_openapi(*resolved, "api");
}

// One expected change. The rule is held as its id text, so a case also pins the wording that
// rule_id gives.
struct Expected {
    std::string_view rule;
    // The flag can't be read off the rule alone, because it also depends on direction. In the enum
    // case typeWidened is breaking for the output 200.grow (a to a | b), where a client may
    // receive a value it doesn't know, yet not for the input body.grow (a | b to a | b | c).
    bool breaking;
    // The full text, including the type in brackets for added fields. A parameter declared without
    // a schema is expected as string, as in "input query.q (string) was added".
    std::string_view message;
};

// One row of the table. The name also becomes part of the test's name, so two names must still
// differ after their punctuation is replaced by underscores.
struct DriftCase {
    std::string_view name;
    std::string_view old_yaml;
    std::string_view new_yaml;
    // Order is part of the expectation. Operations go by label; inside an operation outputs come
    // before inputs, and each group goes by path, so header.t added precedes query.t removed.
    // Several changes to one field come as type, then required, then nullable: 200.v gives
    // typeChanged and then outputBecameRequired.
    std::vector<Expected> changes;
    // GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it
    // the struct would be shown as raw bytes.
    friend void PrintTo(const DriftCase& c, std::ostream* os) { *os << c.name; }
};

// One operation with the input query.limit and the outputs 200.id, 200.note and 200.status, of
// which only id is required. Several tests use it as the old side, so an added field here would
// also appear as a removal in their expected lists.
constexpr std::string_view kPets = R"(
paths:
  /pets:
    get:
      parameters:
        - {name: limit, in: query, schema: {type: integer}}
      responses:
        "200":
          content:
            application/json:
              schema:
                type: object
                required: [id]
                properties:
                  id: {type: integer}
                  status: {type: string, enum: [a, b]}
                  note: {type: string}
)";

class ContractDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(ContractDrift, GivesTheRulesInOrder) {
    const DriftCase& c = GetParam();
    // The old description goes first. Swapping the arguments would turn removals into additions
    // and reverse widened and narrowed.
    const SchemaDiff diff = diff_schemas(shape_of(c.old_yaml), shape_of(c.new_yaml));
    // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(diff.changes.size(), c.changes.size()) << c.name;
    for (std::size_t i = 0; i < c.changes.size(); ++i) {
        // Adds the index of the change to a failure message, as the checks in the loop look the
        // same for each row.
        SCOPED_TRACE(i);
        EXPECT_EQ(rule_id(diff.changes[i].rule), c.changes[i].rule);
        EXPECT_EQ(diff.changes[i].breaking, c.changes[i].breaking);
        EXPECT_EQ(diff.changes[i].message, c.changes[i].message);
    }
}

// Each row holds the old text, the new text and the changes in the order the diff must give them.
// Enum values compare as sets: [a, b, c] against [c, b, a] gives nothing, a superset is widened, a
// subset is narrowed, and x | y against x | z, where neither contains the other, is typeChanged. A
// changed status code isn't matched up: 200.id is removed and 201.id added.
INSTANTIATE_TEST_SUITE_P(
    Fragments, ContractDrift,
    ::testing::Values(
        DriftCase{"unchanged", kPets, kPets, {}},
        DriftCase{"operation removed and added, ordered by label",
                  R"(paths: {/a: {get: {}}, /b: {delete: {}}})",
                  R"(paths: {/b: {get: {deprecated: true}}, /c: {post: {}}})",
                  {{"operationRemoved", true, "DELETE /b was removed"},
                   {"operationRemoved", true, "GET /a was removed"},
                   {"operationAdded", false, "GET /b was added"},
                   {"operationAdded", false, "POST /c was added"}}},
        DriftCase{"deprecated operation",
                  R"(paths: {/a: {get: {}}})",
                  R"(paths: {/a: {get: {deprecated: true}}})",
                  {{"operationDeprecated", false, "GET /a is now deprecated"}}},
        DriftCase{
            "optional and required query parameters, a new path parameter",
            R"(paths: {/a: {get: {}}})",
            R"(paths: {/a: {get: {parameters: [
                       {name: q, in: query},
                       {name: r, in: query, required: true},
                       {name: id, in: path}]}}})",
            {{"requiredInputAdded", true, "GET /a: required input path.id (string) was added"},
             {"inputAdded", false, "GET /a: input query.q (string) was added"},
             {"requiredInputAdded", true, "GET /a: required input query.r (string) was added"}}},
        DriftCase{"a parameter moved from the query to a header",
                  R"(paths: {/a: {get: {parameters: [{name: t, in: query}]}}})",
                  R"(paths: {/a: {get: {parameters: [{name: t, in: header}]}}})",
                  {{"inputAdded", false, "GET /a: input header.t (string) was added"},
                   {"inputRemoved", true, "GET /a: input query.t was removed"}}},
        DriftCase{
            "status 200 became 201: outputs removed and added; output paths before inputs",
            kPets,
            R"(
paths:
  /pets:
    get:
      parameters:
        - {name: limit, in: query, schema: {type: integer}}
      responses:
        "201":
          content:
            application/json:
              schema:
                type: object
                required: [id]
                properties:
                  id: {type: integer}
)",
            {{"outputRemoved", true, "GET /pets: output 200.id was removed"},
             {"outputRemoved", true, "GET /pets: output 200.note was removed"},
             {"outputRemoved", true, "GET /pets: output 200.status was removed"},
             {"outputAdded", false, "GET /pets: required output 201.id (integer) was added"}}},
        DriftCase{
            "enums: widened output breaks, narrowed breaks, reordered is no change",
            R"(
paths:
  /a:
    post:
      requestBody:
        content:
          application/json:
            schema:
              properties:
                grow: {enum: [a, b]}
                same: {enum: [a, b, c]}
      responses:
        "200":
          content:
            application/json:
              schema:
                properties:
                  grow: {enum: [a]}
                  shrink: {enum: [a, b]}
                  swap: {enum: [x, y]}
)",
            R"(
paths:
  /a:
    post:
      requestBody:
        content:
          application/json:
            schema:
              properties:
                grow: {enum: [a, b, c]}
                same: {enum: [c, b, a]}
      responses:
        "200":
          content:
            application/json:
              schema:
                properties:
                  grow: {enum: [a, b]}
                  shrink: {enum: [b]}
                  swap: {enum: [x, z]}
)",
            {{"typeWidened", true, "POST /a: 200.grow changed type from enum: a to enum: a | b"},
             {"typeNarrowed", true, "POST /a: 200.shrink changed type from enum: a | b to enum: b"},
             {"typeChanged", true,
              "POST /a: 200.swap changed type from enum: x | y to enum: x | z"},
             {"typeWidened", false,
              "POST /a: body.grow changed type from enum: a | b to enum: a | b | c"}}},
        DriftCase{"type changes, required and nullable at once",
                  R"(
paths:
  /a:
    post:
      requestBody:
        content:
          application/json:
            schema:
              properties:
                when: {type: string}
                n: {type: string}
                m: {type: string, nullable: true}
      responses:
        "200":
          content:
            application/json:
              schema:
                required: [k]
                properties:
                  k: {type: string}
                  v: {type: string}
)",
                  R"(
paths:
  /a:
    post:
      requestBody:
        content:
          application/json:
            schema:
              required: [n]
              properties:
                when: {type: string, format: date-time}
                n: {type: [string, "null"]}
                m: {type: string}
      responses:
        "200":
          content:
            application/json:
              schema:
                required: [v]
                properties:
                  k: {type: string, nullable: true}
                  v: {type: integer}
)",
                  {{"outputBecameOptional", true, "POST /a: 200.k is now optional"},
                   {"outputBecameNullable", true, "POST /a: 200.k is now nullable"},
                   {"typeChanged", true, "POST /a: 200.v changed type from string to integer"},
                   {"outputBecameRequired", false, "POST /a: 200.v is now required"},
                   {"inputBecameNonNullable", true, "POST /a: body.m is now non-null"},
                   {"inputBecameRequired", true, "POST /a: body.n is now required"},
                   {"inputBecameNullable", false, "POST /a: body.n is now nullable"},
                   {"typeChanged", true,
                    "POST /a: body.when changed type from string to string (date-time)"}}},
        DriftCase{"an input that became optional, an output that lost nullability",
                  R"(
paths:
  /a:
    get:
      parameters: [{name: q, in: query, required: true}]
      responses:
        "200":
          content:
            application/json:
              schema: {properties: {v: {type: string, nullable: true}}}
)",
                  R"(
paths:
  /a:
    get:
      parameters: [{name: q, in: query}]
      responses:
        "200":
          content:
            application/json:
              schema: {properties: {v: {type: string}}}
)",
                  {{"outputBecameNonNullable", false, "GET /a: 200.v is now non-null"},
                   {"inputBecameOptional", false, "GET /a: query.q is now optional"}}},
        DriftCase{"a deprecated parameter or property gives no change",
                  R"(paths: {/a: {get: {parameters: [{name: q, in: query}]}}})",
                  R"(paths: {/a: {get: {parameters: [{name: q, in: query, deprecated: true}]}}})",
                  {}}),
    [](const auto& param_info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name and stops on
        // duplicates. "deprecated operation" becomes deprecated_operation.
        std::string name;
        // The cast matters because std::isalnum is undefined for a negative char other than EOF.
        for (char c : param_info.param.name)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(ContractShapes, FlattenFieldsParentFirstAndKeepThePathLevelParameter) {
    const ResolvedSchema shape = shape_of(R"(
paths:
  /b:
    parameters:
      - {name: limit, in: query, required: true, schema: {type: integer}}
    get:
      parameters:
        - {name: limit, in: query, schema: {type: string}}
      responses:
        "200":
          content:
            application/json:
              schema:
                properties:
                  tags:
                    type: array
                    items: {properties: {id: {type: integer}}}
  /a:
    post: {}
)");
    // Labels begin with the method, so GET /b comes before POST /a; ordering by path would put /a
    // first.
    ASSERT_EQ(shape.operations.size(), 2u);
    EXPECT_EQ(shape.operations[0].label, "GET /b");
    EXPECT_EQ(shape.operations[1].label, "POST /a");
    const SchemaOperation& get = shape.operations[0];
    // The path item and the operation both declare limit in the query, and the two collapse into
    // one input.
    ASSERT_EQ(get.inputs.size(), 1u);
    // Integer and required come from the path item's declaration. The operation's own one would
    // have given an optional string.
    EXPECT_EQ(get.inputs[0],
              (FieldShape{.path = "query.limit", .type = "integer", .required = true}));
    ASSERT_EQ(get.outputs.size(), 2u);
    // The array comes first, then the fields of its items. Items add no index or marker to the
    // path, so id inside tags is 200.tags.id.
    EXPECT_EQ(get.outputs[0].path, "200.tags");
    // The items have properties but no type, and still count as object.
    EXPECT_EQ(get.outputs[0].type, "array of object");
    EXPECT_EQ(get.outputs[1].path, "200.tags.id");
}

TEST(ContractDrift, FindingsCarryTheRuleIdAndField) {
    // GET /pets stays but loses its parameters and responses, so the changes are field removals
    // and not operationRemoved.
    const SchemaDiff diff = diff_schemas(shape_of(kPets), shape_of(R"(paths: {/pets: {get: {}}})"));
    ASSERT_FALSE(diff.changes.empty());
    const auto findings = report::drift_findings("Pets", diff.changes);
    // Findings match the changes one to one, in the same order.
    ASSERT_EQ(findings.size(), diff.changes.size());
    EXPECT_EQ(findings[0].spec, "Pets");
    EXPECT_EQ(findings[0].rule, "outputRemoved");
    // Outputs precede inputs and id sorts before note and status, so 200.id comes first and
    // query.limit doesn't.
    EXPECT_EQ(findings[0].field, "200.id");
    EXPECT_TRUE(findings[0].breaking);
    EXPECT_EQ(findings[0].operation, "GET /pets");
    EXPECT_EQ(diff.name, "api");
}

TEST(ContractRules, IdsFollowTheirOrder) {
    EXPECT_EQ(rule_id(ChangeRule::operationRemoved), "operationRemoved");
    EXPECT_EQ(rule_id(ChangeRule::inputBecameNonNullable), "inputBecameNonNullable");
    EXPECT_EQ(rule_id(ChangeRule::fieldDeprecated), "fieldDeprecated");
    // Pins the numeric value, so an enumerator inserted ahead of typeWidened shows up here even
    // when the id texts still match.
    EXPECT_EQ(static_cast<int>(ChangeRule::typeWidened), 19);
}

}  // namespace
}  // namespace quorvel::engine::spec
