/*
 * Checks how a request's placeholders are filled from an environment before sending, and how its
 * body file paths are then made absolute and held inside a workspace folder. A path passes through
 * resolve, then absolutize_body_paths, then confine_substituted_paths, which takes the request as
 * written beside the resolved one. Resolution works on a copy and stops at the first field that
 * fails, so the tests can pin down both the order of the fields and the label each error carries.
 * Two size ceilings, one for a single text and one for the whole request, are tested with values
 * of many megabytes.
 */
#include "quorvel/engine/placeholder/request_resolution.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace quorvel::engine {
namespace {

namespace fs = std::filesystem;

// Nearly every text field holds a variable of its own, so an unresolved name points to one field.
// Fields that resolution must leave alone carry placeholders too, which shows that they are
// neither replaced nor reported.
schema::Request full_request() {
    schema::Request r;
    r.name = "{{n}}";
    r.url = "{{base}}/x";
    r.query = {{"{{qn}}", "{{q}}"}};
    // X-B is written first, yet the order expected below has X-A first: headers resolve by name,
    // not in the order they were added.
    r.headers = {{"X-B", "{{b}}"}, {"X-A", "{{a}}"}};
    r.body = schema::Body{"{{ct}}", "{{body}}", {}, {}, std::string("{{file}}")};
    r.body->parts = {{"p1",
                      {},
                      std::string("{{v}}"),
                      std::string("{{pf}}"),
                      std::string("{{ct}}"),
                      std::string("{{fn}}")}};
    r.grpc = schema::GrpcCall{
        {}, {}, {}, "{{svc}}", "{{m}}", std::string("{{msg}}"), {"{{m1}}", "{{m2}}", "{{m3}}"}};
    r.graphql = schema::GraphqlCall{"{{gq}}", std::string("{{gv}}"), std::string("{{op}}")};
    r.mcp = schema::McpCall{"{{tool}}", std::string("{{args}}")};
    r.langgraph = schema::LangGraphCall{std::string("{{lg}}"), {}, {}, {}};
    return r;
}

// Each step of the resolution order fails with its own label once every
// earlier field resolves.
TEST(Resolve, FirstUnresolvedFieldInOrderWithItsLabel) {
    const std::pair<std::string, std::string> order[] = {
        {"base", "url"},          {"q", "query {{qn}}"},     {"a", "header X-A"},
        {"b", "header X-B"},      {"body", "body"},          {"file", "body file path"},
        {"v", "body part p1"},    {"pf", "body part p1"},    {"fn", "body part p1"},
        {"msg", "grpc message"},  {"m1", "grpc message 1"},  {"m2", "grpc message 2"},
        {"m3", "grpc message 3"}, {"gq", "graphql query"},   {"gv", "graphql variables"},
        {"tool", "mcp tool"},     {"args", "mcp arguments"},
    };
    const auto request = full_request();
    schema::Environment environment{"env", {}};
    // Each round expects the next variable to be the one missing, then defines it, so the
    // following round gets one field further. With nothing defined the url fails on `base`; once
    // that is set, the query fails on `q`, labelled with its key as written. A new field in the
    // resolution order needs an entry at the matching place in this table.
    for (const auto& [name, label] : order) {
        const auto failed = resolve(request, environment, true);
        ASSERT_FALSE(failed) << name;
        EXPECT_EQ(failed.error(), (EngineError::unresolved_variable(name, label)));
        environment.variables[name] = "<" + name + ">";
    }
    const auto resolved = resolve(request, environment, true);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, "<base>/x");
    // Only the value of a query entry is substituted; its key keeps the placeholder.
    EXPECT_EQ(resolved->query, (schema::TextMap{{"{{qn}}", "<q>"}}));
    EXPECT_EQ(resolved->grpc->messages, (std::vector<std::string>{"<m1>", "<m2>", "<m3>"}));
    // Names, content types, operation name, service, method and LangGraph stay as written.
    EXPECT_EQ(resolved->name, "{{n}}");
    EXPECT_EQ(resolved->body->content_type, "{{ct}}");
    EXPECT_EQ(resolved->body->parts[0].content_type, std::optional<std::string>("{{ct}}"));
    EXPECT_EQ(resolved->graphql->operation_name, std::optional<std::string>("{{op}}"));
    EXPECT_EQ(resolved->grpc->service, "{{svc}}");
    EXPECT_EQ(resolved->langgraph, request.langgraph);
}

