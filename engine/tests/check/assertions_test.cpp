/*
 * Fixes how assertions on variables, cookies and responses are evaluated, largely by their exact
 * message text. A test builds an AssertionContext, hands it to evaluate_assertion with an
 * Assertion, and compares the label, actual value, expected value or message of the result; a
 * result without a message has passed. Two helpers, one for operators and one for declared
 * schemas, reduce that to a single message so that tables of cases stay short. The response is
 * given by address, so it has to outlive the context. Further tests call the comparator parsing
 * and the quoting of text directly.
 */
#include "quorvel/engine/check/assertions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::engine::check {
namespace {

using schema::Assertion;
using schema::AssertOp;
using schema::AssertSource;

// An empty optional of the right type. A bare nullopt wouldn't do in a braced list that is looped
// over next to an optional string, since the list's element type couldn't be deduced.
std::optional<std::string> none() {
    return std::nullopt;
}

// The path defaults to `v`, the variable that message_for fills, which is why the operator
// messages start with {{v}}.
Assertion var_assertion(AssertOp op, std::optional<std::string> expected, std::string path = "v") {
    return Assertion{AssertSource::var, std::move(path), op, std::move(expected)};
}

// The message an operator gives for an actual value held in {{v}}; none
// when it passes.
std::optional<std::string> message_for(AssertOp op, std::optional<std::string> actual,
                                       std::optional<std::string> expected) {
    // `ref` is there for expected values that contain a placeholder. `v` is set only when there is
    // an actual value, so that a missing variable and an empty one remain two different cases.
    engine::VariableMap vars{{"ref", "resolved"}};
    if (actual) vars["v"] = *actual;
    const AssertionContext context{vars, {}, {}, nullptr};
    return evaluate_assertion(var_assertion(op, std::move(expected)), context).message;
}

// An actual value of none leaves {{v}} undefined, which differs from an empty string; an expected
// value of none leaves the assertion without one.
struct OperatorCase {
    AssertOp op;
    std::optional<std::string> actual;
    std::optional<std::string> expected;
    std::optional<std::string> message;  // none: passes
};

// What a missing value means depends on the operator. The negative ones (ne, notContains, notIn)
// and isEmpty pass, and eq compares it as an empty string. The rest, such as contains, gt,
// between, length, in and matches, fail with the "not present" text. For `in`, blanks around the
// value and the list items are ignored, so " b " is found in "a, b", but the message quotes the
// value as it was. The list may also be a JSON array.
TEST(AssertionOperatorTest, EveryOperatorPassesOrGivesItsExactReason) {
    const std::string np = "{{v}}: not present (nothing at {{v}})";
    // Numbers are compared by value and printed in short form: "1e2" is 100 and below 1000, and
    // "5.0" is shown as 5. Bounds are sorted and inclusive, so "10,1" accepts both 1 and 10.
    // Length counts array items, object keys or otherwise characters: "42" has 2, the JSON string
    // "ab" has 4 with its quotes, and a word with two accented letters has 3 although it takes 5
    // bytes. A pattern may match anywhere, so \d+$ finds the end of order-42.
    const std::vector<OperatorCase> cases = {
        {AssertOp::eq, "a", "a", none()},
        {AssertOp::eq, "a", "b", R"({{v}}: expected "b", got "a")"},
        {AssertOp::eq, none(), "b", R"({{v}}: expected "b", got "")"},
        {AssertOp::eq, "", none(), none()},
        {AssertOp::eq, "resolved", "{{ref}}", none()},
        {AssertOp::eq, "x", "{{nope}}", R"({{v}}: expected "{{nope}}", got "x")"},
        {AssertOp::eq, "a\"b\\c\td\n\x01", "", R"({{v}}: expected "", got "a\"b\\c\td\n\u{1}")"},
        {AssertOp::ne, "a", "b", none()},
        {AssertOp::ne, none(), "b", none()},
        {AssertOp::ne, "b", "b", R"({{v}}: expected anything but "b", got it)"},
        {AssertOp::contains, "hello", "ell", none()},
        {AssertOp::contains, "hello", none(), none()},
        {AssertOp::contains, "hello", "xyz", R"({{v}}: "hello" does not contain "xyz")"},
        {AssertOp::contains, none(), "x", np},
        {AssertOp::notContains, "hello", "xyz", none()},
        {AssertOp::notContains, none(), "x", none()},
        {AssertOp::notContains, "hello", "ll", R"({{v}}: "hello" contains "ll")"},
        {AssertOp::startsWith, "hello", "he", none()},
        {AssertOp::startsWith, "hello", "lo", R"({{v}}: "hello" does not start with "lo")"},
        {AssertOp::startsWith, none(), "he", np},
        {AssertOp::endsWith, "hello", "lo", none()},
        {AssertOp::endsWith, "hello", "he", R"({{v}}: "hello" does not end with "he")"},
        {AssertOp::endsWith, none(), "x", np},
        {AssertOp::gt, " 6 ", "5", none()},
        {AssertOp::gt, "5.0", "5", "{{v}}: expected > 5, got 5"},
        {AssertOp::gte, "5", "5.0", none()},
        {AssertOp::gte, "4.5", "5", "{{v}}: expected >= 5, got 4.5"},
        {AssertOp::lt, "1e2", "1000", none()},
        {AssertOp::lt, "7", "7", "{{v}}: expected < 7, got 7"},
        {AssertOp::lte, "-1", "-1", none()},
        {AssertOp::lte, "nan", "1", "{{v}}: expected <= 1, got NaN"},
        {AssertOp::gt, "abc", "1",
         R"({{v}}: "abc" is not a number (this is a numeric comparison))"},
        {AssertOp::gt, "1", "x",
         R"({{v}}: expected value "x" is not a number (this is a numeric comparison))"},
        {AssertOp::gt, none(), "1", np},
        {AssertOp::between, "1", "10,1", none()},
        {AssertOp::between, "5", "1..10", none()},
        {AssertOp::between, "10", "10,1", none()},
        {AssertOp::between, "0", "10,1", "{{v}}: expected between 1 and 10 (inclusive), got 0"},
        {AssertOp::between, "11", "1..10", "{{v}}: expected between 1 and 10 (inclusive), got 11"},
        {AssertOp::between, "5", "5",
         R"({{v}}: expected a range like "1..10" (or "1,10"), got "5")"},
        {AssertOp::between, none(), "1..2", np},
        // NaN lies in no range, as it passes no other numeric comparison.
        {AssertOp::between, "NaN", "1..10",
         "{{v}}: expected between 1 and 10 (inclusive), got NaN"},
        {AssertOp::between, "3", "nan..10",
         "{{v}}: expected between NaN and 10 (inclusive), got 3"},
        {AssertOp::exists, "x", none(), none()},
        {AssertOp::exists, "", none(), "{{v}}: present but empty"},
        {AssertOp::exists, none(), none(), np},
        {AssertOp::isEmpty, "", none(), none()},
        {AssertOp::isEmpty, none(), none(), none()},
        {AssertOp::isEmpty, " [] ", none(), none()},
        {AssertOp::isEmpty, "\n{}\t", none(), none()},
        {AssertOp::isEmpty, "   ", none(), R"({{v}}: expected empty, got "   ")"},
        {AssertOp::isEmpty, "[1]", none(), R"({{v}}: expected empty, got "[1]")"},
        {AssertOp::length, "[1,2,3]", "3", none()},
        {AssertOp::length, "[1,2,3]", "2", "{{v}}: expected length 2, got 3 (array items)"},
        {AssertOp::length, R"({"a":1})", ">= 2",
         "{{v}}: expected length >= 2, got 1 (object keys)"},
        {AssertOp::length, "42", "<10", none()},
        {AssertOp::length, "42", "== 3", "{{v}}: expected length 3, got 2 (characters)"},
        {AssertOp::length, R"("ab")", "=4", none()},
        {AssertOp::length, "\u00e9t\u00e9", "3", none()},
        {AssertOp::length, "abcd", "1..5", none()},
        {AssertOp::length, "abcdef", "5,1", "{{v}}: expected length 1..5, got 6 (characters)"},
        {AssertOp::length, "ab", "!=2", "{{v}}: expected length != 2, got 2 (characters)"},
        {AssertOp::length, "ab", "> 2", "{{v}}: expected length > 2, got 2 (characters)"},
        {AssertOp::length, "ab", "<= 1", "{{v}}: expected length <= 1, got 2 (characters)"},
        {AssertOp::length, "ab", "< 1", "{{v}}: expected length < 1, got 2 (characters)"},
        {AssertOp::length, "ab", "abc",
         R"({{v}}: expected a count like "3", ">=1", "<10" or "1..5", got "abc")"},
        {AssertOp::length, "ab", "!",
         R"({{v}}: expected a count like "3", ">=1", "<10" or "1..5", got "!")"},
        {AssertOp::length, "ab", none(),
         R"({{v}}: expected a count like "3", ">=1", "<10" or "1..5", got "")"},
        {AssertOp::length, "ab", " >=x ",
         R"({{v}}: expected a count like "3", ">=1", "<10" or "1..5", got " >=x ")"},
        {AssertOp::length, none(), "1", np},
        {AssertOp::in, " b ", "a, b", none()},
        {AssertOp::in, "c", R"(["a", 1])", R"({{v}}: "c" is not one of [a, 1])"},
        {AssertOp::in, " c ", "a,b", R"({{v}}: " c " is not one of [a, b])"},
        {AssertOp::in, none(), "a", np},
        {AssertOp::notIn, "c", "a,b", none()},
        {AssertOp::notIn, "c", "", none()},
        {AssertOp::notIn, none(), "a", none()},
        {AssertOp::notIn, "a", "a,b", R"({{v}}: "a" is one of [a, b])"},
        {AssertOp::matches, "order-42", "\\d+$", none()},
        {AssertOp::matches, "order", "^\\d+$", R"({{v}}: "order" does not match /^\d+$/)"},
        {AssertOp::matches, none(), "a", np},
    };
    // The operator and both values are printed on failure, as all cases share this one line. An
    // absent value shows as <absent>, apart from an empty one.
    for (const auto& c : cases) {
        EXPECT_EQ(message_for(c.op, c.actual, c.expected), c.message)
            << schema::name_of(c.op) << " actual=" << c.actual.value_or("<absent>")
            << " expected=" << c.expected.value_or("<absent>");
    }
}

TEST(AssertionOperatorTest, BadPatternFailsEvenWithoutAValue) {
    // The pattern is checked before the value is looked at; otherwise the absent value would give
    // the "not present" message. Only the start of the text is compared, which leaves the wording
    // of the regex error open.
    for (const auto& actual : {std::optional<std::string>("x"), none()}) {
        const auto message = message_for(AssertOp::matches, actual, "(unclosed");
        ASSERT_TRUE(message);
        EXPECT_TRUE(
            message->starts_with(R"({{v}}: "(unclosed" is not a valid regular expression: )"))
            << *message;
    }
}

TEST(AssertionResultTest, CarriesLabelActualAndResolvedExpected) {
    const engine::VariableMap vars{{"v", "200"}, {"want", "200"}};
    const AssertionContext context{vars, {}, {}, nullptr};
    // The result carries the resolved expected value, 200, and not the placeholder it was written
    // as. The members compared are the label, actual value, expected value, message and pass flag,
    // in that order.
    const auto passed = evaluate_assertion(var_assertion(AssertOp::eq, "{{want}}"), context);
    EXPECT_EQ(passed, (AssertionResult{"{{v}}", "200", "200", std::nullopt, true}));
    // An operator that needs no expected value leaves it absent in the result; it doesn't turn
    // into an empty string.
    const auto no_expected = evaluate_assertion(var_assertion(AssertOp::exists, none()), context);
    EXPECT_EQ(no_expected.expected, std::nullopt);
    EXPECT_TRUE(no_expected.passed);
}

// A response with something for each source to find: a header with an empty value, a trailer, a
// duration, and a body written with spaces so that a compact rendering can be told from the
// original text.
EngineResponse json_response() {
    EngineResponse response;
    response.status = 201;
    response.headers = {{"content-type", "application/json"}, {"x-empty", ""}};
    response.trailers = {{"grpc-status", "0"}};
    response.body = R"({"id": 7, "tags": ["a", "b"], "name": "n"})";
    response.duration_ms = 42;
    return response;
}

TEST(AssertionSourceTest, LabelsAndActualValuesPerSource) {
    const EngineResponse response = json_response();
    // Two cookies share a name, and the first is the one expected below. Cookie names are matched
    // with their case, so SID finds neither.
    const std::vector<JarCookie> cookies = {{"sid", "first"}, {"sid", "second"}};
    const engine::VariableMap vars{{"token", "t"}};
    const AssertionContext context{vars, cookies, {}, &response};
    struct Case {
        Assertion assertion;
        std::string label;
        std::optional<std::string> actual;
    };
    // Each case uses `exists` because it needs no expected value; what counts here is the label
    // and the actual value, not whether it passes. Without a path the body comes back as compact
    // JSON with its keys in order, while `size` counts the body as received, spaces included.
    // Header names match in any case, and grpc-status is found among the trailers. A selected
    // string, such as the name, comes without quotes.
    const std::vector<Case> cases = {
        {{AssertSource::status, none(), AssertOp::exists, none()}, "status", "201"},
        {{AssertSource::body, none(), AssertOp::exists, none()},
         "body",
         R"({"id":7,"tags":["a","b"],"name":"n"})"},
        {{AssertSource::body, "$.id", AssertOp::exists, none()}, "body.$.id", "7"},
        {{AssertSource::body, "name", AssertOp::exists, none()}, "body.name", "n"},
        {{AssertSource::body, "missing", AssertOp::exists, none()}, "body.missing", none()},
        {{AssertSource::header, "Content-Type", AssertOp::exists, none()},
         "header[Content-Type]",
         "application/json"},
        {{AssertSource::header, "grpc-status", AssertOp::exists, none()},
         "header[grpc-status]",
         "0"},
        {{AssertSource::header, "x-none", AssertOp::exists, none()}, "header[x-none]", none()},
        {{AssertSource::var, "token", AssertOp::exists, none()}, "{{token}}", "t"},
        {{AssertSource::duration, none(), AssertOp::exists, none()}, "duration", "42"},
        {{AssertSource::size, none(), AssertOp::exists, none()},
         "size",
         std::to_string(response.body.size())},
        {{AssertSource::cookie, "sid", AssertOp::exists, none()}, "cookie[sid]", "first"},
        {{AssertSource::cookie, "SID", AssertOp::exists, none()}, "cookie[SID]", none()},
    };
    for (const auto& c : cases) {
        const auto result = evaluate_assertion(c.assertion, context);
        EXPECT_EQ(result.label, c.label);
        EXPECT_EQ(result.actual, c.actual) << c.label;
    }
}

TEST(AssertionSourceTest, MissingValuesAndSpecialBodies) {
    const engine::VariableMap vars;
    // With no response at all the status is simply missing, so eq compares an empty string and
    // gives its usual message.
    const AssertionContext no_response{vars, {}, {}, nullptr};
    const auto status =
        evaluate_assertion({AssertSource::status, none(), AssertOp::eq, "200"}, no_response);
    EXPECT_EQ(status.message, R"(status: expected "200", got "")");

    EngineResponse plain;
    plain.body = "plain text, no document";
    // The length is passed because the last of the three bytes is zero and would otherwise end the
    // string early.
    plain.raw_body = std::string("\xff\xfe\x00", 3);
    const AssertionContext plain_context{vars, {}, {}, &plain};
    // Although the text contains "plain", the body source has nothing to offer for this response,
    // so the value counts as absent and not as a failed search.
    const auto body = evaluate_assertion({AssertSource::body, none(), AssertOp::contains, "plain"},
                                         plain_context);
    EXPECT_EQ(body.message, "body: not present (nothing at body)");
    // The size is that of the raw body, 3 bytes, and not of the 23 characters of text.
    const auto size =
        evaluate_assertion({AssertSource::size, none(), AssertOp::eq, "3"}, plain_context);
    EXPECT_TRUE(size.passed) << size.message.value_or("");

    // A path that starts with a slash also selects from an XML body, and the element's text is
    // what gets compared.
    EngineResponse xml;
    xml.body = "<order><id>9</id></order>";
    const AssertionContext xml_context{vars, {}, {}, &xml};
    EXPECT_EQ(evaluate_assertion({AssertSource::body, "/order/id", AssertOp::eq, "9"}, xml_context)
                  .message,
              std::nullopt);

    const EngineResponse response = json_response();
    const AssertionContext json_context{vars, {}, {}, &response};
    // A header that is there without a value isn't a missing one: `exists` still fails, but with
    // its own reason.
    const auto empty_header = evaluate_assertion(
        {AssertSource::header, "x-empty", AssertOp::exists, none()}, json_context);
    EXPECT_EQ(empty_header.message, "header[x-empty]: present but empty");
}

TEST(AssertionSourceTest, SelectionErrorEndsTheAssertionWithTheExpectedAsWritten) {
    EngineResponse response;
    response.body = R"({"items": [{"id": 1}, {"id": 2}]})";
    const engine::VariableMap vars{{"x", "1"}};
    const AssertionContext context{vars, {}, {}, &response};
    // The bracket in the path is never closed, so selection fails before anything is compared.
    const auto result =
        evaluate_assertion({AssertSource::body, "$.items[", AssertOp::eq, "{{x}}"}, context);
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.actual, std::nullopt);
    // Evaluation stops before the expected value is resolved, so the placeholder remains although
    // `x` is set to 1.
    EXPECT_EQ(result.expected, "{{x}}");
    ASSERT_TRUE(result.message);
    EXPECT_TRUE(result.message->starts_with("body.$.items[: ")) << *result.message;
}

// A many-node path that selects nothing has the text `[]`, but nothing is
// there: `exists` fails as for a missing value and `isEmpty` passes; the
// other operators still see the text.
TEST(AssertionSourceTest, ManyNodePathThatSelectsNothingIsAbsentForExists) {
    EngineResponse response;
    // Holds both kinds of nothing: no member is called `nothing`, whereas `none` is an array
    // without items. So `none` selects one node, and `none[*]` selects zero.
    response.body = R"({"items": [{"id": 1}], "none": []})";
    const engine::VariableMap vars;
    const AssertionContext context{vars, {}, {}, &response};
    struct Case {
        std::string path;
        AssertOp op;
        std::optional<std::string> expected;
        std::optional<std::string> message;
    };
    // The first three cases repeat one rule in the three path notations. `$..id` can select many
    // nodes as well, but it finds one and so passes `exists`.
    const std::vector<Case> cases = {
        {"$..nothing", AssertOp::exists, none(),
         "body.$..nothing: not present (nothing at body.$..nothing)"},
        {"items[*].nothing", AssertOp::exists, none(),
         "body.items[*].nothing: not present (nothing at body.items[*].nothing)"},
        {"/items/*/nothing", AssertOp::exists, none(),
         "body./items/*/nothing: not present (nothing at body./items/*/nothing)"},
        {"$..nothing", AssertOp::isEmpty, none(), none()},
        {"$..nothing", AssertOp::eq, "[]", none()},
        {"$..id", AssertOp::exists, none(), none()},
        // One node that is an empty array is there.
        {"none", AssertOp::exists, none(), none()},
        {"none[*]", AssertOp::exists, none(),
         "body.none[*]: not present (nothing at body.none[*])"},
    };
    for (const auto& c : cases) {
        const auto result =
            evaluate_assertion({AssertSource::body, c.path, c.op, c.expected}, context);
        EXPECT_EQ(result.message, c.message) << c.path;
    }
}

TEST(AssertionListTest, EveryAssertionIsEvaluatedInOrder) {
    const engine::VariableMap vars{{"v", "1"}};
    const AssertionContext context{vars, {}, {}, nullptr};
    // The first assertion fails and the third has an expected value that isn't a number, yet
    // neither stops the list: there is one result for each assertion, in the order given.
    const std::vector<Assertion> list = {var_assertion(AssertOp::eq, "2"),
                                         var_assertion(AssertOp::eq, "1"),
                                         var_assertion(AssertOp::gt, "x")};
    const auto results = evaluate_assertions_with(list, context);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[0].passed);
    EXPECT_TRUE(results[1].passed);
    EXPECT_FALSE(results[2].passed);
}

