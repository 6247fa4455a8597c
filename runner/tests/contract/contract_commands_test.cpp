// The contract commands around the engine: a snapshot written and checked
// straight away shows no drift, --allow drops by exact rule id, and the
// exit status follows --fail-on.

#include "contract/contract_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quorvel/engine/text/file_bytes.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/testing/temp_folder.hpp"

namespace quorvel::runner::contract {
namespace {

using engine::spec::ChangeRule;
using engine::spec::SchemaChange;

// Gives each test a temporary workspace with one provider, whose description keeps its response
// schema in a second file, pet.yaml. The commands run in-process through `cli` and leave their
// JSON report in a file there, so a test looks at both the returned exit code and the reported
// drift.
class ContractCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        api = ws.write("specs/api.yaml", R"(
openapi: 3.0.3
paths:
  /pets:
    get:
      responses:
        "200":
          content:
            application/json:
              schema: {$ref: "pet.yaml"}
)");
        ws.write("specs/pet.yaml", "properties: {id: {type: integer}}\n");
        // The provider points at the description by the path that `ws.write` returned. The tests
        // ask for it as "pets" when taking the snapshot and as "Pets" when checking, and both must
        // find this entry.
        ws.write(".quorvel/providers/pets.yaml",
                 fmt::format("formatVersion: 2\nid: pets\nname: Pets\nurl: {}\n", api.string()));
        cli.global.workspace = ws.path();
        cli.global.reporter = {cli::ReporterKind::json};
        cli.global.out = {ws.path() / "report.json"};
    }

    // Each check writes to the same report.json, so call this right after the check it is about. A
    // file that can't be read parses as JSON null, which makes the comparisons on "drift" fail
    // instead of throwing here.
    nlohmann::json report() const {
        auto text = engine::text::read_file_bytes(ws.path() / "report.json");
        return nlohmann::json::parse(text.value_or("null"));
    }

    quorvel::testing::TempFolder ws;
    std::filesystem::path api;
    cli::Cli cli;
};

TEST_F(ContractCommands, ASnapshotCheckedAgainstAnUnchangedDescriptionHasNoDrift) {
    const auto snapshot = ws.path() / "contract/pets.json";
    ASSERT_EQ(snapshot_spec(cli, {.provider = "pets", .out = snapshot}), ExitCode::success);
    auto text = engine::text::read_file_bytes(snapshot);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->ends_with("}\n"));
    // The reference to pet.yaml must have become one inside the snapshot itself. Otherwise the
    // baseline would lean on a file that this test rewrites further down, and the lost field could
    // go unnoticed.
    EXPECT_NE(text->find(R"("$ref": "#/components/schemas/pet")"), std::string::npos) << *text;

    // Under `never` a success says nothing about drift, so the report is compared as well: it must
    // hold an empty array, not merely lack breaking changes.
    for (const auto fail_on : {cli::FailOn::breaking, cli::FailOn::any, cli::FailOn::never}) {
        EXPECT_EQ(
            check_contract(cli, {.provider = "Pets", .baseline = snapshot, .fail_on = fail_on}),
            ExitCode::success);
        EXPECT_EQ(report()["drift"], nlohmann::json::array());
    }

    // The same snapshot against a description that lost its field.
    ws.write("specs/pet.yaml", "properties: {}\n");
    // The baseline file is untouched and only the description has changed, so the check has to
    // read the description anew. `fail_on` is left at its default, under which this loss fails the
    // check.
    EXPECT_EQ(check_contract(cli, {.provider = "Pets", .baseline = snapshot}), ExitCode::contract);
    EXPECT_EQ(report()["drift"][0]["rule"], "outputRemoved");
    // Success here also shows that losing `id` gives no second change that would fail the check,
    // since only this one rule is allowed.
    EXPECT_EQ(
        check_contract(cli, {.provider = "Pets", .baseline = snapshot, .allow = {"outputRemoved"}}),
        ExitCode::success);
}

TEST_F(ContractCommands, ABaselineThatIsNoDescriptionIsTheUsersInputError) {
    // This is valid JSON but no usable description, so the failure comes back as an error with the
    // usage code, not as drift with the contract code.
    const auto baseline = ws.write("baseline.json", R"({"openapi": "3.0.3"})");
    auto checked = check_contract(cli, {.provider = "Pets", .baseline = baseline});
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(),
              (CliError{fmt::format("{}: spec resolution failed: document has no `paths` object",
                                    baseline.string()),
                        ExitCode::usage}));
    // The same kind of text would do as YAML, but a baseline has to be JSON. Only the start of the
    // message is compared, as the rest is the parser's own wording.
    const auto not_json = ws.write("baseline.txt", "paths: {}\n");
    checked = check_contract(cli, {.provider = "Pets", .baseline = not_json});
    ASSERT_FALSE(checked.has_value());
    EXPECT_TRUE(
        checked.error().message.starts_with(not_json.string() + " is not a JSON document: "));
    EXPECT_EQ(checked.error().code, ExitCode::usage);
}