TEST(Resolve, NotStrictLeavesPlaceholdersAndTheCallersRequestUntouched) {
    const auto request = full_request();
    // Compared at the end to show that resolve changed only its own copy.
    const auto copy = request;
    const auto resolved = resolve(request, {"env", {{"base", "http://h"}}}, false);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->url, "http://h/x");
    EXPECT_EQ(resolved->headers.at("X-A"), "{{a}}");
    EXPECT_EQ(request, copy);
}

TEST(Resolve, EachUtilityPlaceholderGetsItsOwnValue) {
    schema::Request r;
    r.url = "http://h/{{$uuid}}";
    r.headers = {{"X-Id", "{{$uuid}}"}};
    const auto resolved = resolve(r, {}, true);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->headers.at("X-Id").size(), 36u);
    EXPECT_NE(resolved->url.substr(9), resolved->headers.at("X-Id"));
}

TEST(WithVars, ExtraValueWins) {
    const schema::Environment environment{"dev", {{"a", "1"}, {"b", "2"}}};
    // `b` is in both maps and takes the extra value, `a` is kept and `c` is added.
    const auto merged = with_vars(environment, {{"b", "3"}, {"c", "4"}});
    EXPECT_EQ(merged.name, "dev");
    EXPECT_EQ(merged.variables, (schema::TextMap{{"a", "1"}, {"b", "3"}, {"c", "4"}}));
}

TEST(AbsolutizeBodyPaths, RelativeAgainstRootAbsoluteKept) {
    schema::Request r;
    r.body = schema::Body{"", "", {}, {}, std::string("data/a.bin")};
    r.body->parts = {{"abs", {}, {}, std::string("/etc/hosts"), {}, {}},
                     {"rel", {}, {}, std::string("b.txt"), {}, {}},
                     {"text", {}, std::string("v"), {}, {}, {}},
                     {"none", {}, {}, std::string(""), {}, {}}};
    // Without a root there is nothing to join to, so even relative paths must come back unchanged.
    auto without_root = r;
    absolutize_body_paths(without_root, std::nullopt);
    EXPECT_EQ(without_root, r);

    absolutize_body_paths(r, fs::path("/ws"));
    EXPECT_EQ(r.body->file_path, std::optional<std::string>("/ws/data/a.bin"));
    EXPECT_EQ(r.body->parts[0].file_path, std::optional<std::string>("/etc/hosts"));
    EXPECT_EQ(r.body->parts[1].file_path, std::optional<std::string>("/ws/b.txt"));
    EXPECT_FALSE(r.body->parts[2].file_path);
    // An empty path names no file and stays empty, not the root folder.
    EXPECT_EQ(r.body->parts[3].file_path, std::optional<std::string>(""));
}

