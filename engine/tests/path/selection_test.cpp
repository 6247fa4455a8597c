/*
 * Checks path selection over JSON and XML bodies, from body text in to selected text out. Table
 * rows go through outcome, which parses the body, runs select on the document and folds a result,
 * a miss or an error into one string. Separate tests pin what that string leaves out or a row
 * cannot hold well: read errors, the nesting limit, the cap on nodes with its truncated flag, and
 * location labels. Generated deep bodies at the end check that the XML walk copes with depth and
 * that JSON is refused for it.
 */
#include "quorvel/engine/path/selection.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quorvel::engine::path {
namespace {

// What one selection gave, as one comparable text: the selected text with
// its count and flags, "none", or "error: " and the error's display.
std::string outcome(std::string_view body, std::string_view path) {
    const auto document = parse_document(body);
    if (!document) return "document: " + document.error();
    // select can give no node in two ways: an error, or an empty optional when the path is valid
    // but matches nothing. Both must be ruled out before the double dereference below.
    const auto selection = select(*document, path);
    if (!selection) return "error: " + selection.error().display();
    if (!*selection) return "none";
    const Selection& s = **selection;
    // A single result is returned bare, while a list carries its count even for one match, so `x`
    // and `many(1)["x"]` stay distinct. The truncated flag is not in the text; the cap tests read
    // it directly.
    if (!s.many) return s.text;
    return fmt::format("many({}){}", s.count, s.text);
}

// The fields only view their text, so rows must be built from literals or constants that outlive
// the tests.
struct Case {
    std::string_view body;
    std::string_view path;
    std::string_view expected;
};

class Selects : public ::testing::TestWithParam<Case> {};

TEST_P(Selects, Outcome) {
    EXPECT_EQ(outcome(GetParam().body, GetParam().path), GetParam().expected) << GetParam().path;
}

constexpr std::string_view kNested = R"({"a":{"b":"x"}})";
constexpr std::string_view kItems = R"({"items":[{"id":1},{"id":2}]})";
constexpr std::string_view kOrder = R"(<order><line sku="a"/><line sku="b"/></order>)";
constexpr std::string_view kKeyed = R"(<r><i k="x">1</i><i k="y">2</i></r>)";
// The prefix is bound on the item itself. An XPath step matches it with or without `ns:`, while a
// dotted path matches `item` only.
constexpr std::string_view kNamespaced = R"(<o><ns:item xmlns:ns="u">1</ns:item><e/></o>)";

INSTANTIATE_TEST_SUITE_P(
    Json, Selects,
    ::testing::Values(
        Case{kNested, "a.b", "x"}, Case{kNested, "$.a.b", "x"}, Case{kNested, "/a/b", "x"},
        Case{kNested, "a", R"({"b":"x"})"}, Case{kNested, "a.c", "none"},
        Case{kNested, "", R"({"a":{"b":"x"}})"}, Case{kNested, " \t ", R"({"a":{"b":"x"}})"},
        Case{R"(  "top"  )", "", "top"},
        Case{R"({"n":1.5,"t":true,"z":null,"f":1.0,"big":1E100,"small":1e-7})", "n", "1.5"},
        Case{R"({"n":1.5,"t":true,"z":null})", "t", "true"},
        Case{R"({"n":1.5,"t":true,"z":null})", "z", "null"},
        Case{R"({"f":1.0,"big":1E100,"small":1e-7,"i":-3})", "[*]", "many(4)[1.0,1e100,1e-7,-3]"},
        Case{R"({"s":"a\"b\\c\u0001é"})", "[*]", R"(many(1)["a\"b\\c\u0001é"])"},
        Case{kItems, "items[1].id", "2"}, Case{kItems, "items.1.id", "2"},
        Case{kItems, "items.+1.id", "2"}, Case{kItems, "/items/0/id", "1"},
        Case{kItems, "items[*].id", "many(2)[1,2]"}, Case{kItems, "..id", "many(2)[1,2]"},
        // A start nested in another is walked once, in pre-order; labels
        // name array elements by index.
        Case{R"({"a":{"a":{"b":1},"b":2},"c":[{"b":3}]})", "..a..b", "many(2)[1,2]"},
        Case{R"({"a":{"a":{"b":1},"b":2},"c":[{"b":3}]})", "$..b", "many(3)[1,2,3]"},
        Case{R"({"c":[{"b":3},{"b":4}]})", "//b[1]",
             "error: path '//b[1]' matched 2 nodes (c[0].b, c[1].b) — add `[1]` to pick one, or "
             "`[*]` to take them all"},
        Case{kItems, "items[5]", "none"}, Case{kItems, "..nothing", "many(0)[]"},
        Case{kItems, "items", R"([{"id":1},{"id":2}])"},
        // Index steps never match object members.
        Case{R"({"0":"zero"})", "[0]", "none"}, Case{R"({"0":"zero"})", "0", "zero"},
        Case{R"({"x":{"b":1},"y":{"b":2}})", "//b[1]",
             "error: path '//b[1]' matched 2 nodes (x.b, y.b) — add `[1]` to pick one, or "
             "`[*]` to take them all"},
        Case{R"({"x":{"b":1},"y":{"b":2}})", "//b[*]", "many(2)[1,2]"},
        Case{R"([{"k":"a","v":1},{"k":"b","v":2}])", "/*[k='b']/v", "many(1)[2]"},
        Case{R"([{"k":"a","v":1},{"k":"b","v":2}])", "/*[k!='b']/v", "many(1)[1]"},
        Case{R"({"a b":{"c":1},"d":[[5]]})", "..*",
             R"(many(5)[{"c":1},1,[[5]],[5],5])"},  // pre-order
        Case{kNested, "a[x]",
             "error: `[x]` must be a number, `*`, or a quoted key (at character 1)"}));

