// Descriptions reduced to endpoints: requests, parameters, bodies,
// responses, type texts, field trees and examples, and the loading errors.

#include "quorvel/engine/spec/spec_resolution.hpp"

#include <gtest/gtest.h>

#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/testing/peer_process.hpp"
#include "quorvel/testing/temp_folder.hpp"

namespace quorvel::engine::spec {
namespace {

// Runs the two steps under test in order, text to JSON value and then value to endpoints, so a
// case can be written as YAML. The parser's message is printed only when the first check fails,
// since the streamed part of a gtest macro is evaluated on failure alone.
SpecDocument resolve(std::string_view yaml) {
    auto document = parse_document_text(yaml);
    EXPECT_TRUE(document.has_value()) << document.error();
    auto resolved = resolve_spec_document(*document);
    EXPECT_TRUE(resolved.has_value());
    // A refused description yields an empty document, so the test goes on and its own size checks
    // or `.at()` calls report the missing endpoints.
    return resolved.value_or(SpecDocument{});
}

// One description and the URL its first endpoint must get. Both views point at string literals,
// which outlive the parameter list gtest keeps.
struct UrlCase {
    std::string_view description;
    std::string_view url;
    // Test names show the expected URL, not the bytes of the record.
    friend void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }
};

class RequestUrls : public ::testing::TestWithParam<UrlCase> {};

TEST_P(RequestUrls, FoldTheBaseAndMakePathParametersPlaceholders) {
    const SpecDocument doc = resolve(GetParam().description);
    // Must be an ASSERT: the next line indexes element 0, which an empty list does not have.
    ASSERT_FALSE(doc.endpoints.empty());
    EXPECT_EQ(doc.endpoints[0].request.url, GetParam().url);
}

// The cases cover a relative server giving way to `{{baseUrl}}`, an absolute server chosen over an
// earlier relative one with its trailing slashes cut, and the nearest `servers` list winning:
// operation, then path item, then root. In the third case `region` has a default and is filled in,
// while `stage` has only an enum and so stays `{stage}` in single braces, unlike a path parameter,
// which becomes `{{petId}}`.
INSTANTIATE_TEST_SUITE_P(
    Servers, RequestUrls,
    ::testing::Values(
        UrlCase{R"({servers: [{url: /api}], paths: {"/pets/{petId}": {get: {}}}})",
                "{{baseUrl}}/pets/{{petId}}"},
        UrlCase{
            R"({servers: [{url: /api}, {url: "https://h.test/v1///"}], paths: {/p: {get: {}}}})",
            "https://h.test/v1/p"},
        UrlCase{R"({servers: [{url: "https://{region}.h.test/{stage}", variables: {
                     region: {default: eu}, stage: {enum: [a]}}}], paths: {/p: {get: {}}}})",
                "https://eu.h.test/{stage}/p"},
        UrlCase{R"({servers: [{url: "http://root.test"}], paths: {/p: {
                     servers: [{url: "http://item.test"}],
                     get: {servers: [{url: "http://op.test/"}]}}}})",
                "http://op.test/p"},
        UrlCase{R"({servers: [{url: "http://root.test"}], paths: {/p: {
                     servers: [{url: "http://item.test"}], get: {}}}})",
                "http://item.test/p"}));

// Paths keep the order of the description, so /b comes before /a, while the methods within a path
// do not: `get` is written last under /b yet comes first, and `post` comes before `options`.
// `trace` gives no endpoint, and neither does the `parameters` key beside the methods.
TEST(SpecResolution, OperationsComePathByPathInTheFixedMethodOrder) {
    const SpecDocument doc = resolve(R"(
paths:
  /b:
    delete: {}
    trace: {}
    parameters: []
    get: {operationId: getB}
  /a:
    options: {summary: Options of a}
    post: {}
)");
    std::vector<std::string> names;
    for (const auto& endpoint : doc.endpoints)
        names.push_back(endpoint.request.name);
    // Shows where a name comes from: the operationId for getB, the summary for "Options of a", and
    // otherwise the method in capitals followed by the path, as in "DELETE /b".
    EXPECT_EQ(names, (std::vector<std::string>{"getB", "DELETE /b", "POST /a", "Options of a"}));
    EXPECT_EQ(doc.endpoints[1].request.method, schema::HttpMethod::DELETE);
}

