// Where the two roads part on real records, pinned. The value tree types
// every scalar and decides what a versioned file may hold; the text reader
// takes any scalar as text, refuses a null list or map that is not written
// empty, and places every error by path, line and column.
#include <gtest/gtest.h>

#include <functional>

#include "loading/direct_road.hpp"
#include "record_test_support.hpp"

namespace quorvel::schema {
namespace {

using record_tests::via_text;
using record_tests::via_tree;

// One YAML text with the result expected from each road. The readers are kept as std::function
// because every record type has its own instantiation, and rows for different types must fit in
// one vector.
struct DifferenceRow {
    std::string label;
    std::function<std::string(std::string_view)> tree;
    std::function<std::string(std::string_view)> text;
    std::string yaml;
    // Errors from reading the tree have their location removed, but an error from parsing the text
    // into the tree is shown as it is. That is why some repeated-key rows expect a path, line and
    // column here while type errors do not.
    std::string tree_result;
    std::string text_result;
};

// R appears in no parameter, so each row has to name its record. The lambdas are needed because
// via_tree and via_text take a second, defaulted parameter, which a plain function pointer could
// not leave out.
template <class R>
DifferenceRow difference_row(std::string label, std::string yaml, std::string tree_result,
                             std::string text_result) {
    return {std::move(label),
            [](std::string_view t) { return via_tree<R>(t); },
            [](std::string_view t) { return via_text<R>(t); },
            std::move(yaml),
            std::move(tree_result),
            std::move(text_result)};
}

// The names stand in the order in which the error message lists them, so adding or moving an
// enumerator means changing this text.
const std::string kMethods = "one of `GET`, `HEAD`, `POST`, `PUT`, `PATCH`, `DELETE`, `OPTIONS`";
const std::string kProtocols = "one of `http`, `grpc`, `graphql`, `websocket`, `langgraph`, `mcp`";

// The rows pin exact messages, so a change of wording in either reader fails here even when it
// still refuses the same input. Two rows pin agreement instead of a difference: an empty list
// value is accepted by both roads, and a second document is refused by both in the same words.
std::vector<DifferenceRow> differences() {
    const std::string c = "formatVersion: 2\nname: c\n";
    const std::string chain = "formatVersion: 3\nname: c\nnodes:\n  - id: n\n    type: delay\n";
    return {
        // Null lists and maps: empty in the tree, refused by the text reader
        // unless written with nothing after the key.
        difference_row<Collection>(
            "null list", c + "requests: ~\n", "ok",
            "requests: invalid type: unit value, expected a sequence at line 3 column 11"),
        difference_row<Collection>("empty list value", c + "requests:\n", "ok", "ok"),
        difference_row<Collection>(
            "null map", c + "environments:\n  - name: e\n    variables: null\n", "ok",
            "environments[0].variables: invalid type: unit value, expected a map at "
            "line 5 column 16"),
        difference_row<Chain>(
            "null ports", chain + "    position: {x: 0, y: 0}\n    ports: ~\n", "ok",
            "nodes[0].ports: invalid type: unit value, expected struct NodePorts at line 7 "
            "column 12"),
        difference_row<OverlayDocument>(
            "null examples",
            "formatVersion: 2\noverlays:\n  ep:\n    baseSignature: s\n    "
            "examples: ~\n",
            "ok",
            "overlays.ep.examples: invalid type: unit value, expected a sequence "
            "at line 5 column 15"),
        // Texts given numbers, booleans or null: refused in the tree, taken as
        // their characters by the text reader.
        difference_row<Collection>("number as text", "formatVersion: 2\nname: 123\n",
                                   "invalid type: integer `123`, expected a string", "ok"),
        difference_row<Collection>("number as a map value",
                                   c + "environments:\n  - name: e\n    variables: {port: 8080}\n",
                                   "invalid type: integer `8080`, expected a string", "ok"),
        difference_row<Collection>("number as a map key", c + "defaults:\n  headers: {1: a}\n",
                                   "invalid type: integer `1`, expected a string", "ok"),
        difference_row<Collection>("boolean as a map key",
                                   c + "defaults:\n  variables: {true: x}\n",
                                   "invalid type: boolean `true`, expected a string", "ok"),
        difference_row<OverlayDocument>("number as an endpoint id",
                                        "formatVersion: 2\noverlays:\n  404: {baseSignature: s}\n",
                                        "invalid type: integer `404`, expected a string", "ok"),
        difference_row<AuthProvider>("null as a required text", "name: ~\nkind: script\n",
                                     "invalid type: unit value, expected a string", "ok"),
        difference_row<Chain>(
            "null as a defaulted text",
            chain + "    position: {x: 0, y: 0}\n    rules: [{port: p, label: ~}]\n",
            "invalid type: unit value, expected a string", "ok"),
        difference_row<Collection>(
            "number as a record key", "formatVersion: 2\nname: c\n1: x\n",
            "invalid type: integer `1`, expected field identifier",
            "unknown field `1`, expected one of `formatVersion`, `name`, `requests`, "
            "`environments`, `pipelines`, `specSources`, `authProviders`, "
            "`routeMatchers`, `defaults` at line 3 column 1"),
        // Both refuse, in their own words.
        difference_row<Collection>(
            "quoted version", "formatVersion: \"2\"\nname: c\n",
            "invalid type: string \"2\", expected u32",
            "formatVersion: invalid type: string \"2\", expected u32 at line 1 column 16"),
        difference_row<Request>(
            "null in a defaulted enumeration", "{name: a, protocol: ~, method: GET, url: x}",
            "invalid type: unit value, expected a variant name or a tagged enum value",
            "protocol: unknown variant `~`, expected " + kProtocols + " at line 1 column 21"),
        difference_row<Request>(
            "empty required enumeration", "name: a\nmethod:\nurl: x\n",
            "invalid type: unit value, expected a variant name or a tagged enum value",
            "method: unknown variant ``, expected " + kMethods + " at line 2 column 8"),
        difference_row<OverlayDocument>(
            "tagged null on a three-state key",
            "formatVersion: 2\noverlays:\n  ep: {baseSignature: s, prerunChain: "
            "!t ~}\n",
            "invalid type: unit value, expected a string", "ok"),
        // Repeated keys: the tree's parse refuses the document, the text
        // reader refuses the record, or keeps the later entry of a text map.
        difference_row<Collection>("repeated record key", "formatVersion: 2\nname: a\nname: b\n",
                                   "duplicate entry with key \"name\"", "duplicate field `name`"),
        difference_row<Collection>(
            "repeated key one level down", c + "defaults:\n  query: {}\n  query: {}\n",
            "defaults: duplicate entry with key \"query\" at line 4 column 3",
            "defaults: duplicate field `query` at line 4 column 3"),
        difference_row<AuthProvider>(
            "repeated text-map key", "name: a\nkind: script\nconfig: {k: one, k: two}\n",
            "config: duplicate entry with key \"k\" at line 3 column 9", "ok"),
        // Located errors deep inside, and through an alias.
        difference_row<Chain>(
            "nested located error",
            chain + "    position: {x: 0, y: 0}\n    request:\n      inline:\n        name: p\n"
                    "        method: get\n        url: x\n",
            "unknown variant `get`, expected " + kMethods,
            "nodes[0].request.inline.method: unknown variant `get`, expected " + kMethods +
                " at line 10 column 17"),
        difference_row<Chain>(
            "nested missing key",
            chain + "    position: {x: 0, y: 0}\n    request:\n      inline:\n        name: p\n"
                    "        url: x\n",
            "missing field `method`",
            "nodes[0].request.inline: missing field `method` at line 9 column 9"),
        difference_row<Collection>(
            "error through an alias",
            "formatVersion: 2\nname: &n c\nrequests:\n  - name: a\n    method: GET\n"
            "    url: x\n    settings: *n\n",
            "invalid type: string \"c\", expected struct SendSettings",
            "requests[0].settings: invalid type: string \"c\", expected struct "
            "SendSettings at line 2 column 7"),
        difference_row<Collection>(
            "error inside an aliased mapping",
            c + "defaults:\n  settings: &s {timeoutMs: 5}\nrequests:\n  - name: a\n"
                "    method: GET\n    url: x\n    body: *s\n",
            "unknown field `timeoutMs`, expected one of `contentType`, `content`, "
            "`kind`, `parts`, `filePath`",
            "requests[0].body: unknown field `timeoutMs`, expected one of "
            "`contentType`, `content`, `kind`, `parts`, `filePath` at line 4 column 17"),
        // A null list element is an empty mapping in the tree; the text
        // reader reads only an empty element so, and refuses a tilde.
        difference_row<Request>(
            "null list element", "{name: a, method: GET, url: x, tests: [~]}",
            "missing field `source`",
            "tests[0]: invalid type: unit value, expected struct Assertion at line 1 "
            "column 40"),
        difference_row<Collection>("empty list element", c + "requests:\n  -\n",
                                   "missing field `name`",
                                   "requests[0]: missing field `name` at line 4 column 4"),
        difference_row<RouteMatcher>(
            "second document", "name: n\nkind: kong\nconfig: c\n---\nname: m\n",
            "deserializing from YAML containing more than one document is not "
            "supported",
            "deserializing from YAML containing more than one document is not "
            "supported"),
    };
}

TEST(TreeVersusText, PinnedDifferences) {
    // Guards against rows lost in an edit; adding a row means raising the number.
    ASSERT_EQ(differences().size(), 27u);
    for (const DifferenceRow& r : differences()) {
        EXPECT_EQ(r.tree(r.yaml), r.tree_result) << r.label << ", tree road:\n" << r.yaml;
        EXPECT_EQ(r.text(r.yaml), r.text_result) << r.label << ", text road:\n" << r.yaml;
    }
}

// What the text reader makes of the inputs the tree refuses.
TEST(TreeVersusText, TextReaderTakesScalarsAsWritten) {
    // The function takes the YAML text itself, as this call shows, not a path.
    auto p = read_auth_provider_file("name: ~\nkind: script\nconfig: {k: one, k: two, n: 8080}\n");
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_EQ(p->name, "~");
    // The later k replaces the earlier one, and 8080 stays the characters it was written with. The
    // extra parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(p->config, (TextMap{{"k", "two"}, {"n", "8080"}}));

    OverlayDocument d;
    ASSERT_EQ(
        via_text<OverlayDocument>(
            "formatVersion: 2\noverlays:\n  404: {baseSignature: s, prerunChain: !t ~}\n", &d),
        "ok");
    ASSERT_TRUE(d.overlays.contains("404"));
    // A plain null would clear this key. The tag makes the reader treat the tilde as an ordinary
    // scalar, so the key is set and holds the character itself, without the tag.
    EXPECT_EQ(d.overlays.at("404").prerun_chain.state, Patch<std::string>::State::set);
    EXPECT_EQ(d.overlays.at("404").prerun_chain.value, "~");

    Collection c;
    ASSERT_EQ(
        via_text<Collection>("formatVersion: 2\nname: c\ndefaults:\n  variables: {true: 1}\n", &c),
        "ok");
    // Key and value are both kept as written, although YAML would type them as a boolean and an
    // integer.
    EXPECT_EQ(c.defaults->variables, (TextMap{{"true", "1"}}));
}

}  // namespace
}  // namespace quorvel::schema