TEST(ComparatorTest, ParsesAndPrints) {
    using K = Comparator::Kind;
    // Of the three numbers, the first is the operand of a single comparison and the other two are
    // the low and high bound of a range. Those that don't apply are zero.
    EXPECT_EQ(parse_comparator(">= 2"), (Comparator{K::ge, 2, 0, 0}));
    EXPECT_EQ(parse_comparator("<10"), (Comparator{K::lt, 10, 0, 0}));
    EXPECT_EQ(parse_comparator("== 3"), (Comparator{K::eq, 3, 0, 0}));
    EXPECT_EQ(parse_comparator("=3"), (Comparator{K::eq, 3, 0, 0}));
    // The bounds are put in order, so 5..1 gives 1 as the low one and 5 as the high one.
    EXPECT_EQ(parse_comparator("5..1"), (Comparator{K::between, 0, 1, 5}));
    EXPECT_EQ(parse_comparator("3"), (Comparator{K::eq, 3, 0, 0}));
    // Empty text and an unknown sign such as => give no comparator, so the caller can report them
    // instead of comparing with a default.
    EXPECT_EQ(parse_comparator(""), std::nullopt);
    EXPECT_EQ(parse_comparator("=>3"), std::nullopt);
    // Numbers are printed without a needless fraction: 2 and not 2.0, while 1.5 keeps its own.
    EXPECT_EQ(comparator_text({K::between, 0, 1.5, 2}), "1.5..2");
    // Three numbers, or two kinds of separator, make no range. Blanks around the bounds are
    // ignored and the bounds sorted, as the next check shows.
    EXPECT_EQ(parse_range("1..2,3"), std::nullopt);
    EXPECT_EQ(parse_range(" 3 , 1 "), (std::pair<double, double>{1, 3}));
}