// Parameters of the path item come first, then those of the operation. A reference that leads
// nowhere and an entry without a name are dropped without failing the document.
TEST(SpecResolution, ParametersFromBothLevelsAndReferences) {
    const SpecDocument doc = resolve(R"(
components:
  parameters:
    Trace: {name: X-Trace, in: header, schema: {type: string}, description: trace id}
paths:
  /pets/{id}:
    parameters:
      - {name: limit, in: query, required: true}
      - {$ref: "#/components/parameters/Missing"}
      - {in: query}
    get:
      parameters:
        - {name: limit, in: query, schema: {type: integer}}
        - {$ref: "#/components/parameters/Trace"}
        - {name: id, in: path}
        - {name: session, in: cookie}
)");
    ASSERT_EQ(doc.endpoints.size(), 1u);
    const EndpointDoc& e = doc.endpoints[0];
    // `limit` is declared on both levels but is one key in the query map. The value is empty
    // because the description gives no example. The path and cookie parameters appear in neither
    // map.
    EXPECT_EQ(e.request.query, (schema::TextMap{{"limit", ""}}));
    EXPECT_EQ(e.request.headers, (schema::TextMap{{"X-Trace", ""}}));
    // Seven entries are written; the missing reference and the nameless one go, which leaves one
    // from the path item and four from the operation.
    ASSERT_EQ(e.params.size(), 5u);
    // The two `limit` entries stay separate in the documentation list, each with just what its own
    // level states: the first is required and has no type, the second is an integer and not
    // required.
    EXPECT_EQ(e.params[0], (ParamDoc{.name = "limit", .location = "query", .required = true}));
    EXPECT_EQ(e.params[1], (ParamDoc{.name = "limit", .location = "query", .type = "integer"}));
    EXPECT_EQ(
        e.params[2],
        (ParamDoc{
            .name = "X-Trace", .location = "header", .type = "string", .description = "trace id"}));
    // The `id` entry says nothing about `required`, so the flag has to come from its location.
    EXPECT_TRUE(e.params[3].required) << "a path parameter is always required";
    EXPECT_EQ(e.params[4].location, "cookie");
}

// One `content` object and the request body expected from it. The name is also the gtest case
// name, so it must be unique and hold only letters, digits and underscores.
struct BodyCase {
    std::string_view name;
    std::string_view content;  // the requestBody's `content`
    std::string content_type;
    std::string text;
    friend void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }
};

class RequestBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(RequestBodies, TakeTheExampleOrSynthesiseOne) {
    // Doubled braces are how fmt writes a single one; the lone pair takes the case's content.
    // Braces inside that argument are copied as they are and need no doubling.
    const std::string yaml = fmt::format(
        "paths: {{/p: {{post: {{requestBody: {{content: {}}}}}}}}}", GetParam().content);
    const SpecDocument doc = resolve(yaml);
    ASSERT_EQ(doc.endpoints.size(), 1u);
    const auto& body = doc.endpoints[0].request.body;
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->content_type, GetParam().content_type);
    EXPECT_EQ(body->content, GetParam().text);
    // These bodies carry plain text under a content type; a kind is set for forms such as the
    // multipart one below.
    EXPECT_FALSE(body->kind.has_value());
}

