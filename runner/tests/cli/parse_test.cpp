/*
 * Checks the command-line parser from outside: argument lists go in, and either a whole Cli record
 * or a ParseExit with text, stream and status comes out. Two tables drive parameterized tests, one
 * for accepted lines and one for usage errors, while plain tests cover help, version and the
 * program name. Small helpers add the program path and unwrap the failure side, which also carries
 * requested help and version text with a success status. Many expectations are exact strings, so
 * new wording in the parser or its help has to be entered here too.
 */
#include "cli/parse.hpp"

#include <gtest/gtest.h>

namespace quorvel::runner::cli {
namespace {

// Callers give just the arguments a user would type. The vector is taken by value so that the
// program path can be put in front of it; an empty list therefore tests the bare program name, not
// an empty argument vector.
std::expected<Cli, ParseExit> parse(std::vector<std::string> args) {
    // A full path is used while the expected texts say plain quorvel, so matching a usage line
    // also shows that the directory part is dropped.
    args.insert(args.begin(), "/usr/local/bin/quorvel");
    return parse_command_line(args);
}

// For command lines that stop before a command runs. Help and version belong here too, since the
// parser returns them on the error side; a value means the line was accepted.
ParseExit exit_of(std::vector<std::string> args) {
    auto parsed = parse(std::move(args));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. A wrong success is recorded and the caller goes on.
    EXPECT_FALSE(parsed.has_value());
    // Calling error() on an expected that holds a value is undefined, so an accepted line yields
    // an empty ParseExit instead.
    return parsed.has_value() ? ParseExit{} : parsed.error();
}

// Cuts the text before its count-th line feed, so the result does not end in one. With "a\nb\nc"
// and a count of 2, the searches return 1 and then 3, and the three characters "a\nb" remain.
std::string first_lines(const std::string& text, int count) {
    std::size_t end = 0;
    // A text with fewer lines than asked for ends the loop with npos, and substr(0, npos) then
    // returns it whole.
    for (int i = 0; i < count && end != std::string::npos; ++i) {
        // The next search starts one past the line feed just found; starting on it would find the
        // same one again.
        end = text.find('\n', end == 0 ? 0 : end + 1);
    }
    return text.substr(0, end);
}

// One accepted command line and the full record it must produce, with the fields the row does not
// name at their defaults.
struct ParsedCase {
    // Becomes the last part of the test's name, so it must be unique within the table and hold
    // only letters, digits and underscores.
    const char* label;
    std::vector<std::string> args;
    Cli expected;
};

// Empty because the cases share no state; TEST_P only needs a fixture that carries the parameter
// type.
class ParsesTest : public ::testing::TestWithParam<ParsedCase> {};

TEST_P(ParsesTest, YieldsTheRecord) {
    auto parsed = parse(GetParam().args);
    // Stops the case before the record is read. The streamed error() is evaluated only on failure,
    // which is when there is an error to read.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
    // Comparing the whole record means an option that also changed some unrelated field would fail
    // the case.
    EXPECT_EQ(*parsed, GetParam().expected);
}

// Shortens the rows that are about global options. Apart from the name, the ChainArgs fields stay
// at their defaults, so the comparison also demands that the parser left them alone.
Cli chain(std::string name, Global global = {}) {
    return {std::move(global), RunCommand{ChainArgs{.name = std::move(name)}}};
}

// Repeated options keep their order and duplicates: a=1, b=2, a=3 stays three entries, with no
// override settled yet. Only the first = splits an inline value, so --var=k=v=w yields k=v=w. A
// --var without = and a reporter without --out are accepted at this stage. A timeout of 0 is
// stored as a value, and the largest is 2^64 - 1. After --, words that start with a dash are
// positionals. -o s.json, -os.json and --out=s.json give the same snapshot record.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParsesTest,
    ::testing::Values(
        ParsedCase{"run_chain_everything",
                   {"--env", "staging", "run", "chain", "smoke", "--target", "n1", "--data",
                    "rows.csv", "--fail-fast", "--var", "a=1", "--var", "b=2", "--var", "a=3"},
                   {Global{.env = "staging", .vars = {"a=1", "b=2", "a=3"}},
                    RunCommand{ChainArgs{
                        .name = "smoke", .target = "n1", .data = "rows.csv", .fail_fast = true}}}},
        ParsedCase{"var_without_equals_parses",
                   {"run", "chain", "c", "--var", "novalue"},
                   chain("c", {.vars = {"novalue"}})},
        ParsedCase{"inline_values",
                   {"--var=k=v=w", "run", "chain", "c", "--timeout=25"},
                   chain("c", {.vars = {"k=v=w"}, .timeout = 25})},
        ParsedCase{"reporters_and_outs_in_order",
                   {"--reporter", "junit", "run", "chain", "c", "--reporter", "json", "--out",
                    "r.xml", "--out", "-"},
                   chain("c", {.reporter = {ReporterKind::junit, ReporterKind::json},
                               .out = {"r.xml", "-"}})},
        ParsedCase{"unpaired_reporter_parses",
                   {"run", "chain", "c", "--reporter", "pretty"},
                   chain("c", {.reporter = {ReporterKind::pretty}})},
        ParsedCase{
            "timeout_zero", {"run", "chain", "c", "--timeout", "0"}, chain("c", {.timeout = 0})},
        ParsedCase{"timeout_max",
                   {"run", "chain", "c", "--timeout", "18446744073709551615"},
                   chain("c", {.timeout = 18446744073709551615ull})},
        ParsedCase{"every_path_and_text_global",
                   {"--workspace", "ws dir", "--secrets-file", "/tmp/s.env", "--secrets-command",
                    "vault kv get x", "--sender", "alice", "--insecure", "--no-strict-variables",
                    "--no-color", "run", "chain", "c"},
                   chain("c", {.workspace = "ws dir",
                               .secrets_file = "/tmp/s.env",
                               .secrets_command = "vault kv get x",
                               .sender = "alice",
                               .insecure = true,
                               .no_strict_variables = true,
                               .no_color = true})},
        ParsedCase{"path_bytes_need_not_be_utf8",
                   {"--workspace", "ws\xFF", "lint"},
                   {Global{.workspace = "ws\xFF"}, LintArgs{}}},
        ParsedCase{"run_request_two_positionals",
                   {"run", "request", "api.yaml", "get user"},
                   {Global{}, RunCommand{RequestArgs{"api.yaml", "get user"}}}},
        ParsedCase{"double_dash_allows_dash_names",
                   {"run", "request", "--", "-c", "-n"},
                   {Global{}, RunCommand{RequestArgs{"-c", "-n"}}}},
        ParsedCase{"help_is_a_chain_name_at_a_leaf", {"run", "chain", "help"}, chain("help")},
        ParsedCase{"lint_all", {"lint"}, {Global{}, LintArgs{}}},
        ParsedCase{"lint_one", {"lint", "smoke"}, {Global{}, LintArgs{"smoke"}}},
        ParsedCase{"ls_collections", {"ls", "collections"}, {Global{}, LsCommand::collections}},
        ParsedCase{"ls_senders",
                   {"ls", "senders", "--env", "x"},
                   {Global{.env = "x"}, LsCommand::senders}},
        ParsedCase{"secrets_list", {"secrets", "list"}, {Global{}, SecretsCommand::list}},
        ParsedCase{"check_contract_defaults",
                   {"check", "contract", "shop", "--baseline", "b.json"},
                   {Global{},
                    CheckCommand{ContractArgs{
                        .provider = "shop", .baseline = "b.json", .fail_on = FailOn::breaking}}}},
        ParsedCase{
            "check_contract_everything",
            {"check", "contract", "--fail-on", "never", "shop", "--baseline", "b.json", "--allow",
             "operationRemoved", "--allow", "typeNarrowed"},
            {Global{}, CheckCommand{ContractArgs{.provider = "shop",
                                                 .baseline = "b.json",
                                                 .fail_on = FailOn::never,
                                                 .allow = {"operationRemoved", "typeNarrowed"}}}}},
        ParsedCase{"snapshot_short_out",
                   {"snapshot", "spec", "shop", "-o", "s.json"},
                   {Global{}, SnapshotCommand{SpecArgs{"shop", "s.json"}}}},
        ParsedCase{"snapshot_attached_short_out",
                   {"snapshot", "spec", "shop", "-os.json"},
                   {Global{}, SnapshotCommand{SpecArgs{"shop", "s.json"}}}},
        ParsedCase{"snapshot_long_out_is_the_commands_own",
                   {"snapshot", "spec", "shop", "--out=s.json"},
                   {Global{}, SnapshotCommand{SpecArgs{"shop", "s.json"}}}},
        // Before the command the name still belongs to the global option.
        ParsedCase{"global_out_before_snapshot",
                   {"--out", "r.json", "snapshot", "spec", "shop", "--out", "s.json"},
                   {Global{.out = {"r.json"}}, SnapshotCommand{SpecArgs{"shop", "s.json"}}}},
        ParsedCase{"dash_is_an_out_value",
                   {"run", "chain", "c", "--reporter", "json", "--out", "-"},
                   chain("c", {.reporter = {ReporterKind::json}, .out = {"-"}})}),
    [](const auto& test) { return std::string(test.param.label); });

// Places the same global options before the command, after it and spread between its levels. Equal
// records show that position leaves no trace for later code to depend on.
TEST(ParseTest, GlobalsAfterTheLeafSetTheSameFields) {
    const auto before =
        parse({"--env", "e", "--var", "a=1", "--timeout", "5", "--insecure", "run", "chain", "c"});
    const auto after =
        parse({"run", "chain", "c", "--env", "e", "--var", "a=1", "--timeout", "5", "--insecure"});
    // Here --var stands before the chain's name and --timeout after it, so the case also mixes
    // options and a positional at the leaf.
    const auto between =
        parse({"run", "--env", "e", "chain", "--var", "a=1", "c", "--timeout", "5", "--insecure"});
    // The comparisons dereference all three results, which is undefined for one that holds an
    // error, so a failed parse has to end the test here.
    ASSERT_TRUE(before && after && between);
    EXPECT_EQ(*before, *after);
    // Both comparisons start from the same record, so the other two agree with each other as well
    // and need no third check.
    EXPECT_EQ(*before, *between);
}

// One refused command line. The expected text covers the opening lines alone; the usage line and
// the closing hint are checked in the same way for every row.
struct ErrorCase {
    // Names the test case, under the same limits as the label of ParsedCase.
    const char* label;
    std::vector<std::string> args;
    std::string first_lines;  // the error's first line(s), exactly
    // Blank lines count too: a message with a tip takes 3 (message, blank line, tip), and one with
    // possible values and a tip takes 4. A number that does not fit the expected text makes the
    // comparison fail.
    int line_count = 1;
};

class UsageErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Runs the checks that hold for every usage error, whatever its cause. They use EXPECT, so one run
// can report a wrong status and a wrong text together.
TEST_P(UsageErrorTest, GoesToStandardErrorWithStatus2) {
    const ParseExit exit = exit_of(GetParam().args);
    EXPECT_EQ(exit.code, ExitCode::usage);
    // False means standard error, which keeps a usage message out of output that a caller pipes or
    // saves.
    EXPECT_FALSE(exit.to_stdout);
    // Only the opening is compared exactly, because the usage line that follows differs from
    // command to command. The full text is printed on failure.
    EXPECT_EQ(first_lines(exit.text, GetParam().line_count), GetParam().first_lines) << exit.text;
    // The line feed in front demands that the usage starts a line of its own; what follows the
    // program name is left open.
    EXPECT_NE(exit.text.find("\nUsage: quorvel "), std::string::npos) << exit.text;
    // Fixes the end of the message, with a blank line before the hint and one line feed after it.
    EXPECT_TRUE(exit.text.ends_with("\n\nFor more information, try '--help'.\n")) << exit.text;
}

// The rows fix how input is refused. Option values are matched by case, so JUNIT fails where junit
// passes. --timeout takes bare digits: a sign, a fraction, a unit and 2^64 are refused. -1 is read
// as its value and then refused, while --insecure after --env counts as a missing value.
// Single-use options are counted across levels, and -o and --out count as one. A text value must
// be UTF-8 and its bad byte is shown as U+FFFD, unlike the workspace path in the accepted table,
// which may hold 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrorTest,
    ::testing::Values(
        ErrorCase{"unknown_subcommand_with_tip",
                  {"run", "chian", "x"},
                  "error: unrecognized subcommand 'chian'\n\n  tip: a similar subcommand exists: "
                  "'chain'",
                  3},
        ErrorCase{"unknown_top_subcommand",
                  {"frobnicate"},
                  "error: unrecognized subcommand 'frobnicate'"},
        ErrorCase{"unknown_option_with_tip",
                  {"run", "chain", "c", "--fail-fats"},
                  "error: unexpected argument '--fail-fats' found\n\n  tip: a similar argument "
                  "exists: '--fail-fast'",
                  3},
        ErrorCase{"option_of_another_command",
                  {"lint", "--target", "x"},
                  "error: unexpected argument '--target' found"},
        ErrorCase{"missing_positional",
                  {"run", "chain"},
                  "error: the following required arguments were not provided:\n  <NAME>",
                  2},
        ErrorCase{"missing_both_request_positionals",
                  {"run", "request"},
                  "error: the following required arguments were not provided:\n  "
                  "<COLLECTION>\n  <NAME>",
                  3},
        ErrorCase{"missing_baseline",
                  {"check", "contract", "shop"},
                  "error: the following required arguments were not provided:\n  --baseline "
                  "<PATH>",
                  2},
        ErrorCase{"missing_snapshot_out",
                  {"snapshot", "spec", "shop"},
                  "error: the following required arguments were not provided:\n  --out <PATH>",
                  2},
        ErrorCase{"reporter_in_capitals",
                  {"run", "chain", "c", "--reporter", "JUNIT"},
                  "error: invalid value 'JUNIT' for '--reporter <REPORTER>'\n  [possible values: "
                  "pretty, junit, json]",
                  2},
        ErrorCase{"reporter_typo_gets_a_tip",
                  {"run", "chain", "c", "--reporter", "junt"},
                  "error: invalid value 'junt' for '--reporter <REPORTER>'\n  [possible values: "
                  "pretty, junit, json]\n\n  tip: a similar value exists: 'junit'",
                  4},
        ErrorCase{"fail_on_in_capitals",
                  {"check", "contract", "p", "--baseline", "b", "--fail-on", "Any"},
                  "error: invalid value 'Any' for '--fail-on <FAIL_ON>'\n  [possible values: "
                  "breaking, any, never]",
                  2},
        ErrorCase{"negative_timeout",
                  {"run", "chain", "c", "--timeout", "-1"},
                  "error: invalid value '-1' for '--timeout <MS>': expected a whole number from 0 "
                  "to 18446744073709551615"},
        ErrorCase{"fraction_timeout",
                  {"run", "chain", "c", "--timeout", "1.5"},
                  "error: invalid value '1.5' for '--timeout <MS>': expected a whole number from "
                  "0 to 18446744073709551615"},
        ErrorCase{"timeout_with_unit",
                  {"run", "chain", "c", "--timeout", "10ms"},
                  "error: invalid value '10ms' for '--timeout <MS>': expected a whole number from "
                  "0 to 18446744073709551615"},
        ErrorCase{"timeout_too_large",
                  {"run", "chain", "c", "--timeout", "18446744073709551616"},
                  "error: invalid value '18446744073709551616' for '--timeout <MS>': expected a "
                  "whole number from 0 to 18446744073709551615"},
        ErrorCase{"timeout_plus_sign",
                  {"run", "chain", "c", "--timeout=+5"},
                  "error: invalid value '+5' for '--timeout <MS>': expected a whole number from 0 "
                  "to 18446744073709551615"},
        ErrorCase{"global_given_twice_across_levels",
                  {"--env", "a", "run", "chain", "c", "--env", "b"},
                  "error: the argument '--env <NAME>' cannot be used multiple times"},
        ErrorCase{"flag_given_twice",
                  {"run", "chain", "c", "--fail-fast", "--fail-fast"},
                  "error: the argument '--fail-fast' cannot be used multiple times"},
        ErrorCase{"snapshot_out_twice",
                  {"snapshot", "spec", "p", "-o", "a", "--out", "b"},
                  "error: the argument '--out <PATH>' cannot be used multiple times"},
        ErrorCase{"flag_with_value",
                  {"run", "chain", "c", "--insecure=yes"},
                  "error: unexpected value 'yes' for '--insecure' found; no more were expected"},
        ErrorCase{"version_below_the_top", {"run", "-V"}, "error: unexpected argument '-V' found"},
        ErrorCase{"unknown_short_option",
                  {"run", "chain", "c", "-x"},
                  "error: unexpected argument '-x' found"},
        ErrorCase{"two_lint_names", {"lint", "a", "b"}, "error: unexpected argument 'b' found"},
        ErrorCase{"value_missing_at_end",
                  {"run", "chain", "c", "--env"},
                  "error: a value is required for '--env <NAME>' but none was supplied"},
        ErrorCase{"option_is_no_value",
                  {"run", "chain", "c", "--env", "--insecure"},
                  "error: a value is required for '--env <NAME>' but none was supplied"},
        ErrorCase{"arguments_but_no_subcommand",
                  {"--env", "x"},
                  "error: 'quorvel' requires a subcommand but one was not provided\n  "
                  "[subcommands: run, lint, ls, secrets, check, snapshot, help]",
                  2},
        ErrorCase{"group_with_options_only",
                  {"ls", "--env", "x"},
                  "error: 'quorvel ls' requires a subcommand but one was not provided\n  "
                  "[subcommands: collections, chains, requests, providers, environments, senders, "
                  "help]",
                  2},
        ErrorCase{"text_value_not_utf8",
                  {"run", "chain", "c", "--env", "st\xFF"},
                  "error: invalid value 'st\uFFFD' for '--env <NAME>': it is not valid UTF-8"},
        ErrorCase{"help_of_unknown_command",
                  {"help", "rnu"},
                  "error: unrecognized subcommand 'rnu'\n\n  tip: a similar subcommand exists: "
                  "'run'",
                  3}),
    [](const auto& test) { return std::string(test.param.label); });

