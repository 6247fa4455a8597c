#include "quorvel/engine/core/engine_error.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quorvel::engine {
namespace {

TEST(EngineError, EachVariantShowsItsPrefix) {
    using E = EngineError;
    const std::vector<std::pair<EngineError, std::string_view>> cases{
        {E{E::Http{"connection refused"}}, "HTTP request failed: connection refused"},
        {E{E::NotImplemented{"websocket has no single-shot send; use open_duplex"}},
         "not implemented: websocket has no single-shot send; use open_duplex"},
        {E{E::UnknownRequest{"x"}}, "pipeline references unknown request: x"},
        {E{E::Extraction{"x"}}, "extraction failed: x"},
        {E{E::SpecResolution{"x"}}, "spec resolution failed: x"},
        {E{E::Import{"x"}}, "import failed: x"},
        {E{E::Auth{"x"}}, "auth failed: x"},
        {E{E::Body{"x"}}, "body failed: x"},
        {E{E::Grpc{"x"}}, "gRPC failed: x"},
        {E{E::Transport{"x"}}, "transport setup failed: x"},
        {E{E::Script{"x"}}, "script failed: x"},
        {E{E::RouteMatcher{"x"}}, "route matcher failed: x"},
        {E{E::Graphql{"x"}}, "GraphQL failed: x"},
        {E{E::WebSocket{"x"}}, "WebSocket failed: x"},
        {E{E::Mcp{"x"}}, "MCP failed: x"},
        {E{E::Timeout{"x"}}, "timed out: x"},
        {E{E::UnresolvedVariable{"token", "url"}},
         "unresolved variable {{token}} in url — not defined in the environment"},
    };
    ASSERT_EQ(cases.size(), 17u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].first.display(), cases[i].second);
        EXPECT_EQ(static_cast<std::size_t>(cases[i].first.kind()), i);
        EXPECT_EQ(fmt::format("{}", cases[i].first), cases[i].second);
    }
}

TEST(EngineError, UnresolvedVariableReasonFollowsTheLocation) {
    constexpr std::string_view kEarlier = "no earlier step produced it";
    constexpr std::string_view kEnvironment = "not defined in the environment";
    const std::vector<std::pair<std::string_view, std::string_view>> cases{
        {"url", kEnvironment},
        {"header X-Id", kEnvironment},
        {"chain node login: url", kEarlier},
        {"in chain node x", kEarlier},
        {"pipeline step 3", kEarlier},
        {"node fetch: body", kEarlier},
        {"node", kEnvironment},
        {"nodes x", kEnvironment},
        {"Node x", kEnvironment},
        {"Chain Node x", kEnvironment},
    };
    for (const auto& [location, reason] : cases) {
        EXPECT_EQ(unresolved_variable_reason(location), reason) << location;
    }
    const EngineError error{EngineError::UnresolvedVariable{"id", "node fetch: url"}};
    EXPECT_EQ(error.display(),
              "unresolved variable {{id}} in node fetch: url — no earlier step "
              "produced it");
}

}  // namespace
}  // namespace quorvel::engine