// Without an example, plain text gives an empty body and a `+json` type gives `{}`. A string
// example is used without quotes, and application/json is preferred even when text/plain is listed
// first. A synthesised value follows type and format, takes the first `oneOf` branch, puts one
// item in an array and prefers a `default`. With `allOf`, `a` keeps its first place but the later
// example turns 0 into "x".
INSTANTIATE_TEST_SUITE_P(
    Examples, RequestBodies,
    ::testing::Values(
        BodyCase{"plain_text_without_example", "{text/plain: {}}", "text/plain", ""},
        BodyCase{"json_variant_without_example", "{application/merge-patch+json: {}}",
                 "application/merge-patch+json", "{}"},
        BodyCase{"string_example_unquoted", R"({application/json: {example: "raw text"}})",
                 "application/json", "raw text"},
        BodyCase{
            "json_preferred_and_examples_value",
            R"({text/plain: {}, application/json: {examples: {one: {value: {a: [1, true]}}}}})",
            "application/json", "{\n  \"a\": [\n    1,\n    true\n  ]\n}"},
        BodyCase{"synthesised_from_schema",
                 R"({application/json: {schema: {type: object, properties: {
                      id: {type: integer}, at: {type: string, format: date-time},
                      who: {type: string, format: email}, n: {type: number},
                      ok: {type: boolean}, tags: {type: array, items: {type: string, format: uuid}},
                      pick: {oneOf: [{type: string, format: date}, {type: integer}]},
                      fixed: {type: string, default: zz}}}}})",
                 "application/json",
                 "{\n  \"id\": 0,\n  \"at\": \"1970-01-01T00:00:00Z\",\n  \"who\": "
                 "\"user@example.com\",\n  \"n\": 0,\n  \"ok\": false,\n  \"tags\": [\n    "
                 "\"00000000-0000-0000-0000-000000000000\"\n  ],\n  \"pick\": \"1970-01-01\",\n  "
                 "\"fixed\": \"zz\"\n}"},
        BodyCase{"allOf_later_value_wins",
                 R"({application/json: {schema: {allOf: [
                      {properties: {a: {type: integer}, b: {type: string}}},
                      {properties: {a: {type: string, example: x}}}]}}})",
                 "application/json", "{\n  \"a\": \"x\",\n  \"b\": \"\"\n}"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The schema is reached by reference and has no `type`, so having `properties` is enough to make
// it an object. Parts follow the order of the properties.
TEST(SpecResolution, MultipartBodiesGetOnePartPerProperty) {
    const SpecDocument doc = resolve(R"(
components:
  schemas:
    Upload:
      properties:
        file: {type: string, format: binary}
        count: {type: integer}
        note: {type: string, contentEncoding: base64}
        label: {type: string}
paths:
  /u:
    post:
      requestBody:
        content:
          multipart/form-data:
            schema: {$ref: "#/components/schemas/Upload"}
)");
    const auto& body = doc.endpoints.at(0).request.body;
    ASSERT_TRUE(body.has_value());
    // A multipart body is described by its parts alone, so the text content stays empty.
    EXPECT_EQ(body->kind, schema::BodyKind::multipart);
    EXPECT_EQ(body->content, "");
    ASSERT_EQ(body->parts.size(), 4u);
    // Comparing the whole part also checks that a file part has no value filled in. `format:
    // binary` marks `file` as a file here, and `contentEncoding: base64` does the same for `note`
    // below.
    EXPECT_EQ(body->parts[0],
              (schema::BodyPart{.name = "file", .kind = schema::BodyPartKind::file}));
    // Part values are text, so the integer's synthesised 0 becomes "0".
    EXPECT_EQ(body->parts[1], (schema::BodyPart{.name = "count", .value = "0"}));
    EXPECT_EQ(body->parts[2].kind, schema::BodyPartKind::file);
    EXPECT_EQ(body->parts[3], (schema::BodyPart{.name = "label", .value = ""}));
}

// Three responses, each lacking something: the first has a schema but no JSON, the second is a
// reference to nothing, and the third has an example but no schema. Their order is that of the
// description, with no sorting by status.
TEST(SpecResolution, ResponsesListFieldsAndJsonExamplesOnly) {
    const SpecDocument doc = resolve(R"(
paths:
  /p:
    get:
      responses:
        200:
          description: ok
          content:
            application/xml:
              schema: {properties: {id: {type: integer}}}
        default:
          $ref: "#/components/responses/Err"
        "404":
          content:
            application/json:
              example: {gone: true}
)");
    // `.at(0)` throws on an empty list, which gtest reports as a failure of this test, where plain
    // indexing would be undefined.
    const auto& responses = doc.endpoints.at(0).responses;
    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[0].status, "200") << "an integer YAML key becomes its text";
    EXPECT_EQ(responses[0].content_type, "application/xml");
    EXPECT_EQ(responses[0].example, std::nullopt);
    // The XML response gets no synthesised example, yet its schema is still read for fields.
    ASSERT_EQ(responses[0].fields.size(), 1u);
    // An unresolved reference keeps the status in the list and leaves the rest at its defaults, so
    // readers still see that the response exists.
    EXPECT_EQ(responses[1], (ResponseDoc{.status = "default"}));
    EXPECT_EQ(responses[2].example, "{\n  \"gone\": true\n}");
}