INSTANTIATE_TEST_SUITE_P(
    Xml, Selects,
    ::testing::Values(
        Case{kOrder, "/order/line[1]/@sku", "a"},
        Case{kOrder, "/order/line[*]/@sku", R"(many(2)["a","b"])"},
        Case{kOrder, "/order/line/@sku",
             "error: path '/order/line/@sku' matched 2 nodes (order.line['@sku'] #1, "
             "order.line['@sku'] #2) — add `[1]` to pick one, or `[*]` to take them all"},
        Case{kOrder, "order.line.@sku",
             "error: path 'order.line.@sku' matched 2 nodes (order.line['@sku'] #1, "
             "order.line['@sku'] #2) — a dotted path cannot pick one of several sibling nodes "
             "in XML; write it as XPath instead — `/order/line[1]/@sku` for the first, "
             "`/order/line[*]/@sku` for all"},
        Case{"<a><b>1</b><c>2</c></a>", "/a/*", R"(many(2)["1","2"])"},
        Case{"<a><b>1</b><c>2</c></a>", "/a", "12"},
        Case{"<a><b>1</b><c>2</c></a>", "/a/b/text()", "1"},
        Case{"<a>AT&amp;T</a>", "/a/text()", "AT&T"}, Case{"<a>AT&amp;T</a>", "/a", "AT&T"},
        Case{"<a><b>1</b><c>2</c></a>", "", "12"}, Case{kKeyed, "/r/i[@k='y']", "2"},
        Case{kKeyed, "/r/i[@k!='y']", "1"}, Case{kKeyed, "/r/i[@z!='y']", "none"},
        Case{kKeyed, "/r/i[@k]",
             "error: path '/r/i[@k]' matched 2 nodes (r.i #1, r.i #2) — add `[1]` to pick one, "
             "or `[*]` to take them all"},
        Case{kNamespaced, "/o/ns:item", "1"}, Case{kNamespaced, "/o/item", "1"},
        Case{kNamespaced, "o.item", "1"}, Case{kNamespaced, "o.ns:item", "none"},
        Case{kNamespaced, "/o/e", ""},
        Case{"<r><x>1</x></r><r><x>2</x></r>", "/r/x",
             "error: path '/r/x' matched 2 nodes (r.x #1, r.x #2) — add `[1]` to pick one, or "
             "`[*]` to take them all"},
        // Same-named sibling parents form one position group.
        Case{"<r><items><line>a</line><line>b</line></items><items><line>c</line></items></r>",
             "/r/items/line[1]", "a"},
        Case{"<r><items><line>a</line></items><other><line>c</line></other></r>", "/r/*/line[1]",
             "error: path '/r/*/line[1]' matched 2 nodes (r.items.line, "
             "r.other.line) — add `[1]` to pick one, or `[*]` to take them all"},
        Case{"<r><a>1</a><a>2</a><a>3</a><a>4</a><a>5</a></r>", "/r/a",
             "error: path '/r/a' matched 5 nodes (r.a #1, r.a #2, r.a #3, and 2 more) — add "
             "`[1]` to pick one, or `[*]` to take them all"},
        Case{"<r><a>1<b>2</b></a></r>", "//*", R"(many(5)["12","12","2","2","1"])"}));

