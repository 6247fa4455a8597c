/*
 * Checks the two path readers, parse_jsonpath for dotted paths and parse_xpath for XPath, without
 * any document. Both give a ParsedPath, which describe turns into one line so that accepted rows
 * can state their steps as text. Refused rows state the exact message and the character position
 * of the error. The XPath rows also fix which parts of the full language are turned down with an
 * error and not read as odd names. Single tests cover bracket trimming, very long paths, the
 * error's display and how a text is classed as XPath.
 */
#include "quorvel/engine/path/syntax.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quorvel::engine::path {
namespace {

// Steps in a compact form, so that each table row reads like the path.
std::string describe(const ParsedPath& parsed) {
    std::string out;
    for (const PathStep& step : parsed.steps) {
        if (!out.empty()) out += ' ';
        if (const auto* name = std::get_if<PathStep::Name>(&step.value)) {
            out += fmt::format("Name({})", name->name);
        } else if (const auto* index = std::get_if<PathStep::Index>(&step.value)) {
            out += fmt::format("Index({})", index->index);
        } else if (std::holds_alternative<PathStep::Wildcard>(step.value)) {
            out += "Wildcard";
        } else if (const auto* descendant = std::get_if<PathStep::Descendant>(&step.value)) {
            out += fmt::format("Descendant({})", descendant->name);
        } else if (std::holds_alternative<PathStep::DescendantWildcard>(step.value)) {
            out += "DescendantWildcard";
        } else {
            // std::get throws if the step holds none of the kinds tested above and no predicate
            // either, so a new kind of step needs its own branch before this one.
            const auto& p = std::get<PathStep::Predicate>(step.value).predicate;
            if (const auto* position = std::get_if<PathPredicate::Position>(&p.value)) {
                // Positions are held from zero, so `[1]` in a path prints as Position(0).
                out += fmt::format("Position({})", position->index);
            } else if (const auto* has = std::get_if<PathPredicate::HasChild>(&p.value)) {
                out += fmt::format("HasChild({})", has->name);
            } else if (const auto* cmp = std::get_if<PathPredicate::Compare>(&p.value)) {
                out += fmt::format("Compare({}, {}, {})", cmp->name, cmp->value,
                                   cmp->negate ? "!=" : "=");
            } else {
                // Whatever is not one of the three kinds above prints as All, so a new kind of
                // predicate needs a branch of its own to be told apart in the tables.
                out += "All";
            }
        }
    }
    return out;
}

// steps must equal the output of describe to the letter, with one space between steps.
struct Accepted {
    std::string_view path;
    std::string_view steps;
};

// position counts characters from zero; for `a[0]b` it is 4, the stray b.
struct PathRefusal {
    std::string_view path;
    std::string_view message;
    std::size_t position;
};

class DottedAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(DottedAccepted, ReadsSteps) {
    const auto parsed = parse_jsonpath(GetParam().path);
    // The streamed part runs only when the check fails, so error() is called only on a result that
    // holds an error. The refused tests rely on the same rule when they stream the steps.
    ASSERT_TRUE(parsed) << parsed.error().display();
    EXPECT_EQ(describe(*parsed), GetParam().steps);
    EXPECT_FALSE(parsed->is_xpath);
    // The text is kept as given, even the leading space of ` a`, which also stays in the name.
    EXPECT_EQ(parsed->text, GetParam().path);
}

// A leading `$` or `.` adds no step, and dots before a bracket add nothing, so `a..[0]` reads as
// `a[0]`. Inside quotes, dots, slashes and commas belong to the key, and the other kind of quote
// may appear. An empty quoted key is a name of no characters. The large index is the highest value
// of 64 unsigned bits; the refused table holds the next one.
INSTANTIATE_TEST_SUITE_P(
    Paths, DottedAccepted,
    ::testing::Values(Accepted{"$.a.b", "Name(a) Name(b)"}, Accepted{".a.b", "Name(a) Name(b)"},
                      Accepted{"a.b", "Name(a) Name(b)"}, Accepted{"a[0]", "Name(a) Index(0)"},
                      Accepted{"a.[0]", "Name(a) Index(0)"}, Accepted{"a..[0]", "Name(a) Index(0)"},
                      Accepted{"$.[0]", "Index(0)"}, Accepted{"..id", "Descendant(id)"},
                      Accepted{"$..*", "DescendantWildcard"}, Accepted{"a.*", "Name(a) Wildcard"},
                      Accepted{"a[*]", "Name(a) Wildcard"}, Accepted{"*", "Wildcard"},
                      Accepted{"a['x.y']", "Name(a) Name(x.y)"},
                      Accepted{"a[\"it's\"]", "Name(a) Name(it's)"},
                      Accepted{"a['']", "Name(a) Name()"},
                      Accepted{"a['a/b']", "Name(a) Name(a/b)"},
                      Accepted{"a['x,y']", "Name(a) Name(x,y)"},
                      Accepted{"a[\"it's, a\"]", "Name(a) Name(it's, a)"},
                      Accepted{"a b.#text", "Name(a b) Name(#text)"}, Accepted{" a", "Name( a)"},
                      Accepted{"x$.y", "Name(x$) Name(y)"},
                      Accepted{"a[18446744073709551615]", "Name(a) Index(18446744073709551615)"},
                      Accepted{"héllo.wörld", "Name(héllo) Name(wörld)"}));

class DottedRefused : public ::testing::TestWithParam<PathRefusal> {};

TEST_P(DottedRefused, GivesMessageAndCharacterPosition) {
    const auto parsed = parse_jsonpath(GetParam().path);
    ASSERT_FALSE(parsed) << describe(*parsed);
    EXPECT_EQ(parsed.error().message, GetParam().message);
    EXPECT_EQ(parsed.error().position, GetParam().position);
}

// Rows that use this message give the position of the slash itself, such as 5 in `order/line`.
constexpr std::string_view kSlash =
    "`/` is not part of a dotted path — an XPath expression must start with `/` (try "
    "`/order/line`), or quote the key if it really contains a slash (`['a/b']`)";

// Errors in a bracket point at its `[`, whatever is wrong inside, so `a[-1]` gives 1. A missing
// name points at the last dot if the path ends there (`a..` gives 2), but at the character found
// in its place otherwise (`a.]` gives 2). `$` alone is an empty path because it yields no step. In
// `é[0]x` the x is character 4, though it is byte 5 in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Paths, DottedRefused,
    ::testing::Values(
        PathRefusal{"$", "empty path", 0}, PathRefusal{"", "empty path", 0},
        PathRefusal{"order/line", kSlash, 5}, PathRefusal{"a.b/c", kSlash, 3},
        PathRefusal{"a[0", "unclosed `[` — add a matching `]`", 1},
        PathRefusal{"a[]", "`[]` needs a number, `*`, or a quoted key", 1},
        PathRefusal{"a[  ]", "`[]` needs a number, `*`, or a quoted key", 1},
        PathRefusal{"a[-1]", "negative indexes aren't supported — count from the start", 1},
        PathRefusal{"a[-]", "negative indexes aren't supported — count from the start", 1},
        PathRefusal{"a[18446744073709551616]",
                    "`[18446744073709551616]` is too large to be an index", 1},
        PathRefusal{"a[x]", "`[x]` must be a number, `*`, or a quoted key", 1},
        PathRefusal{"a['x\"]", "`['x\"]` must be a number, `*`, or a quoted key", 1},
        // Unions are not selected, whatever the keys are.
        PathRefusal{"$['a','b']", "`['a','b']` must be a number, `*`, or a quoted key", 1},
        PathRefusal{"$[\"a\" , \"b\"]", "`[\"a\" , \"b\"]` must be a number, `*`, or a quoted key",
                    1},
        PathRefusal{"$['a',1]", "`['a',1]` must be a number, `*`, or a quoted key", 1},
        PathRefusal{"$[0,2]", "`[0,2]` must be a number, `*`, or a quoted key", 1},
        PathRefusal{"a[-x]", "`[-x]` must be a number, `*`, or a quoted key", 1},
        PathRefusal{"a.", "`.` needs a field name after it", 1},
        PathRefusal{"a.]", "`.` needs a field name after it", 2},
        PathRefusal{"a..", "`..` needs a field name after it (try `..id`)", 2},
        PathRefusal{"a]", "unexpected `]` in a path", 1},
        PathRefusal{"a[0]b", "unexpected `b` in a path", 4},
        // Positions count characters, not bytes: "é" is two bytes.
        PathRefusal{"é[0]x", "unexpected `x` in a path", 4},
        PathRefusal{"éé.", "`.` needs a field name after it", 2}));