// Node refers to itself through `children`. The type text still names it there, but its fields are
// not opened a second time, since that would never end. The other properties each spell "may be
// null" or name a type in a different way.
TEST(SpecResolution, FieldTreesFollowReferencesAndStopAtCycles) {
    const SpecDocument doc = resolve(R"(
components:
  schemas:
    Node:
      description: a tree node
      properties:
        name: {type: string}
        children:
          type: array
          items: {$ref: "#/components/schemas/Node"}
    Owner:
      nullable: true
      properties:
        id: {type: integer, format: int64}
paths:
  /n:
    get:
      responses:
        "200":
          content:
            application/json:
              schema:
                required: [node]
                properties:
                  node: {$ref: "#/components/schemas/Node"}
                  owner: {$ref: "#/components/schemas/Owner"}
                  kind: {type: [string, "null"]}
                  pick: {enum: [1, a, null]}
                  any: {anyOf: [{type: integer}, {type: "null"}]}
                  missing: {$ref: "#/components/schemas/Nope"}
)");
    const auto& fields = doc.endpoints.at(0).responses.at(0).fields;
    ASSERT_EQ(fields.size(), 6u);
    const FieldDoc& node = fields[0];
    // A referenced schema is shown by the last segment of its reference, while its description and
    // fields come from the schema it points to.
    EXPECT_EQ(node.type, "Node");
    EXPECT_TRUE(node.required);
    EXPECT_EQ(node.description, "a tree node");
    ASSERT_EQ(node.fields.size(), 2u);
    EXPECT_EQ(node.fields[1].name, "children");
    EXPECT_EQ(node.fields[1].type, "array of Node");
    // The stop at the cycle: Node is already being expanded on the way down to `children`, so the
    // list below it is empty.
    EXPECT_TRUE(node.fields[1].fields.empty());
    EXPECT_EQ(fields[1].type, "Owner");
    // Here null comes from `nullable: true` on the referenced schema; `kind` gets it from a type
    // list and `any` from an `anyOf` branch. In those two the null is taken out of the type text,
    // leaving "string" and "integer".
    EXPECT_TRUE(fields[1].nullable);
    EXPECT_EQ(fields[1].fields.at(0).type, "integer (int64)");
    EXPECT_EQ(fields[2].type, "string");
    EXPECT_TRUE(fields[2].nullable);
    // Enum values are listed as written, null included, and take the place of a type name.
    EXPECT_EQ(fields[3].type, "enum: 1 | a | null");
    EXPECT_EQ(fields[4].type, "integer");
    EXPECT_TRUE(fields[4].nullable);
    // A reference that cannot be resolved still tells the reader its name.
    EXPECT_EQ(fields[5].type, "Nope");
}

// The depth limit is separate from the cycle check: nothing here repeats by reference, the schema
// is simply deeper than the tree may go.
TEST(SpecResolution, DeepNestingStopsAtSevenLevels) {
    std::string schema = "{type: string}";
    // Wraps the string schema twelve times in an object with the one field `f`, so an unlimited
    // tree would have twelve levels.
    for (int i = 0; i < 12; ++i)
        schema = fmt::format("{{properties: {{f: {}}}}}", schema);
    const SpecDocument doc = resolve(
        "paths: {/d: {get: {responses: {'200': {content: {application/json: {schema: " + schema +
        "}}}}}}}");
    int levels = 0;
    // Follows the first field down one level at a time and counts each non-empty list. As each
    // level has a single field, this is the depth of the whole tree.
    for (const auto* fields = &doc.endpoints.at(0).responses.at(0).fields; !fields->empty();
         fields = &fields->front().fields)
        ++levels;
    EXPECT_EQ(levels, 7);
}