// The version arrives on the error side although nothing failed, so it goes through exit_of like a
// refusal.
TEST(ParseTest, VersionGoesToStandardOutput) {
    for (const char* flag : {"--version", "-V"}) {
        // Text, stream and status are compared as one value. The version number is written out, so
        // it has to change together with the program's.
        EXPECT_EQ(exit_of({flag}), (ParseExit{"quorvel 0.1.1\n", true, ExitCode::success})) << flag;
    }
}

// A command line without arguments gets the short help, but as a usage error, so a script that
// forgot its arguments does not see success.
TEST(ParseTest, NoArgumentsPrintsTheHelpToStandardErrorWithStatus2) {
    const ParseExit bare = exit_of({});
    // The text is taken from -h instead of being repeated, which leaves the stream and the status
    // as what this line states itself.
    EXPECT_EQ(bare, (ParseExit{exit_of({"-h"}).text, false, ExitCode::usage}));
    // The comparison above would also hold if both texts were wrong in the same way, so the
    // opening is checked against fixed words.
    EXPECT_TRUE(bare.text.starts_with(
        "Run saved Quorvel chains, pipelines and requests headlessly.\n\nUsage: quorvel [OPTIONS] "
        "<COMMAND>\n"));
}

TEST(ParseTest, BareGroupPrintsItsHelpToStandardErrorWithStatus2) {
    // These commands need a subcommand. lint is not in the list because it is complete on its own,
    // as the lint_all row shows.
    for (const char* group : {"run", "ls", "secrets", "check", "snapshot"}) {
        const ParseExit bare = exit_of({group});
        EXPECT_EQ(bare, (ParseExit{exit_of({group, "-h"}).text, false, ExitCode::usage})) << group;
        // Looks for the group's name in the usage line, which tells its own help from that of the
        // whole program.
        EXPECT_NE(bare.text.find(std::string("Usage: quorvel ") + group + " [OPTIONS] <COMMAND>"),
                  std::string::npos);
    }
    // Global options before the group do not count as its arguments.
    EXPECT_EQ(exit_of({"--no-color", "ls"}).code, ExitCode::usage);
    // An option after the group, as in the row for ls --env x, gives an error instead. Both
    // outcomes have the usage status, so the opening words are what tells them apart.
    EXPECT_TRUE(exit_of({"--no-color", "ls"}).text.starts_with("List what the workspace declares"));
}