// A path that came from a variable may not leave the workspace, by "..",
// by an absolute value, or through a symbolic link; a literal one may.
TEST(ConfineSubstitutedPaths, OnlySubstitutedPathsAreHeldInsideTheRoot) {
    // The process id keeps test runs at the same time from sharing, and removing, one folder.
    const fs::path base =
        fs::temp_directory_path() / fs::path("qv-confine-" + std::to_string(::getpid()));
    const fs::path root = base / "ws";
    fs::create_directories(root / "data");
    fs::create_directories(base / "outside");
    std::ofstream(root / "data" / "ok.bin") << "x";
    std::error_code ignored;
    // The link lies inside the root but leads out of it. Judged by its text alone, "escape/x"
    // would stay under the root, so that case passes only if links are followed.
    fs::create_directory_symlink(base / "outside", root / "escape", ignored);

    struct Case {
        std::string written;
        std::string value;
        bool allowed;
        std::string variable = "f";
    };
    // The target need not exist, as "missing-yet.bin" shows. What counts is where the path ends:
    // "data/../../ws/data/ok.bin" climbs out of the root but comes back to ws/data/ok.bin, so it
    // is allowed. The two literal paths lie outside the root and are still accepted, because no
    // variable supplied them.
    const Case cases[] = {
        {"{{f}}", "data/ok.bin", true},
        {"data/{{f}}", "missing-yet.bin", true},
        {"{{f}}", "../outside/x", false},
        {"{{f}}", "/etc/passwd", false},
        {"{{f}}", "escape/x", false},
        {"{{f}}", "data/../../ws/data/ok.bin", true},
        {"../outside/literal", "", true},
        {"/etc/hosts", "", true},
        // A variable of a name outside the placeholder grammar fills its
        // exact "{{...}}" too.
        {"{{a b}}", "/etc/passwd", false, "a b"},
        {"{{1f}}", "../outside/x", false, "1f"},
    };
    for (const auto& c : cases) {
        schema::Request written;
        // The same path goes into the body and into a part, so each case tests both places.
        written.body = schema::Body{"", "", schema::BodyKind::file, {}, c.written};
        written.body->parts = {{"up", {}, {}, c.written, {}, {}}};
        const schema::Environment env{"e", {{c.variable, c.value}}};
        auto resolved = resolve(written, env, true);
        ASSERT_TRUE(resolved);
        absolutize_body_paths(*resolved, root);
        // The written request tells which paths held a placeholder; the resolved one, already
        // absolute, tells where they lead. Both are needed, since a resolved path no longer shows
        // where it came from.
        const auto checked = confine_substituted_paths(written, *resolved, root);
        EXPECT_EQ(checked.has_value(), c.allowed) << c.written << " = " << c.value;
        if (!checked) {
            EXPECT_EQ(checked.error().kind(), EngineError::Kind::Body);
            EXPECT_TRUE(
                checked.error().display().starts_with("body failed: body file path: the path '"))
                << checked.error().display();
        }
        // The part is checked on its own.
        written.body->file_path.reset();
        // With both paths bad, the error names the body file path. It has to be cleared in both
        // requests before the part's own result and label can be seen.
        resolved->body->file_path.reset();
        const auto part = confine_substituted_paths(written, *resolved, root);
        EXPECT_EQ(part.has_value(), c.allowed);
        if (!part) {
            EXPECT_TRUE(part.error().display().starts_with("body failed: body part up: "));
        }
    }
    fs::remove_all(base);
}

// A field that would outgrow the ceiling fails the whole resolution, naming
// the request and the field, wherever its variables came from.
TEST(Resolve, GrowthPastTheCeilingNamesTheRequestAndTheField) {
    schema::Request request;
    request.name = "grows";
    request.url = "http://h/{{v00}}";
    schema::Environment environment{"env", {}};
    // Two-digit names, so that the names sort in the order they chain.
    const auto name = [](int i) {
        return std::string{'v', char('0' + i / 10), char('0' + i % 10)};
    };
    // Every value names the next variable twice, so replacing v00 to v22 leaves 2^23 copies of the
    // 7-byte `{{v23}}`, about 58.7 million bytes. Replacing v23 would double that past 67108864,
    // so the refusal comes well before the chain ends at v39.
    for (int i = 0; i < 40; ++i) {
        const std::string next = "{{" + name(i + 1) + "}}";
        environment.variables[name(i)] = next + next;
    }
    // Not strict: unresolved names are accepted, but the ceiling still applies.
    const auto failed = resolve(request, environment, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(),
              "body failed: request 'grows': url: the substituted text would grow past 67108864 "
              "bytes, the most one text may hold — variables whose values name other variables, "
              "or utility placeholders asking for long values, multiply it");
}

