/*
 * Tests running a chain once per data row: putting row values and variables into input nodes,
 * naming the suites, and folding row endings into one exit code. The helper functions are tested
 * directly first, then RowsFixture drives run_chain_rows with ScriptedRuns standing in for real
 * requests. ScriptedRuns hands back prepared outcomes and records the chain and environment it was
 * called with, so a test can compare what went in with the report, diagnostic lines and stop code
 * that came out. Outcomes are picked by call count, so a test must script at least as many as the
 * rows it lets run.
 */
#include "run/chain_rows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::runner::run {
namespace {

using engine::EngineError;
using engine::report::ChainOutcome;
using engine::report::ChainRunSummary;
using engine::report::NodeSummary;
using ::testing::ElementsAre;

// An absent argument leaves its key out of config instead of storing an empty string. The tests
// depend on that: without "var" the input goes by another name, and without "value" it has no
// default.
schema::ChainNode input_node(std::string id, std::optional<std::string> var,
                             std::optional<std::string> value) {
    schema::ChainNode node;
    node.id = std::move(id);
    node.type = schema::ChainNodeKind::input;
    if (var) node.config["var"] = *var;
    if (value) node.config["value"] = *value;
    return node;
}

// The input nodes cover a name with a default, a name without one, and a default without a name.
schema::Chain shop_chain() {
    schema::Chain chain;
    chain.name = "checkout";
    chain.nodes = {input_node("product", "productId", "p-100"),
                   input_node("qty", "quantity", std::nullopt),
                   input_node("plain", std::nullopt, "d")};
    // This node has the same "value" key as the inputs, so a bind that ignored the node type would
    // overwrite it when a binding is called "value".
    schema::ChainNode request;
    request.id = "order";
    request.config["value"] = "untouched";  // not an input node: never bound
    chain.nodes.push_back(request);
    return chain;
}

// Gives nullopt both for an unknown node and for a node without "value", so a comparison with a
// string fails in either case.
std::optional<std::string> config_value(const schema::Chain& chain, std::string_view node_id) {
    for (const auto& node : chain.nodes) {
        if (node.id != node_id) continue;
        const auto found = node.config.find("value");
        if (found == node.config.end()) return std::nullopt;
        return found->second;
    }
    return std::nullopt;
}

TEST(BindChainInputs, BindsInputNodesByVarAndKeepsDefaultsOfUnboundOnes) {
    const schema::Chain chain = shop_chain();
    // Binding "value" tests two rules at once: it must reach "plain", and it must not reach
    // "order", whose config key happens to have the same spelling.
    const auto bound_copy = bind_chain_inputs(chain, {{"quantity", "3"}, {"value", "v"}});
    ASSERT_TRUE(bound_copy.has_value());
    const schema::Chain& bound = *bound_copy;
    EXPECT_EQ(config_value(bound, "product"), "p-100");  // default kept
    EXPECT_EQ(config_value(bound, "qty"), "3");          // added
    EXPECT_EQ(config_value(bound, "plain"), "v");        // no `var`: named "value"
    EXPECT_EQ(config_value(bound, "order"), "untouched");
    // When no binding matches an input, the result is an empty optional and not an equal copy, so
    // a caller must test it before use and fall back to the chain it already has.
    EXPECT_FALSE(bind_chain_inputs(chain, {}).has_value());
    EXPECT_FALSE(bind_chain_inputs(chain, {{"nobody", "x"}}).has_value());
}

// "quantity" is in both the row (2) and the variables (9), and 9 wins. row_variables lays the same
// merge over the base environment, so "env" gives way to the row's p-200 while baseUrl, which
// nothing overrides, stays.
TEST(RowBinding, VarBeatsColumnWhichBeatsEnvironment) {
    const DataRow row{std::nullopt, 1, {{"productId", "p-200"}, {"quantity", "2"}}};
    const engine::VariableMap vars{{"quantity", "9"}};
    EXPECT_EQ(row_bindings(row, vars),
              (engine::VariableMap{{"productId", "p-200"}, {"quantity", "9"}}));
    const schema::TextMap base{{"baseUrl", "http://127.0.0.1:1"}, {"productId", "env"}};
    EXPECT_EQ(row_variables(base, row, vars),
              (schema::TextMap{
                  {"baseUrl", "http://127.0.0.1:1"}, {"productId", "p-200"}, {"quantity", "9"}}));
}

TEST(SuiteName, NamesTheRowAndItsLabel) {
    EXPECT_EQ(suite_name("checkout", DataRow{std::nullopt, 1, {}}), "checkout [row 1]");
    EXPECT_EQ(suite_name("checkout", DataRow{"beans", 3, {}}), "checkout [row 3: beans]");
}

// Outcome and stopping error are set separately, so a case can describe a timed-out run that
// carries no error.
RowRun run_of(ChainOutcome outcome, std::optional<EngineError> error = std::nullopt) {
    RowRun row;
    row.run.outcome = outcome;
    row.stopped_by = std::move(error);
    return row;
}

// Shared by the stop code cases and the fixture tests. The text of kHttp shows up again in an
// expected diagnostic line, after the prefix that display() adds.
const EngineError kAuth = EngineError::auth("token refused");
const EngineError kTimeout = EngineError::timeout("chain budget");
const EngineError kHttp = EngineError::http("connection refused");

// A time-out replaces an earlier code and is not replaced itself; otherwise the first engine error
// stays. Auth with time-out is tried in both orders because a plain "first wins" or "last wins"
// rule would pass just one of them.
TEST(StopCode, FoldsRowEndingsAsTheExitStatusNeeds) {
    struct Case {
        const char* what;
        std::vector<RowRun> rows;
        std::optional<ExitCode> expected;
    };
    const std::vector<Case> cases = {
        {"passed and failed runs set nothing",
         {run_of(ChainOutcome::passed), run_of(ChainOutcome::failed)},
         std::nullopt},
        {"an auth stop gives 5", {run_of(ChainOutcome::failed, kAuth)}, ExitCode::auth},
        {"another engine error gives 4", {run_of(ChainOutcome::failed, kHttp)}, ExitCode::errored},
        {"the first engine error stays",
         {run_of(ChainOutcome::failed, kAuth), run_of(ChainOutcome::failed, kHttp)},
         ExitCode::auth},
        {"auth then time-out gives 7",
         {run_of(ChainOutcome::failed, kAuth), run_of(ChainOutcome::timed_out, kTimeout)},
         ExitCode::timeout},
        {"time-out then auth stays 7",
         {run_of(ChainOutcome::timed_out, kTimeout), run_of(ChainOutcome::failed, kAuth)},
         ExitCode::timeout},
        {"a timed-out run without error gives 7",
         {run_of(ChainOutcome::timed_out)},
         ExitCode::timeout},
    };
    for (const auto& c : cases) {
        // The fold starts empty and feeds each result into the next call, as a run over rows does.
        // For auth then http the code goes from empty to auth, and stays auth.
        std::optional<ExitCode> code;
        for (const auto& row : c.rows)
            code = next_stop_code(code, row);
        EXPECT_EQ(code, c.expected) << c.what;
    }
}

// The second argument is the code from the test cases. It decides unless it is success, and then
// the stop code is used if there is one: a time-out with failed cases gives failed, an auth stop
// with passing cases gives auth.
TEST(ChainExitCode, CasesWinOverTheStopCode) {
    EXPECT_EQ(chain_exit_code(std::nullopt, ExitCode::success), ExitCode::success);
    EXPECT_EQ(chain_exit_code(ExitCode::auth, ExitCode::success), ExitCode::auth);
    EXPECT_EQ(chain_exit_code(ExitCode::timeout, ExitCode::failed), ExitCode::failed);
    EXPECT_EQ(chain_exit_code(ExitCode::auth, ExitCode::errored), ExitCode::errored);
}

// A scripted chain run: each row's outcome is given up front; the calls
// record the bound chain and environment they were given.
struct ScriptedRuns {
    std::vector<RowRun> results;
    std::vector<schema::Chain> chains;
    std::vector<schema::Environment> environments;