// Nested fields default to none, so only object fields have to list any.
DeclaredField field(std::string name, std::string type, bool required,
                    std::vector<DeclaredField> nested = {}) {
    return DeclaredField{std::move(name), std::move(type), required, std::move(nested)};
}

// Runs the schema operator on a response with the given body and returns its message, none when it
// passes. `expected` may name a declared status key to use in place of the response's own status,
// which is 200 unless a test gives another.
std::optional<std::string> schema_message(const std::string& body,
                                          const std::vector<DeclaredResponse>& declared,
                                          std::optional<std::string> expected = none(),
                                          std::uint16_t status = 200) {
    EngineResponse response;
    response.status = status;
    response.body = body;
    const engine::VariableMap vars;
    const AssertionContext context{vars, {}, declared, &response};
    return evaluate_assertion({AssertSource::body, none(), AssertOp::schema, expected}, context)
        .message;
}

TEST(SchemaOperatorTest, ChoosesTheDeclaredResponseAndReportsProblems) {
    // The fields cover a nested object, an array and an enum. 204 declares no fields, and
    // `default` serves statuses that have no entry of their own.
    const std::vector<DeclaredResponse> declared = {
        {"200",
         {field("id", "integer", true), field("name", "String", false),
          field("owner", "object", true, {field("email", "string", true)}),
          field("tags", "array of string", false), field("kind", "enum: a, b", true)}},
        {"default", {field("error", "string", true)}},
        {"204", {}},
    };
    EXPECT_EQ(schema_message(R"({"id":1,"owner":{"email":"e"},"kind":"a"})", declared),
              std::nullopt);
    // There are four problems and not five: `kind` is required, but being present with null counts
    // as neither missing nor of the wrong type. The empty owner lacks its email, which is reported
    // by its dotted path.
    EXPECT_EQ(schema_message(R"({"id":"1","name":5,"owner":{},"tags":{},"kind":null})", declared),
              "body: 4 problem(s) against the declared 200 schema: \"id\" is integer in the spec, "
              "got string; \"name\" is String in the spec, got number; missing required field "
              "\"owner.email\" (string); \"tags\" is array of string in the spec, got object");
    // Undeclared status: the default response.
    EXPECT_EQ(schema_message(R"({})", declared, none(), 500),
              "body: 1 problem(s) against the declared default schema: missing required field "
              "\"error\" (string)");
    // An explicit status key, and a response without fields.
    EXPECT_EQ(schema_message("not json", declared, " 204 "), std::nullopt);
    // Only the top-level fields are counted, so owner.email isn't among the 5. A body that isn't
    // JSON is a problem here because there are fields to check, unlike with the 204 above.
    EXPECT_EQ(schema_message("not json", declared),
              "body: body is not JSON, but the spec declares 5 field(s) for status 200");
    // Arrays: the first element, paths prefixed with [].
    EXPECT_EQ(schema_message(R"([{"owner":{"email":1},"kind":"a","id":1}])", declared),
              "body: 1 problem(s) against the declared 200 schema: \"[].owner.email\" is string "
              "in the spec, got number");
    // An empty array has no first element, so even the required fields aren't reported as missing.
    EXPECT_EQ(schema_message("[]", declared), std::nullopt);
    // A scalar body is not an object: nothing to check.
    EXPECT_EQ(schema_message("42", declared), std::nullopt);
}

