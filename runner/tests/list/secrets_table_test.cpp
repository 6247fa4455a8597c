/*
 * Builds workspaces in memory and checks how the secret references in their requests' inline auth
 * are gathered and listed. A small case fixes the order of the names and the removal of
 * duplicates; a large one bounds the time for gathering and rendering together, then checks the
 * last row of the table.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "quorvel/runner/list/listing.hpp"
#include "quorvel/testing/build_slowdown.hpp"
#include "quorvel/workspace/secrets/env_secret_store.hpp"

namespace quorvel::runner {
namespace {

// Both `auth` and `inline_` start out empty and have to be filled in, outer one first, before the
// reference can be set.
schema::Request request_with_reference(std::string name, std::string reference) {
    schema::Request request;
    request.name = std::move(name);
    request.auth.emplace();
    request.auth->inline_.emplace();
    request.auth->inline_->value_ref = std::move(reference);
    return request;
}

TEST(SecretsTable, ReferenceNamesAreDistinctAndInNameOrder) {
    workspace::Workspace ws;
    ws.collections.push_back({});
    ws.collections[0].key = "a.yaml";
    auto& requests = ws.collections[0].collection.requests;
    requests.push_back(request_with_reference("r1", "zeta"));
    requests.push_back(request_with_reference("r2", "alpha"));
    requests.push_back(request_with_reference("r3", "zeta"));
    EXPECT_EQ(declared_reference_names(ws), (std::vector<std::string>{"alpha", "zeta"}));
}

TEST(SecretsTable, AHundredThousandReferencesAreListedInLinearTime) {
    // A search of the names gathered so far for each new one took 19 s here.
    constexpr int kCount = 100'000;
    workspace::Workspace ws;
    ws.collections.reserve(kCount / 1000 + 1);
    // A new collection starts at every thousandth request, so request 99999 falls in c099.yaml.
    // The six-digit padding makes name order the same as number order, which is why token-099999
    // must come last.
    for (int i = 0; i < kCount; ++i) {
        if (i % 1000 == 0) {
            ws.collections.push_back({});
            ws.collections.back().key = fmt::format("c{:03}.yaml", i / 1000);
        }
        ws.collections.back().collection.requests.push_back(
            request_with_reference(fmt::format("r{}", i), fmt::format("token-{:06}", i)));
    }
    const auto started = std::chrono::steady_clock::now();
    const auto names = declared_reference_names(ws);
    const auto table = render_secrets(ws, workspace::secrets::EnvSecretStore());
    // The limit is stretched by the build's slowdown factor, so slower builds don't fail on speed
    // alone.
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(5) * quorvel::testing::kBuildSlowdown);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(names.back(), "token-099999");
    // The row ties the reference to its environment variable, in capitals with the hyphen as an
    // underscore, and to the request and collection that use it.
    EXPECT_TRUE(
        table.ends_with("token-099999\tQUORVEL_SECRET_TOKEN_099999\tno\t"
                        "inline auth on 'r99999' in c099.yaml\n"));
}

}  // namespace
}  // namespace quorvel::runner
