/*
 * Turns a command line into a Cli in two stages: match_arguments checks the raw arguments against
 * the command tree and collects strings, then CliReader looks those up by owner and id and
 * converts them. The reader dereferences optionals without testing them, which holds because the
 * first stage has refused missing required arguments and unknown choices. The ids used here must
 * be spelled as in the command tree.
 */
#include "cli/parse.hpp"

#include "cli/arg_matches.hpp"
#include "cli/match_arguments.hpp"
#include "quorvel/engine/text/unsigned_decimal.hpp"

namespace quorvel::runner::cli {
namespace {

// Reads the matched values into the typed records. Every value has already
// been checked by the matcher, so nothing here can fail.
class CliReader {
  public:
    explicit CliReader(const ArgMatches& matches) : matches_(matches) {}

    Cli read() const {
        const CommandSpec& root = *matches_.path.specs[0];
        return {read_global(root), read_command()};
    }

  private:
    // Nullopt means the argument was not given, while an empty string means it was given empty.
    // Repeatable arguments are read through of instead, since this returns only the first value.
    std::optional<std::string> single(const CommandSpec& owner, std::string_view id) const {
        const auto& values = matches_.of(owner, id);
        if (values.empty()) return std::nullopt;
        return values.front();
    }

    bool flag(const CommandSpec& owner, std::string_view id) const {
        return !matches_.of(owner, id).empty();
    }

    std::optional<std::filesystem::path> path(const CommandSpec& owner, std::string_view id) const {
        auto value = single(owner, id);
        if (!value) return std::nullopt;
        return std::filesystem::path(*value);
    }

    Global read_global(const CommandSpec& root) const {
        Global global;
        global.workspace = path(root, "workspace");
        global.env = single(root, "env");
        // Passed on whole and in the order given; `K=V` is not split here.
        global.vars = matches_.of(root, "vars");
        global.secrets_file = path(root, "secrets_file");
        global.secrets_command = single(root, "secrets_command");
        global.sender = single(root, "sender");
        // Reporters and outputs are paired by position, so both lists keep the order of the
        // command line.
        for (const auto& name : matches_.of(root, "reporter")) {
            global.reporter.push_back(*reporter_kind_named(name));
        }
        for (const auto& value : matches_.of(root, "out"))
            global.out.emplace_back(value);
        if (auto timeout = single(root, "timeout")) {
            // Checked as a number when the arguments were matched.
            global.timeout =
                engine::text::parse_unsigned_decimal(*timeout, engine::text::Overflow::refuse)
                    .value_or(0);
        }
        global.insecure = flag(root, "insecure");
        global.no_strict_variables = flag(root, "no_strict_variables");
        global.no_color = flag(root, "no_color");
        return global;
    }

    Command read_command() const {
        const auto& specs = matches_.path.specs;
        // The matcher refuses to stop at a group, so a subcommand follows the root at index 1. For
        // `lint` that is also the last entry, and group and leaf are the same spec.
        const std::string_view group = specs[1]->name;
        const CommandSpec& leaf = *specs.back();
        if (group == "run") {
            if (leaf.name == "chain") {
                return RunCommand{ChainArgs{.name = *single(leaf, "name"),
                                            .target = single(leaf, "target"),
                                            .data = path(leaf, "data"),
                                            .fail_fast = flag(leaf, "fail_fast")}};
            }
            return RunCommand{RequestArgs{.collection = *single(leaf, "collection"),
                                          .name = *single(leaf, "name")}};
        }
        if (group == "lint") return LintArgs{single(leaf, "chain")};
        if (group == "ls") {
            static constexpr std::pair<std::string_view, LsCommand> kLs[] = {
                {"collections", LsCommand::collections},   {"chains", LsCommand::chains},
                {"requests", LsCommand::requests},         {"providers", LsCommand::providers},
                {"environments", LsCommand::environments}, {"senders", LsCommand::senders}};
            // Each subcommand of `ls` needs a row in this table, or its name would fall through to
            // the snapshot record at the end.
            for (const auto& [name, command] : kLs) {
                if (leaf.name == name) return command;
            }
        }
        if (group == "secrets") return SecretsCommand::list;
        if (group == "check") {
            return CheckCommand{ContractArgs{.provider = *single(leaf, "provider"),
                                             .baseline = *path(leaf, "baseline"),
                                             .fail_on = read_fail_on(leaf),
                                             .allow = matches_.of(leaf, "allow")}};
        }
        // What remains is `snapshot spec`. Its `out` is read from the leaf, apart from the root's
        // `out` for reports.
        return SnapshotCommand{
            SpecArgs{.provider = *single(leaf, "provider"), .out = *path(leaf, "out")}};
    }

    // The matcher records only what was typed, so the default is applied here: without `--fail-on`
    // the lookup is empty and the name declared in the spec is used.
    FailOn read_fail_on(const CommandSpec& leaf) const {
        if (auto value = single(leaf, "fail_on")) return *fail_on_named(*value);
        // The declared default, read back through its name like a given value.
        for (const auto& arg : leaf.args) {
            if (arg.id == "fail_on" && arg.default_value) return *fail_on_named(*arg.default_value);
        }
        return FailOn::breaking;
    }

    const ArgMatches& matches_;
};

}  // namespace

std::expected<Cli, ParseExit> parse_command_line(std::span<const std::string> args) {
    auto matches = match_arguments(quorvel_command(), args);
    if (!matches) return std::unexpected(std::move(matches.error()));
    // The reader holds only a reference to the matches, so it must finish before they go out of
    // scope.
    return CliReader(*matches).read();
}

}  // namespace quorvel::runner::cli