// Covers the document-wide lists and the per-operation flags together. A server without a URL and
// a tag without a name are left out, which is why both lists end with one entry.
TEST(SpecResolution, FlagsTagsServersAndTags) {
    const SpecDocument doc = resolve(R"(
servers:
  - {url: "https://a.test/{v}", description: main, variables: {v: {default: "1"}, w: {default: 2}}}
  - {description: no url}
tags: [{name: pets, description: Pets}, {description: nameless}]
paths:
  /p:
    x-internal: true
    get: {tags: ["", other], deprecated: true, summary: S, description: ""}
    post: {x-internal: false}
)");
    ASSERT_EQ(doc.servers.size(), 1u);
    // `{v}` is replaced by its default in the URL and is also kept as a variable. `w` has a number
    // as its default and is not used in the URL, and it leaves no entry.
    EXPECT_EQ(
        doc.servers[0],
        (ServerDoc{.url = "https://a.test/1", .description = "main", .variables = {{"v", "1"}}}));
    ASSERT_EQ(doc.tags.size(), 1u);
    const EndpointDoc& get = doc.endpoints.at(0);
    // The first tag is taken even when it is empty; the search does not go on to `other`.
    EXPECT_EQ(get.tag, "");
    EXPECT_TRUE(get.deprecated);
    // The operation has no flag of its own, so it takes the one on the path item.
    EXPECT_TRUE(get.internal);
    EXPECT_EQ(get.summary, "S");
    // An empty description counts as none.
    EXPECT_EQ(get.description, std::nullopt);
    EXPECT_TRUE(doc.endpoints.at(1).internal)
        << "false on the operation falls back to the path item";
}

// Here `paths` is present but is an array, and it is refused with the same message as a missing
// one. The value is parsed directly, so only the resolver can produce the error.
TEST(SpecResolution, RefusesADescriptionWithoutPaths) {
    auto resolved = resolve_spec_document(Json::parse(R"({"paths": []})"));
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error().display(), "spec resolution failed: document has no `paths` object");
}

// A path is read from disk although a client is passed; the client matters for URLs. Each error
// names the stage that failed, reading or parsing.
TEST(DescriptionLoading, ReadsFilesAndNamesWhatFailed) {
    const quorvel::testing::TempFolder folder;
    const protocol::http::PlainClient client;
    const auto good = folder.write("api.yaml", "openapi: 3.0.0\npaths: {}\n").string();
    auto loaded = load_document(good, client);
    ASSERT_TRUE(loaded.has_value());
    // `3.0.0` is not a number in YAML, so the version comes out as a string without being quoted.
    EXPECT_EQ(*loaded, Json::parse(R"({"openapi": "3.0.0", "paths": {}})"));

    const auto missing = (folder.path() / "nope.yaml").string();
    EXPECT_EQ(
        load_document(missing, client).error().display(),
        fmt::format("spec resolution failed: reading {}: No such file or directory", missing));

    // An empty text, two YAML documents in one stream, and a list that is never closed: none of
    // them gives exactly one value. Only the start of the message is compared, because the rest is
    // the parser's own wording.
    for (std::string_view text : {"", "a: 1\n---\nb: 2\n", "a: [1\n"}) {
        const auto path = folder.write("bad.yaml", text).string();
        auto failed = load_document(path, client);
        ASSERT_FALSE(failed.has_value()) << text;
        EXPECT_TRUE(failed.error().display().starts_with(
            "spec resolution failed: document is not valid JSON/YAML: "))
            << failed.error().display();
    }
}

TEST(DescriptionLoading, RefusesAFileThatIsNotUtf8) {
    const quorvel::testing::TempFolder folder;
    const protocol::http::PlainClient client;
    // The byte E9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence, and the quote
    // after it cannot continue one.
    const auto path =
        folder.write("api.yaml", "openapi: 3.0.0\ninfo: {title: \"caf\xe9\"}\n").string();
    auto loaded = load_document(path, client);
    // The message is built only if loading succeeded, which is the one case where there is a value
    // to print.
    ASSERT_FALSE(loaded.has_value()) << "read lossily as " << text::compact_json(*loaded);
    EXPECT_EQ(
        loaded.error().display(),
        fmt::format("spec resolution failed: reading {}: the file is not valid UTF-8 text", path));
}

// A body that breaks off once the head has arrived is a failure to read
// it; a request that gets no answer at all is a failure to fetch.
TEST(DescriptionLoading, ABodyThatBreaksOffIsAFailureToReadIt) {
    const auto& peer = quorvel::testing::shared_peer();
    ASSERT_TRUE(peer.has_value()) << peer.error().message;
    const protocol::http::PlainClient client;
    struct Case {
        std::string_view target;
        std::string_view stage;
    };
    // With `after=10` the peer sends the head and some of the body before it breaks off; plain
    // `/drop` gives no answer. The stage word in the message is what tells the two apart.
    for (const Case& c : {Case{"/drop?after=10", "reading"}, Case{"/drop", "fetching"}}) {
        const std::string url = peer->url("http", c.target);
        auto failed = load_document(url, client);
        ASSERT_FALSE(failed.has_value()) << url;
        EXPECT_TRUE(failed.error().display().starts_with(
            fmt::format("spec resolution failed: {} {}: ", c.stage, url)))
            << failed.error().display();
    }
}