// Each text is bounded on its own, and the texts of one request together:
// a long value that many texts take fails the request at the first text
// that would take it past the request's ceiling, whatever the field.
TEST(Resolve, TheTextsOfOneRequestShareOneCeiling) {
    constexpr std::size_t kMiB = std::size_t{1024} * 1024;
    const auto header_name = [](int i) {
        return std::string{'H', char('0' + i / 10), char('0' + i % 10)};
    };
    // Two texts take the same value here. At 64 MiB each they use up the request's 128 MiB
    // exactly, so the 9 bytes of the url are enough to make the body fail. With 16 bytes less in
    // each, 32 are freed and everything fits.
    const auto query_and_body = [] {
        schema::Request r;
        r.url = "http://h/";
        r.query = {{"q", "{{v}}"}};
        r.body = schema::Body{"text/plain", "{{v}}", {}, {}, {}};
        return r;
    };
    struct Case {
        const char* what;
        std::function<schema::Request()> make;
        schema::TextMap variables;
        std::optional<std::string> failing;  // the field named, or none: it resolves
    };
    // The expected field is the one whose text crosses 128 MiB. With 5 MiB headers, H00 to H24
    // take 125 MiB and H25 would make it 130. With 50 MiB values, the two parts take 100 MiB and
    // the MCP arguments would make it 150, though each text is under its own ceiling. In the last
    // case the body is longer than the whole allowance as written, but an empty value only shrinks
    // it, so it passes.
    const std::vector<Case> cases{
        {"thirty headers of 5 MiB",
         [&] {
             schema::Request r;
             r.url = "http://h/";
             for (int i = 0; i < 30; ++i)
                 r.headers[header_name(i)] = "{{v}}";
             return r;
         },
         {{"v", std::string(5 * kMiB, 'x')}},
         "header H25"},
        {"a query value and a body at their own ceilings, beside the url",
         query_and_body,
         {{"v", std::string(kMaxSubstitutedBytes, 'x')}},
         "body"},
        {"the same, a little under",
         query_and_body,
         {{"v", std::string(kMaxSubstitutedBytes - 16, 'x')}},
         std::nullopt},
        {"multipart values and an MCP argument",
         [] {
             schema::Request r;
             r.url = "http://h/";
             r.body = schema::Body{"", "", schema::BodyKind::multipart, {}, {}};
             for (const char* name : {"p1", "p2"})
                 r.body->parts.push_back({name, {}, std::string("{{v}}"), {}, {}, {}});
             r.mcp = schema::McpCall{"tool", std::string("{{v}}")};
             return r;
         },
         {{"v", std::string(50 * kMiB, 'x')}},
         "mcp arguments"},
        {"a text written longer than the request's room may keep its size",
         [] {
             schema::Request r;
             r.url = "http://h/{{e}}";
             r.body =
                 schema::Body{"text/plain", std::string(130 * kMiB, 'x') + "{{e}}", {}, {}, {}};
             r.mcp = schema::McpCall{"tool", std::string("{{e}}")};
             return r;
         },
         {{"e", ""}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        schema::Request request = c.make();
        request.name = "many";
        const schema::Environment environment{"env", c.variables};
        const auto resolved = resolve(request, environment, false);
        // A case that names no field must resolve, and there is no message to compare.
        if (!c.failing) {
            EXPECT_TRUE(resolved) << resolved.error().display();
            continue;
        }
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error().display(),
                  "body failed: request 'many': " + *c.failing +
                      ": the request's substituted texts would together grow past 134217728 "
                      "bytes, the most one request may hold — a long value taken by many of its "
                      "texts multiplies it; nothing was sent");
    }
}

}  // namespace
}  // namespace quorvel::engine