TEST(Documents, ReadErrors) {
    EXPECT_EQ(parse_document("<a>&nbsp;</a>").error(),
              "not XML (unknown entity `&nbsp;` — only the five predefined entities and numeric "
              "character references are resolved)");
    const auto not_json = parse_document("hello");
    ASSERT_FALSE(not_json);
    // Only the prefix is fixed, so the detail inside the parentheses may change.
    EXPECT_TRUE(not_json.error().starts_with("not JSON (")) << not_json.error();
    // The reader's message never quotes the body back.
    EXPECT_EQ(not_json.error().find("hello"), std::string::npos) << not_json.error();
    EXPECT_EQ(not_json.error().find("last read"), std::string::npos) << not_json.error();
    // A complete value followed by more text refuses the whole body. Ten is the length of `not
    // JSON (`.
    EXPECT_EQ(parse_document(R"({"a":1} x)").error().substr(0, 10), "not JSON (");
}

// Both bodies are balanced, so depth is the only thing that separates them: 128 levels pass and
// 129 do not.
TEST(Documents, JsonNestingIsLimitedToOneHundredTwentyEightLevels) {
    const std::string ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse_document(ok));
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    const auto refused = parse_document(deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "not JSON (nesting deeper than 128 levels)");
}

// 30000 elements exceed the cap, so truncated must be set. The second body has exactly
// kMaxNodesPerStep elements and must leave it off, which tells reaching the cap apart from
// dropping a node.
TEST(Selection, ManyResultsStopAtTheCap) {
    std::string body = "[";
    for (int i = 0; i < 30000; ++i)
        body += (i ? ",1" : "1");
    body += "]";
    const auto document = parse_document(body);
    ASSERT_TRUE(document);
    const auto selection = select(*document, "[*]");
    ASSERT_TRUE(selection && *selection);
    EXPECT_EQ((*selection)->count, kMaxNodesPerStep);
    EXPECT_TRUE((*selection)->truncated);
    EXPECT_TRUE((*selection)->many);

    // Exactly at the cap nothing was dropped.
    std::string exact = "[";
    for (std::size_t i = 0; i < kMaxNodesPerStep; ++i)
        exact += (i ? ",1" : "1");
    exact += "]";
    const auto all = select(*parse_document(exact), "[*]");
    ASSERT_TRUE(all && *all);
    EXPECT_EQ((*all)->count, kMaxNodesPerStep);
    EXPECT_FALSE((*all)->truncated);
}

TEST(Selection, DescendantStepOverNestedMatchesListsEachNodeOnce) {
    // Every <a> is both a current node and a descendant of the ones above.
    std::string body;
    for (int i = 0; i < 5; ++i)
        body += "<a>";
    body += "<b>x</b>";
    for (int i = 0; i < 5; ++i)
        body += "</a>";
    // `//a` leaves five current nodes, and each has the one b below it. If repeats were kept, the
    // count would be 5.
    EXPECT_EQ(outcome(body, "//a//b"), R"(many(1)["x"])");
}

