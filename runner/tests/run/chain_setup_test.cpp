/*
 * Tests the steps that come before a chain runs: finding it by name, validating it, listing its
 * declared inputs and building the rows to run. A step that refuses returns an error with an exit
 * code, and most tests compare text and code together, so a changed word fails them. Sink collects
 * the warnings that validation reports on the side, apart from the returned result.
 */
#include "run/chain_setup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::runner::run {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets neither "value" nor "required", so the input is optional and has no default until a test
// adds those keys.
schema::ChainNode setup_input_node(std::string id, std::string var) {
    schema::ChainNode node;
    node.id = std::move(id);
    node.type = schema::ChainNodeKind::input;
    node.config["var"] = std::move(var);
    return node;
}

schema::Chain chain_named(std::string name, std::vector<schema::ChainNode> nodes = {},
                          std::vector<schema::ChainEdge> edges = {}) {
    schema::Chain chain;
    chain.name = std::move(name);
    chain.nodes = std::move(nodes);
    chain.edges = std::move(edges);
    return chain;
}

// The callback from sink() points back to this object, so the object must outlive the call that
// uses it.
struct Sink {
    std::vector<std::string> lines;
    DiagnosticSink sink() {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

// Case counts: "Login" does not find "login". The refusal lists the chains the workspace has, or
// "(none)" when it is empty.
TEST(FindChain, ComparesNamesExactlyAndListsTheKnownOnes) {
    workspace::Workspace ws;
    EXPECT_EQ(
        find_chain(ws, "x").error(),
        (CliError{"no chain named 'x' in .quorvel/chains\n  known: (none)", ExitCode::usage}));
    ws.chains = {chain_named("checkout"), chain_named("login")};
    EXPECT_EQ((*find_chain(ws, "login"))->name, "login");
    EXPECT_EQ(find_chain(ws, "Login").error(),
              (CliError{"no chain named 'Login' in .quorvel/chains\n  known: checkout, login",
                        ExitCode::usage}));
}

TEST(CheckChain, ErrorsEndTheCommandAndSilenceTheWarnings) {
    workspace::Workspace ws;
    // Node "b" is unreachable (a warning) and the edge names a node that does not exist (an error).
    const auto chain = chain_named("c", {setup_input_node("a", "x"), setup_input_node("b", "y")},
                                   {schema::ChainEdge{"e1", "a", "ghost", std::nullopt},
                                    schema::ChainEdge{"e2", "b", "b", std::nullopt}});
    // Edge e2 runs from "b" to itself, so "b" has an incoming edge but still cannot be reached
    // from "a". The sink must stay empty although that warning exists.
    Sink warnings;
    const auto checked = check_chain(ws, chain, warnings.sink());
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(),
              (CliError{"chain 'c' does not validate:\n"
                        "  edge 'e1' references unknown node 'ghost' as its target",
                        ExitCode::workspace}));
    EXPECT_THAT(warnings.lines, IsEmpty());
}

TEST(CheckChain, WarningsAreShownAndTheRunGoesOn) {
    workspace::Workspace ws;
    Sink warnings;
    // A chain without nodes is only a warning: the check succeeds, and the text reaches the user
    // through the sink with the chain's name in front.
    EXPECT_TRUE(check_chain(ws, chain_named("empty"), warnings.sink()).has_value());
    EXPECT_THAT(warnings.lines, ElementsAre("chain 'empty': chain has no nodes"));
}

TEST(ChainRows, WithoutDataOneUnlabelledRowAfterTheRequiredCheck) {
    // Both inputs are required, but the default of "qty" counts when there is no data file, so the
    // refusal names "user" alone.
    const std::vector<DeclaredInput> inputs = {{"user", std::nullopt, true}, {"qty", "1", true}};
    const auto refused = chain_rows(std::nullopt, inputs, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              (CliError{"required chain input(s) 'user' have no default and no value — supply "
                        "--var or --data",
                        ExitCode::usage}));
    // The value for "user" satisfies the check but is not copied into the row, whose values stay
    // empty. Variables are merged in later, when the row is bound.
    const auto rows = chain_rows(std::nullopt, inputs, {{"user", "ann"}});
    ASSERT_TRUE(rows.has_value());
    EXPECT_THAT(*rows, ElementsAre(DataRow{std::nullopt, 1, {}}));
}

// The test does not create rows.txt, and .txt is not a supported extension either, so it pins the
// exit code and not which problem is reported.
TEST(ChainRows, ADataFileProblemIsAnInputError) {
    const auto refused = chain_rows(std::filesystem::path("rows.txt"), {}, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, ExitCode::usage);
}

// The name comes from "var", the default from "value", and the flag from the text "true" under
// "required"; a missing key means not required. The result keeps the order of the nodes.
TEST(DeclaredInputs, CarriesNameDefaultAndRequiredFlag) {
    auto with_default = setup_input_node("n1", "qty");
    with_default.config["value"] = "1";
    auto required = setup_input_node("n2", "user");
    required.config["required"] = "true";
    EXPECT_THAT(
        declared_inputs(chain_named("c", {with_default, required})),
        ElementsAre(DeclaredInput{"qty", "1", false}, DeclaredInput{"user", std::nullopt, true}));
}

}  // namespace
}  // namespace quorvel::runner::run
