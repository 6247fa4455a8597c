/*
 * Fixes the text and the equality of engine errors, since both reach users and other tests. A
 * table with one row per kind drives the general checks on kind, prefix, display text and
 * formatting, while separate tests cover what only some errors have: the scope behind an
 * unresolved variable's reason, and context put before a message. Display text is built as prefix,
 * colon and message, except for unresolved variables, which have a sentence of their own.
 */
#include "quorvel/engine/base/engine_error.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quorvel::engine {
namespace {

using E = EngineError;
using Kind = EngineError::Kind;

// One row per kind, in the order of Kind; the count check below fails when a
// kind is added without its row.
struct KindCase {
    EngineError error;
    // Expected from prefix_of, which is given the kind alone and so cannot depend on the message.
    std::string_view prefix;
    // Expected from display() and from fmt formatting, which have to agree.
    std::string_view shown;
};

// Many rows share the message "x" on purpose: when two of them are compared, only the kind can
// make them differ.
std::vector<KindCase> every_kind() {
    return {
        {E::http("connection refused"), "HTTP request failed",
         "HTTP request failed: connection refused"},
        {E::not_implemented("websocket has no single-shot send; use open_duplex"),
         "not implemented", "not implemented: websocket has no single-shot send; use open_duplex"},
        {E::unknown_request("x"), "pipeline references unknown request",
         "pipeline references unknown request: x"},
        {E::extraction("x"), "extraction failed", "extraction failed: x"},
        {E::spec_resolution("x"), "spec resolution failed", "spec resolution failed: x"},
        {E::import("x"), "import failed", "import failed: x"},
        {E::auth("x"), "auth failed", "auth failed: x"},
        {E::body("x"), "body failed", "body failed: x"},
        {E::grpc("x"), "gRPC failed", "gRPC failed: x"},
        {E::transport("x"), "transport setup failed", "transport setup failed: x"},
        {E::script("x"), "script failed", "script failed: x"},
        {E::route_matcher("x"), "route matcher failed", "route matcher failed: x"},
        {E::graphql("x"), "GraphQL failed", "GraphQL failed: x"},
        {E::web_socket("x"), "WebSocket failed", "WebSocket failed: x"},
        {E::mcp("x"), "MCP failed", "MCP failed: x"},
        {E::timeout("x"), "timed out", "timed out: x"},
        {E::memory("x"), "out of memory", "out of memory: x"},
        {E::unresolved_variable("token", "url"), "unresolved variable",
         "unresolved variable {{token}} in url — not defined in the environment"},
    };
}

TEST(EngineError, EachKindShowsItsPrefixAndComesBackAsItsKind) {
    const auto cases = every_kind();
    // Kinds count from 0, so the last one's value plus one is their number: 18 rows need
    // UnresolvedVariable to be 17. It has to stay the last kind for this to hold.
    ASSERT_EQ(cases.size(), static_cast<std::size_t>(Kind::UnresolvedVariable) + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [error, prefix, shown] = cases[i];
        // The row's position is cast to a kind, so a row out of order fails here even when its
        // texts are right.
        EXPECT_EQ(error.kind(), static_cast<Kind>(i)) << shown;
        EXPECT_EQ(prefix_of(error.kind()), prefix);
        EXPECT_EQ(error.display(), shown);
        EXPECT_EQ(fmt::format("{}", error), shown);
        // Only an unresolved variable carries the extra details; for the other kinds the pointer
        // is null.
        EXPECT_EQ(error.unresolved() != nullptr, error.kind() == Kind::UnresolvedVariable) << shown;
        // Kinds differ even where their texts are the same.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(error, cases[j].error) << shown << " vs " << cases[j].shown;
    }
}

TEST(EngineError, UnresolvedVariableReasonFollowsItsScope) {
    using Scope = EngineError::Scope;
    // The first row passes no scope and gets the environment wording, which pins the default.
    const std::vector<std::tuple<EngineError, std::string_view>> cases{
        {E::unresolved_variable("nope", "header X-Missing"),
         "unresolved variable {{nope}} in header X-Missing — not defined in the environment"},
        {E::unresolved_variable("page", "query page", Scope::environment),
         "unresolved variable {{page}} in query page — not defined in the environment"},
        {E::unresolved_variable("who", "node in port greeting", Scope::earlier_step),
         "unresolved variable {{who}} in node in port greeting — no earlier step produced it"},
        {E::unresolved_variable("token", "header Authorization (chain node 'r')",
                                Scope::earlier_step),
         "unresolved variable {{token}} in header Authorization (chain node 'r') — no earlier "
         "step produced it"},
        // The location's words choose nothing: the scope alone does.
        {E::unresolved_variable("id", "node fetch: url", Scope::environment),
         "unresolved variable {{id}} in node fetch: url — not defined in the environment"},
        {E::unresolved_variable("id", "url", Scope::earlier_step),
         "unresolved variable {{id}} in url — no earlier step produced it"},
    };
    for (const auto& [error, shown] : cases)
        EXPECT_EQ(error.display(), shown);
    // Name and location are the same here, so the scope itself must take part in equality.
    EXPECT_NE(E::unresolved_variable("id", "url", Scope::environment),
              E::unresolved_variable("id", "url", Scope::earlier_step));
}

TEST(EngineError, PrefixMessagePutsTheContextBeforeTheTextOnly) {
    auto body = E::body("too long");
    // Each call puts its context in front of what is there, so the innermost place goes first:
    // "url", then "request 'r'". The kind's prefix is added by display() and stays outermost.
    body.prefix_message("url").prefix_message("request 'r'");
    EXPECT_EQ(body.message(), "request 'r': url: too long");
    EXPECT_EQ(body.display(), "body failed: request 'r': url: too long");

    auto unresolved = E::unresolved_variable("id", "url");
    // An unresolved variable already has its location, and adding context leaves the error equal
    // to a fresh one.
    unresolved.prefix_message("request 'r'");
    EXPECT_EQ(unresolved, E::unresolved_variable("id", "url"));
}

}  // namespace
}  // namespace quorvel::engine