// The first four calls fail in different ways: an unreadable body, a path that does not parse, no
// match, and two matches where one is wanted. The last shows that a single match still comes
// through.
TEST(Selection, OrEmptyHidesEveryFailure) {
    EXPECT_EQ(select_or_empty("not a body", "a"), "");
    EXPECT_EQ(select_or_empty(R"({"a":1})", "a]"), "");
    EXPECT_EQ(select_or_empty(R"({"a":1})", "b"), "");
    EXPECT_EQ(select_or_empty("<r><a/><a/></r>", "/r/a"), "");
    EXPECT_EQ(select_or_empty(R"({"a":1})", "a"), "1");
}

// A later name is joined with a dot if it looks like an identifier, with `$` and `_` allowed, and
// is otherwise put in quoted brackets; `1b` is quoted for its leading digit. A first name stands
// bare, so `x y` gets brackets only after `a`.
TEST(Locations, Labels) {
    using S = LocationSegment;
    const auto label = [](std::initializer_list<S> segments) {
        return location_to_string(Location(segments));
    };
    EXPECT_EQ(label({S{"a"}, S{"b"}, S{0u}, S{"c"}}), "a.b[0].c");
    EXPECT_EQ(label({S{2u}, S{"id"}}), "[2].id");
    EXPECT_EQ(label({S{"order"}, S{"line"}, S{"@sku"}}), "order.line['@sku']");
    EXPECT_EQ(label({S{"order"}, S{"#text"}}), "order['#text']");
    EXPECT_EQ(label({S{"a"}, S{"x y"}}), "a['x y']");
    EXPECT_EQ(label({S{"x y"}, S{"z"}}), "x y.z");
    EXPECT_EQ(label({S{"a"}, S{"$b_1"}}), "a.$b_1");
    EXPECT_EQ(label({S{"a"}, S{"1b"}}), "a['1b']");
    EXPECT_EQ(label({}), "");
}

}  // namespace
}  // namespace quorvel::engine::path

namespace quorvel::engine::path {
namespace {

std::string deep_xml(std::size_t depth) {
    std::string body;
    for (std::size_t i = 0; i < depth; ++i)
        body += "<e>";
    body += "<leaf>x</leaf>";
    for (std::size_t i = 0; i < depth; ++i)
        body += "</e>";
    return body;
}

// A walk that called itself once per level would need 200000 nested calls here and could exhaust
// the stack.
TEST(HostileBodies, DeepXmlIsWalkedWithoutRecursion) {
    const auto document = parse_document(deep_xml(200'000));
    ASSERT_TRUE(document);
    const auto leaf = select(*document, "//leaf");
    ASSERT_TRUE(leaf && *leaf);
    // A descendant step gives a list even for one match, hence the array around x.
    EXPECT_EQ((*leaf)->text, R"(["x"])");

    const auto all = select(*document, "//e[*]");
    ASSERT_TRUE(all && *all);
    EXPECT_EQ((*all)->count, kMaxNodesPerStep);
    EXPECT_TRUE((*all)->truncated);

    // Every <e> has its own parent location, so each is first in its group.
    const auto firsts = select(*document, "//e[1]");
    ASSERT_FALSE(firsts);
    // 200000 elements match, but the message counts only the 20000 kept by the cap; three labels
    // are shown, which leaves 19997. This text holds the numbers themselves, so it must follow a
    // change of kMaxNodesPerStep.
    EXPECT_EQ(firsts.error().display(),
              "path '//e[1]' matched 20000 nodes (e, e.e, e.e.e, and 19997 more) — add `[1]` to "
              "pick one, or `[*]` to take them all");
}

TEST(HostileBodies, DeepJsonIsRefusedAtTheNestingLimit) {
    // The brackets are never closed, so getting the depth error shows that the limit is reported
    // ahead of the missing end.
    const std::string body(100'000, '[');
    EXPECT_EQ(parse_document(body).error(), "not JSON (nesting deeper than 128 levels)");
}

}  // namespace
}  // namespace quorvel::engine::path