TEST(ContractSnapshot, ASnapshotPastTheCeilingIsRefusedBeforeItIsBuilt) {
    // {"x": "…"} pretty-printed, with its final line end, is 14 bytes more
    // than its text; 300,000 zeros take 600,001 bytes compact but 1,500,003
    // pretty-printed, which is what counts.
    constexpr std::size_t ceiling = engine::text::kMebibyte;
    struct Row {
        engine::spec::Json document;
        std::size_t refused_size;  // 0: written
    };
    // The first row lands exactly on the ceiling and is written, and the second is one byte over
    // and refused. The third would fit if its compact size were measured, so it fails the test if
    // the wrong form is counted.
    const std::vector<Row> rows{
        {{{"x", std::string(ceiling - 14, 'v')}}, 0},
        {{{"x", std::string(ceiling - 13, 'v')}}, ceiling + 1},
        {engine::spec::Json(std::vector<int>(300000, 0)), 1500003},
    };
    const quorvel::testing::TempFolder folder;
    const auto out = folder.path() / "big.json";
    for (const Row& row : rows) {
        // The first row leaves a file behind. Without this removal the refused rows would find it
        // and the check that nothing was written would fail.
        std::filesystem::remove(out);
        auto written = write_snapshot(row.document, "Big", out, ceiling);
        if (row.refused_size == 0) {
            ASSERT_TRUE(written.has_value()) << written.error().message;
            // The value returned is the number of bytes in the file, final line end included.
            EXPECT_EQ(*written, ceiling);
            auto text = engine::text::read_file_bytes(out, {});
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, engine::text::pretty_json(row.document) + "\n");
            continue;
        }
        ASSERT_FALSE(written.has_value());
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(
            written.error(),
            (CliError{fmt::format("the snapshot of Big would be {} bytes, more than the 1 MiB "
                                  "`quorvel check contract` reads as a baseline — nothing "
                                  "was written to {}",
                                  row.refused_size, out.string()),
                      ExitCode::errored}));
    }
}

// `breaking` is taken as given and not worked out from the rule, so a test can pair the two
// freely.
SchemaChange change_of(ChangeRule rule, bool breaking) {
    return {.operation = "GET /a", .breaking = breaking, .rule = rule};
}

// Four changes go in: one "operationRemoved" entry drops both changes with that rule,
// "TypeWidened" misses `typeWidened` by its capital, and "nothing" matches no rule and does no
// harm. The vector is edited in place and the count returned is of dropped changes, here 2.
TEST(ContractFiltering, AllowDropsExactRuleIdsAndKeepsTheRestInOrder) {
    std::vector<SchemaChange> changes{
        change_of(ChangeRule::operationRemoved, true), change_of(ChangeRule::inputAdded, false),
        change_of(ChangeRule::operationRemoved, true), change_of(ChangeRule::typeWidened, true)};
    const std::vector<std::string> allow{"operationRemoved", "TypeWidened", "nothing"};
    EXPECT_EQ(drop_allowed_changes(changes, allow), 2u);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].rule, ChangeRule::inputAdded);
    EXPECT_EQ(changes[1].rule, ChangeRule::typeWidened);
}

TEST(ContractFiltering, ExitStatusFollowsFailOn) {
    const std::vector<SchemaChange> none;
    const std::vector<SchemaChange> compatible{change_of(ChangeRule::inputAdded, false)};
    // The breaking change comes second, so a decision made on the first change alone would give
    // the wrong status.
    const std::vector<SchemaChange> breaking{change_of(ChangeRule::inputAdded, false),
                                             change_of(ChangeRule::inputRemoved, true)};
    struct Row {
        cli::FailOn fail_on;
        // A reference to one of the three vectors above, which outlive the loop.
        const std::vector<SchemaChange>& changes;
        ExitCode expected;
    };
    // The compatible list separates the modes: success under `breaking`, contract under `any`. An
    // empty list succeeds even under `any`, and `never` succeeds in spite of a breaking change.
    for (const Row& row : {Row{cli::FailOn::breaking, none, ExitCode::success},
                           Row{cli::FailOn::breaking, compatible, ExitCode::success},
                           Row{cli::FailOn::breaking, breaking, ExitCode::contract},
                           Row{cli::FailOn::any, none, ExitCode::success},
                           Row{cli::FailOn::any, compatible, ExitCode::contract},
                           Row{cli::FailOn::never, breaking, ExitCode::success}}) {
        EXPECT_EQ(contract_exit_code(row.fail_on, row.changes), row.expected)
            << cli::name_of(row.fail_on) << " with " << row.changes.size() << " change(s)";
    }
}

}  // namespace
}  // namespace quorvel::runner::contract