TEST(DottedReader, TrimsBracketContentBeforeReadingQuotes) {
    // The spaces lie between the brackets and the quotes, so they are not part of the key. If
    // quotes were looked for first, the content would begin with a space and be refused as no
    // quoted key.
    const auto parsed = parse_jsonpath("a[ 'k' ]");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(describe(*parsed), "Name(a) Name(k)");
}

// Each name is looked through once: read in several passes, a path of this
// many steps would take minutes rather than milliseconds.
TEST(DottedReader, ReadsAPathOfManyStepsInOnePass) {
    constexpr std::size_t kSteps = 300'000;
    std::string path = "$";
    for (std::size_t i = 0; i < kSteps; ++i)
        path += ".a";
    const auto parsed = parse_jsonpath(path);
    ASSERT_TRUE(parsed);
    // The leading `$` gives no step, so the count equals the number of `.a` pieces.
    EXPECT_EQ(parsed->steps.size(), kSteps);
}

class XPathAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(XPathAccepted, ReadsSteps) {
    const auto parsed = parse_xpath(GetParam().path);
    ASSERT_TRUE(parsed) << parsed.error().display();
    EXPECT_EQ(describe(*parsed), GetParam().steps);
    EXPECT_TRUE(parsed->is_xpath);
}

// Prefixes are dropped, so `@ns:sku` becomes `@sku`, but a colon with nothing after it stays in
// the name. `text()` becomes the name #text, the same one a dotted path can write directly.
// Several predicates on a step keep their order, and an unquoted value such as 10 compares as
// text. A number between slashes is a name and not a position: `/items/0/$id` gives Name(0).
INSTANTIATE_TEST_SUITE_P(
    Paths, XPathAccepted,
    ::testing::Values(
        Accepted{"/a/text()", "Name(a) Name(#text)"},
        Accepted{"/order/line[1]", "Name(order) Name(line) Position(0)"},
        Accepted{"/order/line[@type = 'a'][2]/@ns:sku",
                 "Name(order) Name(line) Compare(@type, a, =) Position(1) Name(@sku)"},
        Accepted{"/a[@t!='x']", "Name(a) Compare(@t, x, !=)"},
        Accepted{"/a[price=10]", "Name(a) Compare(price, 10, =)"},
        Accepted{"/a[b=\"q\"]", "Name(a) Compare(b, q, =)"},
        Accepted{"/a[b='']", "Name(a) Compare(b, , =)"},
        Accepted{"/a[@sku]", "Name(a) HasChild(@sku)"}, Accepted{"/a[id]", "Name(a) HasChild(id)"},
        Accepted{"/a[*]", "Name(a) All"}, Accepted{"//id", "Descendant(id)"},
        Accepted{"//*", "DescendantWildcard"}, Accepted{"/a/*", "Name(a) Wildcard"},
        Accepted{"/a//b", "Name(a) Descendant(b)"}, Accepted{"/ns:item", "Name(item)"},
        Accepted{"/@xml:lang", "Name(@lang)"}, Accepted{"/a:", "Name(a:)"},
        Accepted{"  /a", "Name(a)"}, Accepted{"/ a /b", "Name(a) Name(b)"},
        Accepted{"/a[ns:b='x']", "Name(a) Compare(b, x, =)"},
        Accepted{"/a[text()='x y']", "Name(a) Compare(#text, x y, =)"},
        Accepted{"/a[@k=\"it's\"]", "Name(a) Compare(@k, it's, =)"},
        Accepted{"/a/ns:*", "Name(a) Wildcard"},
        Accepted{"/items/0/$id", "Name(items) Name(0) Name($id)"},
        Accepted{"/a/my-name.x", "Name(a) Name(my-name.x)"}));

