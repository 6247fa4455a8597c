// Contract shapes built from the flat tree against those reduced from the
// resolved endpoints, on descriptions whose references make the expansion
// of a schema depend on where it is used: cycles, chains, references to
// references, schemas reached at several depths and under several stacks.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/spec/contract.hpp"
#include "quorvel/engine/spec/spec_resolution.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/testing/build_slowdown.hpp"

namespace quorvel::engine::spec {
namespace {

// A description with no expected shape beside it: the shapes reduced from the resolved endpoints
// serve as the reference. A new case therefore needs only a text that yields at least one
// operation.
struct TreeShapeCase {
    std::string_view name;
    std::string_view yaml;
    // The table below passes no name generator, so its tests are numbered by index and this name
    // is what tells a reader which case failed.
    friend void PrintTo(const TreeShapeCase& c, std::ostream* os) { *os << c.name; }
};

// Every field of every operation, one line each, for a readable failure.
std::string listing(const ResolvedSchema& schema) {
    std::string out;
    for (const SchemaOperation& op : schema.operations) {
        // An absent tag or summary is written as "-", so it differs from an empty one in the
        // listing.
        out += op.label + " " + op.shape + (op.deprecated ? " deprecated" : "") +
               (op.internal ? " internal" : "") + " tag=" + op.tag.value_or("-") +
               " summary=" + op.summary.value_or("-") + "\n";
        // Inputs come first and each list is closed by its own "--" line. A field that moved from
        // inputs to outputs therefore changes the text even if its path and type stay the same.
        for (const auto* list : {&op.inputs, &op.outputs}) {
            for (const FieldShape& f : *list) {
                out += "  " + f.path + " : " + f.type + (f.required ? " required" : "") +
                       (f.nullable ? " nullable" : "") + "\n";
            }
            out += "  --\n";
        }
    }
    return out;
}

// Carries the case only. The shapes are built afresh in each test, so cases share no state.
class TreeShapes : public ::testing::TestWithParam<TreeShapeCase> {};

// Builds the shapes of one description along three routes: from the resolved endpoints, from a
// tree made of the parsed value, and from a tree read out of JSON text. The first is the reference
// and the other two must equal it, so a change in how references are expanded has to be made on
// both sides or this fails.
TEST_P(TreeShapes, EqualTheShapesOfTheResolvedEndpoints) {
    auto document = parse_document_text(GetParam().yaml);
    ASSERT_TRUE(document.has_value()) << document.error();
    auto endpoints = resolve_spec_document(*document);
    ASSERT_TRUE(endpoints.has_value());
    const ResolvedSchema expected = ResolvedSchema::from_openapi(*endpoints, "api");
    // Without this, a description that yielded no operations on any route would pass by comparing
    // empty with empty.
    ASSERT_FALSE(expected.operations.empty());

    // The tree of the general value (a YAML or bundled description), and
    // the tree read straight from the JSON text.
    auto from_value = contract_shapes(json_tree_of(*document), "api");
    ASSERT_TRUE(from_value.has_value());
    // Comes before the whole comparison because two strings give a readable difference. The
    // equality that follows also covers members the listing doesn't print.
    EXPECT_EQ(listing(*from_value), listing(expected));
    EXPECT_EQ(*from_value, expected);

    // Writing the value out as JSON lets a YAML case reach the JSON reader too. That reader
    // declines some valid JSON, for example arrays nested 101 deep, so a case must serialize to
    // text it accepts or the next check stops the test.
    auto tree = read_plain_json_tree(text::pretty_json(*document));
    ASSERT_TRUE(tree.has_value());
    auto from_text = contract_shapes(*tree, "api");
    ASSERT_TRUE(from_text.has_value());
    EXPECT_EQ(*from_text, expected);
}

// The cases aim at places where two ways of expanding could part: a schema that reaches itself,
// references to a missing parameter or schema, an empty response key, a reference whose value is a
// number, path items that aren't objects, and servers set at three levels. Both routes must agree
// on the odd input as well as on the well-formed, so a case states no outcome of its own.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, TreeShapes,
    ::testing::Values(TreeShapeCase{"SelfAndMutualCycles", R"(
components:
  schemas:
    Node:
      properties:
        name: {type: string}
        children: {type: array, items: {$ref: "#/components/schemas/Node"}}
        peer: {$ref: "#/components/schemas/Peer"}
    Peer:
      properties:
        node: {$ref: "#/components/schemas/Node"}
        id: {type: integer}
paths:
  /a:
    get:
      responses:
        "200": {content: {application/json: {schema: {$ref: "#/components/schemas/Node"}}}}
  /b:
    get:
      responses:
        "200": {content: {application/json: {schema: {$ref: "#/components/schemas/Peer"}}}}
)"},
                      // B is first expanded with A on the stack (its `a` is cut), then at
                      // the same depth without it (its `a` is expanded): the second use
                      // must not take the first one's fields.
                      TreeShapeCase{"ASchemaCutUnderOneStackAndWholeUnderAnother", R"(
components:
  schemas:
    A:
      properties:
        b: {$ref: "#/components/schemas/B"}
    B:
      properties:
        a: {$ref: "#/components/schemas/A"}
        x: {type: string}
paths:
  /first:
    get:
      responses:
        "200":
          content:
            application/json:
              schema:
                properties:
                  first: {$ref: "#/components/schemas/A"}
  /second:
    get:
      responses:
        "200":
          content:
            application/json:
              schema:
                properties:
                  second: {properties: {z: {properties: {y: {$ref: "#/components/schemas/B"}}}}}
                  again: {$ref: "#/components/schemas/A"}
)"},
                      TreeShapeCase{"ChainsAndReferencesToReferences", R"(
components:
  schemas:
    Id: {type: string, format: uuid}
    Alias: {$ref: "#/components/schemas/Id"}
    AliasOfAlias: {$ref: "#/components/schemas/Alias"}
    Obj: {$ref: "#/components/schemas/Inner"}
    Inner: {required: [v], properties: {v: {$ref: "#/components/schemas/AliasOfAlias"}}}
    List: {type: array, items: {$ref: "#/components/schemas/Obj"}}
  parameters:
    Limit: {name: limit, in: query, required: true, schema: {type: integer}}
    Twice: {$ref: "#/components/parameters/Limit"}
paths:
  /c/{id}:
    parameters:
      - {name: id, in: path, schema: {type: string}}
      - {$ref: "#/components/parameters/Twice"}
    post:
      parameters:
        - {$ref: "#/components/parameters/Limit"}
        - {$ref: "#/components/parameters/Missing"}
        - {name: flag, in: header}
      requestBody:
        content:
          text/plain: {schema: {type: string}}
          application/json: {schema: {$ref: "#/components/schemas/List"}}
      responses:
        "200": {content: {application/xml: {schema: {$ref: "#/components/schemas/Obj"}}}}
        "201": {$ref: "#/components/responses/Created"}
        "": {content: {application/json: {schema: {$ref: "#/components/schemas/AliasOfAlias"}}}}
        default: {content: {application/json: {schema: {$ref: "#/components/schemas/Nowhere"}}}}
)"},
                      TreeShapeCase{"CompositionsAndNullability", R"(
components:
  schemas:
    Base:
      required: [id]
      properties: {id: {type: integer}, kind: {type: string}}
    Extra:
      nullable: true
      properties: {kind: {type: integer}, note: {type: [string, "null"]}}
    object: {properties: {inner: {type: boolean}}}
paths:
  /d:
    put:
      requestBody:
        content:
          application/json:
            schema:
              allOf:
                - {$ref: "#/components/schemas/Base"}
                - {$ref: "#/components/schemas/Extra"}
                - properties: {own: {type: number, format: double}}
      responses:
        "200":
          content:
            application/json:
              schema:
                properties:
                  pick: {oneOf: [{$ref: "#/components/schemas/Base"}, {type: "null"}]}
                  any: {anyOf: [{type: string}, {$ref: "#/components/schemas/Extra"}]}
                  merged: {allOf: [{$ref: "#/components/schemas/Base"}, {nullable: true}]}
                  extra: {$ref: "#/components/schemas/Extra"}
                  named: {$ref: "#/components/schemas/object"}
                  choice: {enum: [1, 2.5, "two words", null, true, {a: [1]}]}
                  list: {type: array}
                  nested: {type: array, items: {type: array, items: {$ref: "#/components/schemas/Base"}}}
                  wide: {type: object}
                  plain: {format: date-time}
)"},
                      // Keys beside a reference are not read: the reference decides.
                      TreeShapeCase{"SiblingKeysBesideAReference", R"(
components:
  schemas:
    Target: {description: t, properties: {t: {type: string}}}
paths:
  /e:
    patch:
      responses:
        "200":
          content:
            application/json:
              schema:
                properties:
                  beside:
                    $ref: "#/components/schemas/Target"
                    type: integer
                    nullable: true
                    properties: {ignored: {type: string}}
                    enum: [x]
                  broken: {$ref: 5, type: integer}
)"},
                      // One schema reached at every depth up to the limit.
                      TreeShapeCase{"OneSchemaAtManyDepths", R"(
components:
  schemas:
    Leaf: {properties: {v: {type: string}, deeper: {$ref: "#/components/schemas/Step"}}}
    Step: {properties: {leaf: {$ref: "#/components/schemas/Leaf"}, n: {type: integer}}}
paths:
  /f:
    get:
      responses:
        "200":
          content:
            application/json:
              schema:
                properties:
                  l1: {$ref: "#/components/schemas/Leaf"}
                  l2: {properties: {x: {$ref: "#/components/schemas/Leaf"}}}
                  l3: {properties: {x: {properties: {x: {$ref: "#/components/schemas/Step"}}}}}
    delete:
      deprecated: true
      x-internal: true
      tags: [one, two]
      summary: gone
      responses:
        "200": {content: {application/json: {schema: {$ref: "#/components/schemas/Step"}}}}
)"},
                      TreeShapeCase{"APathlessOperationIsLabelledByItsServer", R"(
servers: [{url: "https://root.test/{v}/", variables: {v: {default: v1}}}]
paths:
  "":
    servers: [{url: "relative"}, {url: "https://item.test"}]
    get:
      responses: {"200": {content: {application/json: {schema: {properties: {a: {type: string}}}}}}}
    post:
      servers: [{url: "https://op.test//"}]
      responses: {}
  /g:
    get: 5
    x-internal: true
    head: {x-internal: false}
  /h: [not, an, item]
)"}));

// Here `paths` is present but is a list, and that counts as having none. The text is readable
// JSON, so the tree is built and the refusal comes from contract_shapes as an error rather than as
// an empty schema.
TEST(TreeShapes, RefuseADescriptionWithoutPaths) {
    auto tree = read_plain_json_tree(R"({"openapi": "3.0.0", "paths": []})");
    ASSERT_TRUE(tree.has_value());
    auto shapes = contract_shapes(*tree, "api");
    ASSERT_FALSE(shapes.has_value());
    EXPECT_EQ(shapes.error().display(), "spec resolution failed: document has no `paths` object");
}

// Many operations, each answering with a schema of its own among as many in
// `components`, each schema referring to the one before it. Finding each
// reference's target by a scan of the section, or giving each expansion a set
// sized by all the description's references, would make this take minutes
// (and gigabytes); done in proportion to the operations it takes a fraction
// of a second.
TEST(TreeShapes, FollowManyOperationsAndTheirOwnSchemasInProportion) {
    // Sets the number of paths and of schemas alike. It has to be large enough for work that grows
    // with the square of the count to go far past the time bound.
    constexpr int kOperationCount = 50'000;
    std::string paths;
    std::string schemas;
    for (int i = 0; i < kOperationCount; ++i) {
        const char* separator = i == 0 ? "" : ",";
        // Doubled braces are the escape of fmt for a literal one, so for i = 7 the path reads
        // /items/7/{id}. Each operation refers to the one shared parameter and to the schema with
        // its own number.
        paths += fmt::format(
            R"({}"/items/{}/{{id}}": {{"get": {{"parameters": [{{"$ref": "#/components/parameters/Limit"}}],
 "responses": {{"200": {{"content": {{"application/json": {{"schema": {{"$ref": "#/components/schemas/Item{}"}}}}}}}}}}}}}})",
            separator, i, i);
        // Item7 refers to Item6, and so on down to Item0, which refers to itself. The chain thus
        // ends in a cycle and leaves no reference without a target.
        schemas += fmt::format(
            R"({}"Item{}": {{"required": ["id"], "properties": {{"id": {{"type": "integer"}},
 "parent": {{"$ref": "#/components/schemas/Item{}"}}}}}})",
            separator, i, i == 0 ? 0 : i - 1);
    }
    // `paths` is written before `components`, so each reference stands in the text ahead of its
    // target.
    const std::string text = fmt::format(
        R"({{"paths": {{{}}}, "components": {{"parameters": {{"Limit": {{"name": "limit", "in": "query"}}}},
 "schemas": {{{}}}}}}})",
        paths, schemas);
    // Started after the text is built, so only reading the tree and making the shapes count
    // towards the bound.
    const double started = quorvel::testing::cpu_seconds();
    auto tree = read_plain_json_tree(text);
    ASSERT_TRUE(tree.has_value());
    auto shapes = contract_shapes(*tree, "many");
    ASSERT_TRUE(shapes.has_value());
    // Taken before the checks below, which keeps their search and sorting out of the measured
    // time.
    EXPECT_LT(quorvel::testing::cpu_seconds() - started, quorvel::testing::kLinearCostBoundSeconds);
    ASSERT_EQ(shapes->operations.size(), static_cast<std::size_t>(kOperationCount));

    // The last operation, and the chain of parents down to the depth limit.
    const std::string label = fmt::format("GET /items/{}/{{id}}", kOperationCount - 1);
    // Looked up by label because the operation made last needn't be last in the list: in text
    // order /items/5/ comes after /items/49999/.
    const auto found = std::ranges::find(shapes->operations, label, &SchemaOperation::label);
    // Must stop the test here, as the next line dereferences the iterator.
    ASSERT_NE(found, shapes->operations.end());
    const SchemaOperation& last = *found;
    // The {id} in the path adds no input by itself; only the declared parameter, reached through
    // its reference, is counted.
    ASSERT_EQ(last.inputs.size(), 1u);
    EXPECT_EQ(last.inputs[0].path, "query.limit");
    std::vector<std::string> outputs;
    // Path and type are joined into one string per field, in the order the shapes give them.
    // Required and nullable aren't compared here.
    for (const FieldShape& field : last.outputs)
        outputs.push_back(field.path + " " + field.type);
    std::vector<std::string> expected;
    std::string prefix = "200";
    // Three rounds match the depth limit. Starting at Item49999, they give 200.id and 200.parent,
    // then 200.parent.id and 200.parent.parent, then the same one level further down. The last
    // parent is listed as a field, but its own fields are not.
    for (int depth = 0; depth < 3; ++depth) {
        expected.push_back(prefix + ".id integer");
        prefix += ".parent";
        // A reference to an object schema has the schema's name as its type, also at the level
        // where expansion stops. With depth 0, 1 and 2 the names are Item49998, Item49997 and
        // Item49996.
        expected.push_back(prefix + " Item" + std::to_string(kOperationCount - 2 - depth));
    }
    // Only the expected list is sorted, so the comparison checks the order of the outputs too. A
    // space sorts before a dot, which keeps "200.parent Item49998" ahead of "200.parent.id
    // integer", parent before child.
    std::ranges::sort(expected);
    EXPECT_EQ(outputs, expected);
}

}  // namespace
}  // namespace quorvel::engine::spec