// Compares the help command with the --help flag pair by pair, so the long texts need not be
// repeated here.
TEST(ParseTest, HelpCommandShowsTheLongHelpOfWhatItNames) {
    EXPECT_EQ(exit_of({"help"}), exit_of({"--help"}));
    EXPECT_EQ(exit_of({"help", "run", "chain"}), exit_of({"run", "chain", "--help"}));
    // Inside a group, help takes the name of one of that group's commands. One level deeper it is
    // an ordinary positional: run chain help runs a chain called help.
    EXPECT_EQ(exit_of({"run", "help", "request"}), exit_of({"run", "request", "--help"}));
    EXPECT_EQ(exit_of({"help", "ls"}).text, exit_of({"ls", "--help"}).text);
    // Two equal errors would satisfy the comparisons above, so status and stream are checked on
    // their own as well.
    EXPECT_EQ(exit_of({"help", "run", "chain"}).code, ExitCode::success);
    EXPECT_TRUE(exit_of({"help", "run", "chain"}).to_stdout);
    // The help command's own text is not compared with a flag form here, so its opening is written
    // out.
    EXPECT_TRUE(
        exit_of({"help", "help"})
            .text.starts_with(
                "Print this message or the help of the given subcommand(s)\n\nUsage: quorvel help "
                "[COMMAND]...\n"));
}