class XPathRefused : public ::testing::TestWithParam<PathRefusal> {};

// The texts of the refusals below, around the offending step or predicate;
// kept for the life of the program, as the table rows only view them.
std::string_view kept(std::string text) {
    // The vector holds pointers so that its growth moves only them. Were the strings stored
    // directly, growth could move a short string that keeps its characters inside the object, and
    // views handed out earlier would dangle.
    static std::vector<std::unique_ptr<std::string>> texts;
    texts.push_back(std::make_unique<std::string>(std::move(text)));
    return *texts.back();
}
// The step is quoted back as written, so `..` and `.` get the same message as a spelled-out axis
// such as `child::b`.
std::string_view kAxis(std::string_view step) {
    return kept(
        fmt::format("`{}` uses an XPath axis — only the child, `//` descendant and `@` "
                    "attribute axes are supported",
                    step));
}
// Rows pass the step without its outer spaces and cut at the next slash: `/a/b | /a/c` is refused
// for `b |`.
std::string_view kStep(std::string_view step) {
    return kept(
        fmt::format("`{}` is not supported — a step is a name, `*`, `@name` or `text()`", step));
}
// The content goes in without its brackets, which the message adds, and the row's position is that
// of the `[`.
std::string_view kPredicate(std::string_view content) {
    return kept(
        fmt::format("`[{}]` is not supported — predicates may be a position (`[2]`), a "
                    "name (`[@sku]`), a comparison (`[@type='a']`), or `[*]`",
                    content));
}