TEST(SchemaOperatorTest, MissingPreconditionsHaveTheirOwnReasons) {
    const std::vector<DeclaredResponse> only_201 = {{"201", {field("id", "integer", true)}}};
    // Without a `default` entry a status that isn't declared has nothing to be checked against, so
    // the reason lists the keys that are declared.
    EXPECT_EQ(schema_message("{}", only_201),
              "body: the spec declares no response for status 200 (it declares 201)");
    // An empty list of declared responses has a reason of its own, which points at the missing
    // spec and not at the status.
    EXPECT_EQ(schema_message("{}", {}),
              "body: no declared response schema in scope — bind this request to an API "
              "provider's OpenAPI spec (the schema operator reads that endpoint's declared "
              "response)");
    const engine::VariableMap vars;
    const AssertionContext no_response{vars, {}, only_201, nullptr};
    // Here a schema is declared but there is no response, so this reason can't be confused with
    // the two before it.
    EXPECT_EQ(
        evaluate_assertion({AssertSource::body, none(), AssertOp::schema, none()}, no_response)
            .message,
        "body: no response in scope to validate against the spec");
    // Both the source is wrong and the response is missing. The reason given is the source, so
    // that is checked first.
    EXPECT_EQ(
        evaluate_assertion({AssertSource::status, none(), AssertOp::schema, none()}, no_response)
            .message,
        "status: the schema operator validates the response body — change the source from "
        "`status` to `body`");
}

