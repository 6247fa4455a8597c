// The program's own command tree: every name, value name and help text the
// parser shows. The texts are part of the interface; change them knowingly.
#include "cli/build_details.hpp"
#include "cli/command_spec.hpp"
#include "cli/parse.hpp"
#include "quorvel/runner/cli/cli.hpp"

namespace quorvel::runner::cli {
namespace {

// The names come from name_of, so whatever the matcher accepts can be turned back by
// reporter_kind_named. A new kind needs an entry here as well as in the name table.
std::vector<PossibleValue> reporter_values() {
    return {
        {name_of(ReporterKind::pretty), "Human-readable, one line per case"},
        {name_of(ReporterKind::junit), "JUnit XML, the Surefire dialect every CI server parses"},
        {name_of(ReporterKind::json), "Versioned JSON — stable enough to write a script against"}};
}

// Uses name_of for the same reason: read_fail_on dereferences its lookup and needs each accepted
// name to be known.
std::vector<PossibleValue> fail_on_values() {
    return {{name_of(FailOn::breaking), "Only a breaking change fails. The default"},
            {name_of(FailOn::any), "Any change at all fails"},
            {name_of(FailOn::never), "Report, never fail"}};
}

// Base for the root's options that take a value. The id is the key CliReader looks up and the long
// name is what is typed, hence `secrets_file` beside `secrets-file`. Callers set less common
// fields, such as repeatable or choices, on the returned copy.
ArgSpec global_option(std::string_view id, std::string_view long_name, std::string_view value_name,
                      ValueKind value, std::string_view help) {
    return {.id = id,
            .form = ArgForm::option,
            .long_name = long_name,
            .value_name = value_name,
            .help = help,
            .value = value,
            .global = true};
}

// Needs no value name or kind, since take refuses a value for a flag and record skips the value
// check.
ArgSpec global_flag(std::string_view id, std::string_view long_name, std::string_view help) {
    return {.id = id, .form = ArgForm::flag, .long_name = long_name, .help = help, .global = true};
}

// The options of the root. read_global looks them up by id on the root, so an option added here
// has no effect until it is read there too.
std::vector<ArgSpec> global_args() {
    std::vector<ArgSpec> args;
    args.push_back(global_option(
        "workspace", "workspace", "DIR", ValueKind::path,
        "Workspace directory. Default: the nearest ancestor containing `.quorvel/`, like git"));
    ArgSpec env =
        global_option("env", "env", "NAME", ValueKind::text,
                      "Environment by name. Default: the first one any collection declares");
    // The first sentence repeats the short help, so a change to the default has to be made in both
    // texts.
    env.long_help =
        "Environment by name. Default: the first one any collection declares.\n\nOnly "
        "**collection-file** environments are visible: the desktop also keeps per-project "
        "environments in a machine-local, uncommitted store, which has no business affecting CI. "
        "`quorvel ls environments` prints the collection each one came from.";
    args.push_back(env);
    // The id is `vars` though the option is `--var`: one use adds one entry, and read_global takes
    // the whole list.
    ArgSpec var = global_option("vars", "var", "K=V", ValueKind::text,
                                "Variable override, repeatable. Highest precedence — it beats a "
                                "`--data` column, a pre-run chain's output and the environment");
    // Without this, record would refuse a second `--var`.
    var.repeatable = true;
    args.push_back(var);
    args.push_back(global_option(
        "secrets_file", "secrets-file", "PATH", ValueKind::path,
        "A `.env`-style file of `secretRef=value` lines. Keys are the reference names "
        "**verbatim**, not the mangled environment spelling. Refused if it lives inside the "
        "workspace"));
    args.push_back(global_option(
        "secrets_command", "secrets-command", "CMD", ValueKind::text,
        "A command run once with the wanted reference names on stdin, returning `NAME=value` "
        "lines. The escape hatch for `vault kv get`, `op read`, `aws secretsmanager`, …"));
    args.push_back(global_option(
        "sender", "sender", "ID", ValueKind::text,
        "Authenticate as this sender for every request that resolves to a provider and names no "
        "sender of its own. An unknown id is refused at startup, never silently downgraded"));
    ArgSpec reporter = global_option(
        "reporter", "reporter", "REPORTER", ValueKind::choice,
        "Output format, repeatable. Default: a console on a terminal, JSON otherwise");
    reporter.choices = reporter_values();
    reporter.repeatable = true;
    args.push_back(reporter);
    ArgSpec out = global_option(
        "out", "out", "PATH", ValueKind::path,
        "Where to write each reporter, in the same order. Pass one per `--reporter` (`-` for "
        "stdout) or none at all — a partial pairing is refused, since the obvious reading of "
        "`--reporter pretty --reporter junit --out report.xml` is not what positional pairing "
        "does");
    // Must be repeatable along with reporter, because the two are paired by position: the second
    // `--out` belongs to the second `--reporter`. The matcher does not compare their counts.
    out.repeatable = true;
    args.push_back(out);
    // Zero passes the number check and stays distinct from leaving the option out, since
    // read_global sets the timeout only when one was given.
    args.push_back(global_option(
        "timeout", "timeout", "MS", ValueKind::number,
        "Per-request timeout in milliseconds (the global floor; a request's own `settings` wins)"));
    args.push_back(global_flag("insecure", "insecure", "Skip TLS certificate verification"));
    args.push_back(global_flag(
        "no_strict_variables", "no-strict-variables",
        "Allow an unresolved `{{var}}` to go out as a literal. Off by default here, unlike the "
        "engine's own default: in CI the resulting opaque 400 is undiagnosable from a log"));
    args.push_back(
        global_flag("no_color", "no-color",
                    "Never colour the output. Also honoured: a non-tty stdout, and `NO_COLOR`"));
    return args;
}

// Positionals are matched by place, in the order they are pushed, so swapping two calls swaps what
// the user's words mean. The value name plays no part in matching.
ArgSpec positional(std::string_view id, std::string_view value_name, bool required,
                   std::string_view help) {
    return {.id = id,
            .form = ArgForm::positional,
            .value_name = value_name,
            .help = help,
            .required = required};
}

// read_command tells the two subcommands apart by the name `chain`; another leaf under `run` would
// be read as a request.
CommandSpec run_command() {
    CommandSpec chain{.name = "chain", .about = "Run a chain from `.quorvel/chains/`"};
    chain.args.push_back(
        positional("name", "NAME", true, "The chain's `name:`, not its file stem"));
    chain.args.push_back({.id = "target",
                          .long_name = "target",
                          .value_name = "NODE_ID",
                          .help = "Stop after this node"});
    chain.args.push_back(
        {.id = "data",
         .long_name = "data",
         .value_name = "PATH",
         .help = "A `.csv`, `.tsv`, `.json` or `.jsonl` file: one run per row, each column binding "
                 "a declared `input` node. A column that names no declared input is a hard error "
                 "before the first request",
         .value = ValueKind::path});
    // Has to state its form as a flag, or the argument after it could be taken as its value.
    chain.args.push_back(
        {.id = "fail_fast",
         .form = ArgForm::flag,
         .long_name = "fail-fast",
         .help = "Stop at the first failing row instead of running the whole matrix"});

    CommandSpec request{.name = "request", .about = "Send one saved request"};
    request.args.push_back(
        positional("collection", "COLLECTION", true,
                   "Collection path, relative to the workspace (or just the file name)"));
    request.args.push_back(positional("name", "NAME", true, "The request's `name:`"));

    // Declares no positionals of its own: in a group a word is read as a subcommand name, so a
    // positional here would not be filled.
    return {.name = "run",
            .about = "Run something and report on it",
            .subcommands = {std::move(chain), std::move(request)}};
}

CommandSpec lint_command() {
    CommandSpec lint{.name = "lint",
                     .about = "Check the workspace without sending anything. No network"};
    // Not required, so a plain `lint` passes finish and reaches LintArgs as nullopt.
    lint.args.push_back(positional("chain", "CHAIN", false, "Lint only this chain"));
    return lint;
}

// The names must agree with the kLs table in read_command, which maps each one to its LsCommand
// value.
CommandSpec ls_command() {
    return {.name = "ls",
            .about = "List what the workspace declares",
            .subcommands = {
                {.name = "collections"},
                {.name = "chains", .about = "Chains, with their declared inputs"},
                {.name = "requests"},
                {.name = "providers", .about = "API providers (`.quorvel/providers/`)"},
                {.name = "environments",
                 .about = "Environments, with the collection that declares each"},
                {.name = "senders", .about = "Senders, by auth provider"},
            }};
}

// A group of one: `secrets` alone gets the short help, and `secrets list` is the command.
// read_command looks only at the group name, so a second subcommand would need a test there.
CommandSpec secrets_command() {
    return {
        .name = "secrets",
        .about = "Secret references — names and their environment variables, never values",
        .subcommands = {{.name = "list",
                         .about = "Every `secretRef` the workspace declares, what declared it, its "
                                  "environment variable, and whether a value is currently "
                                  "available. **Never a value.**"}}};
}

CommandSpec check_command() {
    CommandSpec contract{
        .name = "contract",
        .about = "Resolve an API provider's description and diff it against a committed snapshot"};
    contract.args.push_back(positional("provider", "PROVIDER", true, "Provider id or name"));
    // An option, yet required: finish reports it when absent, and read_command dereferences it on
    // that ground.
    contract.args.push_back({.id = "baseline",
                             .long_name = "baseline",
                             .value_name = "PATH",
                             .help = "The snapshot written by `quorvel snapshot spec`",
                             .value = ValueKind::path,
                             .required = true});
    // The matcher does not record default_value; read_fail_on falls back to it when the option is
    // absent. Writing it through name_of keeps it a name that fail_on_named can find.
    contract.args.push_back({.id = "fail_on",
                             .long_name = "fail-on",
                             .value_name = "FAIL_ON",
                             .help = "What counts as a failure",
                             .value = ValueKind::choice,
                             .choices = fail_on_values(),
                             .default_value = name_of(FailOn::breaking)});
    // Each `--allow` adds one entry, taken whole: `--allow a,b` is a single entry, not two.
    contract.args.push_back(
        {.id = "allow",
         .long_name = "allow",
         .value_name = "RULE",
         .help =
             "Rule ids to allow even when breaking, repeatable (e.g. `--allow operationRemoved`)",
         .repeatable = true});
    return {.name = "check",
            .about = "Compare a live API description against a committed snapshot",
            .subcommands = {std::move(contract)}};
}

// read_command treats this group as the case left after the others, so a new top-level group needs
// its own test there or it would be read as a snapshot.
CommandSpec snapshot_command() {
    CommandSpec spec{
        .name = "spec",
        .about =
            "Resolve an API provider's description and write it as a committable JSON snapshot"};
    spec.args.push_back(positional("provider", "PROVIDER", true, "Provider id or name"));
    // Shadows the global --out (report destinations) on this command.
    spec.args.push_back({.id = "out",
                         .long_name = "out",
                         .short_name = 'o',
                         .value_name = "PATH",
                         .value = ValueKind::path,
                         .required = true});
    return {.name = "snapshot",
            .about = "Write the snapshot `check contract` compares against",
            .subcommands = {std::move(spec)}};
}

// The order of the subcommands is the order in which finish lists them when none was given.
// build_details is stored and not called here, so the build text is made only when `--version
// --verbose` asks for it.
CommandSpec build_quorvel_command() {
    return {.name = kProgramName,
            .about = "Run saved Quorvel chains, pipelines and requests headlessly.",
            .long_about =
                "Run saved Quorvel chains and requests headlessly — the CI runner.\n\nUnlike every "
                "other API-testing runner, `--sender` performs the **real** token dance in CI "
                "rather than replaying a static token from an environment variable. Nothing is "
                "stored, and the login flow enters test coverage.",
            .args = global_args(),
            .subcommands = {run_command(), lint_command(), ls_command(), secrets_command(),
                            check_command(), snapshot_command()},
            .version = kProgramVersion,
            .build_details = &build_details};
}

}  // namespace

// Built on the first call and kept until the program ends. The matches use the addresses of these
// specs as keys, so returning a fresh tree by value would leave them dangling.
const CommandSpec& quorvel_command() {
    static const CommandSpec command = build_quorvel_command();
    return command;
}

}  // namespace quorvel::runner::cli