    // The callback holds a pointer to this object, so the object must stay in place and outlive
    // the run.
    RunChainRow runner() {
        return [this](const schema::Chain& chain, const schema::Environment& environment) {
            // Recording comes before the lookup because the index is taken from the recorded
            // count: on the first call the size is 1 and results[0] is used. at() throws if more
            // rows run than were scripted.
            chains.push_back(chain);
            environments.push_back(environment);
            RowRun result = results.at(chains.size() - 1);
            NodeSummary node;
            node.node_id = "order";
            node.kind = "request";
            // A row that merely failed gets a record without error text; the text is set just for
            // rows stopped by an engine error.
            if (result.stopped_by) node.error = result.stopped_by->display();
            result.run.records.push_back(node);
            return result;
        };
    }
};

struct RowsFixture : ::testing::Test {
    schema::Chain chain = shop_chain();
    schema::Environment base{"local", {{"baseUrl", "http://127.0.0.1:9"}}};
    engine::report::ReportOptions options;
    std::vector<std::string> lines;
    // Copies each line into a string, because the view need not stay valid after the call.
    DiagnosticSink sink = [this](std::string_view line) { lines.emplace_back(line); };
    // Each quantity equals its row number, so a value bound to the wrong row shows up. One row has
    // a label, to cover both forms of suite name.
    std::vector<DataRow> rows = {{std::nullopt, 1, {{"quantity", "1"}}},
                                 {"second", 2, {{"quantity", "2"}}},
                                 {std::nullopt, 3, {{"quantity", "3"}}}};

