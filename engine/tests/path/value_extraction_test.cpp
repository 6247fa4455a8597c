#include "path/value_extraction.hpp"

#include <gtest/gtest.h>

#include "quorvel/engine/base/header_lookup.hpp"

namespace quorvel::engine::path {
namespace {

struct Fixture {
    engine::HeaderMap headers;
    engine::HeaderMap trailers;
    std::uint16_t status = 200;
    std::string body;

    ResponseView view() const { return ResponseView{status, &headers, &trailers, body}; }
};

std::string extract(const Fixture& response, std::string_view var, ExtractSource from,
                    std::optional<std::string_view> path) {
    const auto result = extract_value(ExtractionView{var, from, path}, response.view());
    return result ? *result : "error: " + result.error().display();
}

TEST(Extraction, StatusIgnoresThePath) {
    Fixture response{.status = 404};
    EXPECT_EQ(extract(response, "s", ExtractSource::status, "anything"), "404");
    EXPECT_EQ(extract(response, "s", ExtractSource::status, std::nullopt), "404");
}

TEST(Extraction, Headers) {
    Fixture response{.headers = {{"Content-Type", "application/json"}},
                     .trailers = {{"grpc-status", "0"}}};
    EXPECT_EQ(extract(response, "ct", ExtractSource::header, "content-type"), "application/json");
    EXPECT_EQ(extract(response, "g", ExtractSource::header, "grpc-status"), "0");
    EXPECT_EQ(extract(response, "token", ExtractSource::header, std::nullopt),
              "error: extraction failed: extraction 'token' is missing the header name (`path`)");
    EXPECT_EQ(extract(response, "token", ExtractSource::header, "x-token"),
              "error: extraction failed: header 'x-token' not found for extraction 'token'");
}

struct ExtractionBodyCase {
    std::string_view var;
    std::uint16_t status;
    std::string body;
    std::optional<std::string_view> path;
    std::string expected;
};

class BodyExtraction : public ::testing::TestWithParam<ExtractionBodyCase> {};

TEST_P(BodyExtraction, Outcome) {
    Fixture response{.status = GetParam().status, .body = GetParam().body};
    EXPECT_EQ(extract(response, GetParam().var, ExtractSource::body, GetParam().path),
              GetParam().expected);
}

const std::string k200(200, 'x');
const std::string k120(120, 'y');

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyExtraction,
    ::testing::Values(
        ExtractionBodyCase{"id", 200, R"({"id":7})", "$.id", "7"},
        ExtractionBodyCase{"id", 200, R"({"tags":["a","b"]})", "tags[*]", R"(["a","b"])"},
        ExtractionBodyCase{"id", 200, R"({"tags":["a","b"]})", "tags", R"(["a","b"])"},
        ExtractionBodyCase{
            "id", 200, "{}", std::nullopt,
            "error: extraction failed: extraction 'id' is missing the path (`path`)"},
        ExtractionBodyCase{
            "id", 200, "[7]", "$[1]",
            "error: extraction failed: path '$[1]' not found in body for extraction 'id' "
            "(HTTP 200, body: [7])"},
        ExtractionBodyCase{
            "id", 200, "[7]", "$[x]",
            "error: extraction failed: `[x]` must be a number, `*`, or a quoted key (at "
            "character 1) for extraction 'id' (HTTP 200, body: [7])"},
        ExtractionBodyCase{
            "id", 204, "", "$.id",
            "error: extraction failed: response body is not JSON (parse error at line 1, "
            "column 1: syntax error while parsing value - unexpected end of input; expected "
            "'[', '{', or a literal) for "
            "extraction 'id' (HTTP 204, empty body)"},
        ExtractionBodyCase{
            "v", 200, "<a><b>1</b><b>2</b></a>", "/a/b",
            "error: extraction failed: path '/a/b' matched 2 nodes (a.b #1, a.b #2) — add "
            "`[1]` to pick one, or `[*]` to take them all for extraction 'v' (HTTP 200, "
            "body: <a><b>1</b><b>2</b></a>)"},
        ExtractionBodyCase{
            "id", 200, "[" + k200 + "]", "[0]",
            "error: extraction failed: response body is not JSON (parse error at line 1, "
            "column 2: syntax error while parsing value - invalid literal) for extraction "
            "'id' (HTTP 200, body: [" +
                k200.substr(0, 119) + "…)"}));

TEST(Snippet, CountsCharactersAfterTrimmingAndFlattensLines) {
    const auto snippet = [](std::string body) {
        Fixture response{.body = std::move(body)};
        return extraction_snippet(ExtractionView{"v", ExtractSource::body, "x"}, response.view());
    };
    EXPECT_EQ(snippet(k120), "for extraction 'v' (HTTP 200, body: " + k120 + ")");
    EXPECT_EQ(snippet(k120 + "z"), "for extraction 'v' (HTTP 200, body: " + k120 + "…)");
    EXPECT_EQ(snippet("\n\n  a\r\nb\n"), "for extraction 'v' (HTTP 200, body: a  b)");
    EXPECT_EQ(snippet(" \t\n"), "for extraction 'v' (HTTP 200, empty body)");
    // 120 characters of two bytes each are never cut inside a character.
    std::string wide;
    for (int i = 0; i < 130; ++i)
        wide += "é";
    std::string first;
    for (int i = 0; i < 120; ++i)
        first += "é";
    EXPECT_EQ(snippet(wide), "for extraction 'v' (HTTP 200, body: " + first + "…)");
}

TEST(HeaderLookup, ExactThenAsciiCaseInsensitiveThenTrailers) {
    const engine::HeaderMap headers{{"X-Id", "upper"}, {"x-id", "lower"}, {"É", "e-acute"}};
    const engine::HeaderMap trailers{{"grpc-status", "0"}, {"x-id", "trailer"}};
    const auto find = [&](std::string_view name) {
        return engine::find_header(headers, trailers, name).value_or("<none>");
    };
    EXPECT_EQ(find("x-id"), "lower");
    EXPECT_EQ(find("X-ID"), "upper");  // first in ascending order: upper case sorts first
    EXPECT_EQ(find("GRPC-Status"), "0");
    EXPECT_EQ(find("é"), "<none>");  // only A-Z fold
    EXPECT_EQ(find("content-type"), "<none>");
    const engine::HeaderMap only_lower{{"content-type", "text/plain"}};
    EXPECT_EQ(engine::find_header(only_lower, {}, "Content-Type").value_or(""), "text/plain");
}

TEST(OneLine, ReplacesEachLineBreakCharacter) {
    EXPECT_EQ(one_line("a\r\nb\nc\rd"), "a  b c d");
}

}  // namespace
}  // namespace quorvel::engine::path