// Asking for help must work on an incomplete command line, since that is when a user needs it.
TEST(ParseTest, HelpFlagWinsWhereverItStands) {
    // The first line lacks the required name and the second has it, yet both must give the same
    // result. This fails if required arguments are checked before the help flag is acted on.
    EXPECT_EQ(exit_of({"run", "chain", "--help"}), exit_of({"run", "chain", "c", "--help"}));
    // Neither the provider nor --baseline is given. Without -h that is a usage error, so the
    // success status below can come only from the help flag.
    const ParseExit short_help = exit_of({"check", "contract", "-h"});
    EXPECT_EQ(short_help.code, ExitCode::success);
    EXPECT_TRUE(short_help.to_stdout);
}

// One exact text shows the layout: the command's own arguments first, then
// the global options, and the command's own --out shadowing the global one.
TEST(HelpTextTest, ShortHelpOfSnapshotSpec) {
    // The whole text is compared, so column spacing and the characters outside ASCII count byte
    // for byte, and a new description of a global option has to be copied here. The raw string
    // begins right after the opening parenthesis, so no line feed is expected in front, while the
    // one after the last option is part of the text.
    EXPECT_EQ(exit_of({"snapshot", "spec", "-h"}).text,
              R"(Resolve an API provider's description and write it as a committable JSON snapshot

Usage: quorvel snapshot spec [OPTIONS] --out <PATH> <PROVIDER>

Arguments:
  <PROVIDER>  Provider id or name

Options:
  -o, --out <PATH>
      --workspace <DIR>        Workspace directory. Default: the nearest ancestor containing `.quorvel/`, like git
      --env <NAME>             Environment by name. Default: the first one any collection declares
      --var <K=V>              Variable override, repeatable. Highest precedence — it beats a `--data` column, a pre-run chain's output and the environment
      --secrets-file <PATH>    A `.env`-style file of `secretRef=value` lines. Keys are the reference names **verbatim**, not the mangled environment spelling. Refused if it lives inside the workspace
      --secrets-command <CMD>  A command run once with the wanted reference names on stdin, returning `NAME=value` lines. The escape hatch for `vault kv get`, `op read`, `aws secretsmanager`, …
      --sender <ID>            Authenticate as this sender for every request that resolves to a provider and names no sender of its own. An unknown id is refused at startup, never silently downgraded
      --reporter <REPORTER>    Output format, repeatable. Default: a console on a terminal, JSON otherwise [possible values: pretty, junit, json]
      --timeout <MS>           Per-request timeout in milliseconds (the global floor; a request's own `settings` wins)
      --insecure               Skip TLS certificate verification
      --no-strict-variables    Allow an unresolved `{{var}}` to go out as a literal. Off by default here, unlike the engine's own default: in CI the resulting opaque 400 is undiagnosable from a log
      --no-color               Never colour the output. Also honoured: a non-tty stdout, and `NO_COLOR`
  -h, --help                   Print help (see more with '--help')
)");
}

// Guards against a command whose help leaves out the global options, which are accepted after it
// as well as before it.
TEST(HelpTextTest, EveryCommandListsEveryGlobalOption) {
    // An inner list is the path to one command, and the empty one stands for the program itself. A
    // new command is covered only once its path is added here.
    const std::vector<std::vector<std::string>> commands{{},
                                                         {"run"},
                                                         {"run", "chain"},
                                                         {"run", "request"},
                                                         {"lint"},
                                                         {"ls"},
                                                         {"ls", "chains"},
                                                         {"secrets"},
                                                         {"secrets", "list"},
                                                         {"check"},
                                                         {"check", "contract"},
                                                         {"snapshot"},
                                                         {"snapshot", "spec"}};
    // Written with their placeholders, so renaming a placeholder fails the test too. For snapshot
    // spec, --out <PATH> is matched by the command's own option, since the search looks at text
    // alone.
    const char* globals[] = {"--workspace <DIR>",
                             "--env <NAME>",
                             "--var <K=V>",
                             "--secrets-file <PATH>",
                             "--secrets-command <CMD>",
                             "--sender <ID>",
                             "--reporter <REPORTER>",
                             "--out <PATH>",
                             "--timeout <MS>",
                             "--insecure",
                             "--no-strict-variables",
                             "--no-color"};
    // Taken by value because -h is appended below, and the table is const.
    for (auto args : commands) {
        args.push_back("-h");
        const std::string text = exit_of(args).text;
        for (const char* global : globals) {
            EXPECT_NE(text.find(std::string(global)), std::string::npos) << global << " in\n"
                                                                         << text;
        }
        // With -h appended, a size of 1 means the empty path, the top level. Comparing the two
        // conditions demands the version option there and its absence elsewhere, in line with the
        // row that refuses run -V.
        EXPECT_EQ(text.find("-V, --version") != std::string::npos, args.size() == 1) << text;
    }
}

// Checks parts of the long help instead of its full text: the opening, one option with a second
// paragraph, and two lists of possible values.
TEST(HelpTextTest, LongHelpShowsLongTextsAndPossibleValues) {
    const std::string text = exit_of({"--help"}).text;
    // This opening speaks of chains and requests, while the short help names chains, pipelines and
    // requests. The two are separate texts, and a change to one does not reach the other.
    EXPECT_TRUE(text.starts_with(
        "Run saved Quorvel chains and requests headlessly — the CI runner.\n\nUnlike every other "
        "API-testing runner, `--sender` performs the **real** token dance in CI rather than "
        "replaying a static token from an environment variable. Nothing is stored, and the login "
        "flow enters test coverage.\n\nUsage: quorvel [OPTIONS] <COMMAND>\n"));
    // The long form puts the short sentence first, then a blank line and the further text at the
    // same indent of ten spaces. The search ends at the colon, so the words after it may change
    // freely.
    EXPECT_NE(text.find("      --env <NAME>\n"
                        "          Environment by name. Default: the first one any collection "
                        "declares.\n"
                        "\n"
                        "          Only **collection-file** environments are visible:"),
              std::string::npos)
        << text;
    // The names are padded so that the descriptions line up: one space follows "pretty:", two
    // follow "junit:" and three follow "json:". A longer value name would shift every row of the
    // list.
    EXPECT_NE(text.find("      --reporter <REPORTER>\n"
                        "          Output format, repeatable. Default: a console on a terminal, "
                        "JSON otherwise\n"
                        "\n"
                        "          Possible values:\n"
                        "          - pretty: Human-readable, one line per case\n"
                        "          - junit:  JUnit XML, the Surefire dialect every CI server "
                        "parses\n"
                        "          - json:   Versioned JSON — stable enough to write a script "
                        "against\n"),
              std::string::npos)
        << text;

    const std::string contract = exit_of({"check", "contract", "--help"}).text;
    // The default has a line of its own after the list, separated by a blank line. Without it a
    // reader of the long help could not tell which value applies when --fail-on is absent.
    EXPECT_NE(contract.find("      --fail-on <FAIL_ON>\n"
                            "          What counts as a failure\n"
                            "\n"
                            "          Possible values:\n"
                            "          - breaking: Only a breaking change fails. The default\n"
                            "          - any:      Any change at all fails\n"
                            "          - never:    Report, never fail\n"
                            "\n"
                            "          [default: breaking]\n"),
              std::string::npos)
        << contract;
}

// The counterpart of the long help test: the same options must stay brief with -h, so that further
// paragraphs do not leak into it.
TEST(HelpTextTest, ShortHelpKeepsTheShortTexts) {
    const std::string text = exit_of({"-h"}).text;
    EXPECT_TRUE(text.starts_with("Run saved Quorvel chains, pipelines and requests headlessly.\n"));
    // Searches for the words that the long help test requires. If that sentence is reworded, both
    // tests have to change, or this one passes without checking anything.
    EXPECT_EQ(text.find("Only **collection-file**"), std::string::npos);
    // In the short form the default and the possible values follow the description on one line, in
    // that order. The line feed at the end shows that nothing comes after them.
    EXPECT_NE(exit_of({"check", "contract", "-h"})
                  .text.find("What counts as a failure [default: breaking] [possible values: "
                             "breaking, any, never]\n"),
              std::string::npos);
    // Checks the heading, the order of the first two commands and the padding that aligns their
    // descriptions.
    EXPECT_NE(text.find("\nCommands:\n"
                        "  run       Run something and report on it\n"
                        "  lint      Check the workspace without sending anything. No network\n"),
              std::string::npos)
        << text;
}

TEST(ParseTest, UsageLinesNameTheProgramAsInvoked) {
    // Goes to the parser directly, because the parse helper would put its own program path in
    // front. The relative path with a folder shows that only its last part, qv, reaches the usage
    // line.
    const std::vector<std::string> args{"./build/qv", "run", "chain"};
    const auto parsed = parse_command_line(args);
    // The chain's name is missing, so the line must be refused. The test ends here if it is not,
    // since error() below needs an error to read.
    ASSERT_FALSE(parsed.has_value());
    // The usage line carries the full command path after the program name, not just the last
    // command.
    EXPECT_NE(parsed.error().text.find("Usage: qv run chain [OPTIONS] <NAME>"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::runner::cli