// Numbers as JavaScript writes them past 64 bits read as the nearest
// double, as a JSON reader takes them; within 64 bits they stay integers.
TEST(DescriptionLoading, ReadsIntegersPast64BitsAsTheNearestDouble) {
    // The same five numbers as JSON and as YAML, so both ways of reading must agree.
    // -9223372036854776000 lies 192 below the smallest int64 and rounds to -2^63;
    // 18446744073709552000 lies 384 above 2^64 and rounds to 2^64. `big` is exactly 2^128.
    for (std::string_view text :
         {"{\"minimum\": -9223372036854776000, \"maximum\": 18446744073709552000, \"big\": "
          "340282366920938463463374607431768211456, \"max\": 18446744073709551615, \"min\": "
          "-9223372036854775808}",
          "minimum: -9223372036854776000\nmaximum: 18446744073709552000\nbig: "
          "340282366920938463463374607431768211456\nmax: 18446744073709551615\nmin: "
          "-9223372036854775808\n"}) {
        auto parsed = parse_document_text(text);
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_TRUE((*parsed)["minimum"].is_number_float());
        EXPECT_EQ((*parsed)["minimum"].get<double>(), -9223372036854775808.0);
        EXPECT_EQ((*parsed)["maximum"].get<double>(), 18446744073709551616.0);
        EXPECT_EQ((*parsed)["big"].get<double>(), 340282366920938463463374607431768211456.0);
        // `max` and `min` are the last values that fit 64 bits. The type checks matter, as a
        // double would round `max` up to 2^64 and lose the exact value.
        EXPECT_TRUE((*parsed)["max"].is_number_unsigned());
        EXPECT_EQ((*parsed)["max"].get<std::uint64_t>(), UINT64_MAX);
        EXPECT_TRUE((*parsed)["min"].is_number_integer());
        EXPECT_EQ((*parsed)["min"].get<std::int64_t>(), INT64_MIN);
    }
}

// Inside a JSON string every character but U+0000 to U+001F may stand as
// it is; YAML refuses or folds some of them, and keeps doing so for a text
// that is not JSON.
TEST(DescriptionLoading, ReadsAJsonTextByJsonsRulesForControlCharacters) {
    // The space after each escape keeps the next letter apart; without it `\x7f` would take the
    // `b` as a further hex digit.
    const std::string controls = "a\x7f b\u0080 c\u0085 d\u009f e\u2028 f\u2029 g\uffff";
    auto json = parse_document_text("{\"description\": \"" + controls + "\", \"k\u0085\": 1}");
    ASSERT_TRUE(json.has_value()) << json.error();
    EXPECT_EQ((*json)["description"], controls);
    // U+0085 stands in a key here, so member names follow the same rule as values.
    EXPECT_EQ((*json)["k\u0085"], 1);

    EXPECT_FALSE(parse_document_text("description: \"a\u0080\"\n").has_value())
        << "a YAML text keeps YAML's rules";
    // The trailing comma is allowed in a YAML flow mapping but not in JSON, so this text is judged
    // as YAML and U+0080 makes it fail.
    EXPECT_FALSE(parse_document_text("{\"a\": \"\u0080\",}").has_value())
        << "nor is a text read by JSON's rules unless it is JSON";
}

TEST(DescriptionLoading, TypesScalarsAndKeepsKeyOrder) {
    auto parsed = parse_document_text("z: 1\na: -2\nm: 1.5\nt: true\nn: ~\ns: '7'\n404: x\n");
    ASSERT_TRUE(parsed.has_value());
    // Comparing the written text checks types and member order at once: `z` stays first, the
    // quoted '7' stays a string, `~` is null, and the integer key 404 becomes a string.
    EXPECT_EQ(text::compact_json(*parsed),
              R"({"z":1,"a":-2,"m":1.5,"t":true,"n":null,"s":"7","404":"x"})");
    // A list used as a key has no counterpart among JSON's member names, so the text is refused.
    EXPECT_FALSE(parse_document_text("? [a]\n: 1\n").has_value());
}

}  // namespace
}  // namespace quorvel::engine::spec