    std::vector<std::string> suite_names(const engine::report::RunReport& report) {
        std::vector<std::string> names;
        for (const auto& suite : report.suites)
            names.push_back(suite.name);
        return names;
    }
};

TEST_F(RowsFixture, RunsEveryRowWithItsOwnBindingsIntoOneSuiteEach) {
    ScriptedRuns runs{{run_of(ChainOutcome::passed), run_of(ChainOutcome::failed, kHttp),
                       run_of(ChainOutcome::passed)}};
    const engine::VariableMap vars{{"productId", "p-200"}};
    // The fifth member of the braced argument is the fail-fast flag, off here, so the engine error
    // in row 2 must not keep row 3 from running.
    const auto result = run_chain_rows({chain, rows, vars, base, false, options},
                                       engine::report::RunReport{}, runs.runner(), sink);
    EXPECT_THAT(suite_names(result.report),
                ElementsAre("checkout [row 1]", "checkout [row 2: second]", "checkout [row 3]"));
    ASSERT_EQ(runs.chains.size(), 3u);
    // The last row is checked for leftovers from earlier rows: its quantity is its own, while the
    // product comes from the variables and replaces the default p-100.
    EXPECT_EQ(config_value(runs.chains[2], "qty"), "3");
    EXPECT_EQ(config_value(runs.chains[2], "product"), "p-200");
    EXPECT_EQ(runs.environments[1].name, "local");
    EXPECT_EQ(runs.environments[1].variables.at("quantity"), "2");
    EXPECT_EQ(runs.environments[1].variables.at("baseUrl"), "http://127.0.0.1:9");
    EXPECT_THAT(lines,
                ElementsAre("chain 'checkout' stopped: HTTP request failed: connection refused"));
    EXPECT_EQ(result.stop_code, ExitCode::errored);
}

TEST_F(RowsFixture, FailFastStopsAfterTheFirstRowThatDidNotPass) {
    // The third outcome is scripted but must stay unused, which is why two suites are expected
    // below.
    ScriptedRuns runs{
        {run_of(ChainOutcome::passed), run_of(ChainOutcome::failed), run_of(ChainOutcome::passed)}};
    const auto result = run_chain_rows({chain, rows, {}, base, true, options},
                                       engine::report::RunReport{}, runs.runner(), sink);
    EXPECT_EQ(result.report.suites.size(), 2u);
    EXPECT_THAT(lines, ElementsAre("--fail-fast: stopping after row 2"));
    // Stopping early is not an engine error. The stop code stays empty, and the exit status is
    // left to the failed cases.
    EXPECT_EQ(result.stop_code, std::nullopt);
}

// The time-out is in the first row, so its code must also survive the failed and passed rows that
// follow.
TEST_F(RowsFixture, WithoutFailFastAFailedRowDoesNotStopTheRun) {
    ScriptedRuns runs{{run_of(ChainOutcome::timed_out, kTimeout), run_of(ChainOutcome::failed),
                       run_of(ChainOutcome::passed)}};
    const auto result = run_chain_rows({chain, rows, {}, base, false, options},
                                       engine::report::RunReport{}, runs.runner(), sink);
    EXPECT_EQ(result.report.suites.size(), 3u);
    EXPECT_EQ(result.stop_code, ExitCode::timeout);
}

}  // namespace
}  // namespace quorvel::runner::run
