#pragma once

// The declarative description of a command tree that the matcher and the
// help writer both read. The program's own tree is built by quorvel_command().

#include <optional>
#include <string_view>
#include <vector>

namespace quorvel::runner::cli {

enum class ArgForm { positional, option, flag };

// How an option's or positional's value is checked while matching.
enum class ValueKind {
    text,    // must be UTF-8
    path,    // any bytes
    number,  // unsigned 64-bit decimal
    choice,  // one of `choices`, exactly
};

struct PossibleValue {
    std::string_view name;
    std::string_view help;
};

struct ArgSpec {
    std::string_view id;  // the field the value fills
    ArgForm form = ArgForm::option;
    std::string_view long_name;  // without the leading "--"; empty for positionals
    char short_name = 0;
    std::string_view value_name;
    std::string_view help;
    std::string_view long_help;  // shown by --help in place of `help` when set
    ValueKind value = ValueKind::text;
    std::vector<PossibleValue> choices;
    std::optional<std::string_view> default_value;
    bool repeatable = false;
    bool required = false;
    bool global = false;  // accepted, and listed, on every command below its owner
};

struct CommandSpec {
    std::string_view name;
    std::string_view about;
    std::string_view long_about;  // shown by --help in place of `about` when set
    std::vector<ArgSpec> args;
    std::vector<CommandSpec> subcommands;  // non-empty: one of them is required
    std::optional<std::string_view> version;
    // Lines `--version --verbose` prints after the version line: what the
    // build got (see build_details.cpp). Set with `version`.
    std::string (*build_details)() = nullptr;

    bool is_group() const { return !subcommands.empty(); }
    const CommandSpec* subcommand(std::string_view wanted) const {
        for (const auto& sub : subcommands) {
            if (sub.name == wanted) return &sub;
        }
        return nullptr;
    }
};

// The whole tree of the quorvel program, built once.
const CommandSpec& quorvel_command();

// The pseudo-command that every group offers: "help [COMMAND]...".
inline constexpr std::string_view kHelpCommand = "help";
inline constexpr std::string_view kHelpCommandAbout =
    "Print this message or the help of the given subcommand(s)";

}  // namespace quorvel::runner::cli