// The headline counts all six problems, but only f0 to f4 are spelled out. The last one is left to
// the count: 6 - 5 = 1, hence "+1 more".
TEST(SchemaOperatorTest, SixProblemsShowFiveAndCountTheRest) {
    std::vector<DeclaredField> fields;
    for (int i = 0; i < 6; ++i)
        fields.push_back(field("f" + std::to_string(i), "string", true));
    const auto message = schema_message("{}", {{"200", fields}});
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with("body: 6 problem(s)")) << *message;
    EXPECT_TRUE(message->ends_with("missing required field \"f4\" (string); +1 more")) << *message;
}

TEST(SchemaOperatorTest, NestingDeeperThanSevenIsNotLookedAt) {
    // A mismatch on purpose: the field is declared a string and the body has the number 1, so a
    // walk that came this far would report it.
    DeclaredField deepest = field("x", "string", true);
    std::string body = R"({"x":1})";
    // Wraps the declaration and the body together, so the two keep the same shape and nothing else
    // can be reported. After seven turns there are seven levels of `n`, and `x` sits on the
    // eighth, where no one looks.
    for (int i = 0; i < 7; ++i) {
        deepest = field("n", "object", true, {deepest});
        body = R"({"n":)" + body + "}";
    }
    EXPECT_EQ(schema_message(body, {{"200", {deepest}}}), std::nullopt);
}

TEST(QuotedTextTest, EscapesLikeDebugOutput) {
    // Inside double quotes a single quote needs no escape, and a printable letter beyond ASCII
    // stays as it is.
    EXPECT_EQ(quote_text("a'b\u00e9"), "\"a'b\u00e9\"");
    EXPECT_EQ(quote_text(std::string("\0\r\x7f", 3)), R"("\0\r\u{7f}")");
}

}  // namespace
}  // namespace quorvel::engine::check