TEST_P(XPathRefused, GivesMessageAndCharacterPosition) {
    const auto parsed = parse_xpath(GetParam().path);
    // A path accepted by mistake prints its steps here, which shows how it was misread.
    ASSERT_FALSE(parsed) << describe(*parsed);
    EXPECT_EQ(parsed.error().message, GetParam().message);
    EXPECT_EQ(parsed.error().position, GetParam().position);
}

// Step errors point at the first character of the step and predicate errors at the `[`, so
// `/order/line[0]` gives 11. A path that ends in a slash points at its last slash. Leading spaces
// count although they are skipped: `  /a/` gives 4. Calls other than `text()` are refused with the
// step text up to the next slash, so `/count(//a)` names only `count(`. An `and` or `or` refuses
// the predicate with or without spaces around it.
INSTANTIATE_TEST_SUITE_P(
    Paths, XPathRefused,
    ::testing::Values(
        PathRefusal{"   ", "empty path", 0}, PathRefusal{"/", "`/` needs a name after it", 0},
        PathRefusal{"//", "`//` needs a name after it (try `//id`)", 1},
        PathRefusal{"/a/", "`/` needs a name after it", 2},
        PathRefusal{"/a//", "`//` needs a name after it (try `//id`)", 3},
        PathRefusal{"/ /a", "`/` needs a name after it", 1},
        PathRefusal{"/[1]", "a predicate needs a step before it (try `line[1]`)", 1},
        PathRefusal{"/a/[1]", "a predicate needs a step before it (try `line[1]`)", 3},
        PathRefusal{"/a/child::b",
                    "`child::b` uses an XPath axis — only the child, `//` descendant and `@` "
                    "attribute axes are supported",
                    3},
        PathRefusal{
            "/a/node()",
            "`node()` is not supported — `text()` is the only function in this XPath subset", 3},
        PathRefusal{"/a[1", "unclosed `[` — add a matching `]`", 2},
        PathRefusal{"/a[]", "`[]` needs a position, a name, or a comparison", 2},
        PathRefusal{"/a[99999999999999999999]",
                    "`[99999999999999999999]` is too large to be a position", 2},
        PathRefusal{"/order/line[0]", "XPath positions start at 1 — `[1]` is the first node", 11},
        PathRefusal{"/a[=1]", "a comparison needs a name on the left", 2},
        PathRefusal{"/a[ !='x']", "a comparison needs a name on the left", 2},
        PathRefusal{"/a[b c]",
                    "`[b c]` is not supported — predicates may be a position (`[2]`), a "
                    "name (`[@sku]`), a comparison (`[@type='a']`), or `[*]`",
                    2},
        PathRefusal{"/a[text()]",
                    "`[text()]` is not supported — predicates may be a position "
                    "(`[2]`), a name (`[@sku]`), a comparison (`[@type='a']`), or `[*]`",
                    2},
        // What full XPath reads as more than a name is refused, never
        // matched as a literal name that selects nothing.
        PathRefusal{"/a/..", kAxis(".."), 3}, PathRefusal{"/a/.", kAxis("."), 3},
        PathRefusal{"/a/@*", kStep("@*"), 3}, PathRefusal{"/a/@ns:*", kStep("@ns:*"), 3},
        PathRefusal{"/a/b|/a/c", kStep("b|"), 3}, PathRefusal{"/a/b | /a/c", kStep("b |"), 3},
        PathRefusal{"/a b", kStep("a b"), 1}, PathRefusal{"/a and /b", kStep("a and"), 1},
        PathRefusal{"/a/b@c", kStep("b@c"), 3},
        PathRefusal{
            "/a/local-name(.)",
            "`local-name(.)` is not supported — `text()` is the only function in this XPath "
            "subset",
            3},
        PathRefusal{
            "/count(//a)",
            "`count(` is not supported — `text()` is the only function in this XPath subset", 1},
        PathRefusal{"/a[position()=1]", kPredicate("position()=1"), 2},
        PathRefusal{"/a[local-name()='b']", kPredicate("local-name()='b'"), 2},
        PathRefusal{"/a[last()]", kPredicate("last()"), 2},
        PathRefusal{"/a[@x='1' and @y='2']", kPredicate("@x='1' and @y='2'"), 2},
        PathRefusal{"/a[@x=1 or @y=2]", kPredicate("@x=1 or @y=2"), 2},
        PathRefusal{"/a[@x=\"1\"or@y=\"2\"]", kPredicate("@x=\"1\"or@y=\"2\""), 2},
        PathRefusal{"/a[@x<3]", kPredicate("@x<3"), 2},
        PathRefusal{"/a[@x>=3]", kPredicate("@x>=3"), 2},
        PathRefusal{"/a[b/c]", kPredicate("b/c"), 2},
        PathRefusal{"/a[.='x']", kPredicate(".='x'"), 2},
        PathRefusal{"/a[1+1]", kPredicate("1+1"), 2}, PathRefusal{"/a[-1]", kPredicate("-1"), 2},
        PathRefusal{"/a[@*]", kPredicate("@*"), 2}, PathRefusal{"/a[b|c]", kPredicate("b|c"), 2},
        PathRefusal{"/a[1]x", "unexpected `x` in a path", 5},
        PathRefusal{"/a]", "unexpected `]` in a path", 2},
        PathRefusal{"  /a/", "`/` needs a name after it", 4},
        PathRefusal{"/é/", "`/` needs a name after it", 2}));

TEST(PathError, DisplaysMessageAndPosition) {
    // The parentheses around the temporary are needed: the preprocessor does not treat braces as
    // grouping, so the comma inside them would split the macro's arguments.
    EXPECT_EQ((PathError{"empty path", 0}).display(), "empty path (at character 0)");
}

// The first character that is not white space decides alone, so the later slashes in `a/b` and
// `$./a` do not matter. Nothing is parsed here, and a text classed as XPath may still be refused
// by its reader.
TEST(Classification, XPathWhenFirstNonSpaceIsSlash) {
    EXPECT_TRUE(is_xpath_text("/a"));
    EXPECT_TRUE(is_xpath_text(" \t/a"));
    EXPECT_TRUE(is_xpath_text("\u3000/a"));  // Unicode white space counts
    EXPECT_FALSE(is_xpath_text("a/b"));
    EXPECT_FALSE(is_xpath_text("$./a"));
}

}  // namespace
}  // namespace quorvel::engine::path
