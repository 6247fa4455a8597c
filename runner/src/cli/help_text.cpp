/*
 * Turns a place on the command tree into the help and usage text shown for it. help_text picks the
 * about text, adds the usage line, then collects commands, positionals and options as rows of a
 * left and a right text. One of two writers lays the rows out: aligned columns for the short form,
 * indented blocks for the long one. visible_args decides which arguments appear, and arg_display
 * spells them the same way in usage lines and rows.
 */
#include <fmt/format.h>

#include <algorithm>

#include "cli/command_path.hpp"

namespace quorvel::runner::cli {
namespace {

constexpr std::string_view kLongIndent = "          ";

// Display width of the mostly-ASCII texts in the first column.
std::size_t width(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // UTF-8 continuation bytes (10xxxxxx) are skipped, so a two-byte "é" counts as one column.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

struct Row {
    std::string left;
    std::string right;
};

void append_rows(std::string& out, std::string_view heading, const std::vector<Row>& rows) {
    if (rows.empty()) return;
    // The widest left text sets the column, so the padding below cannot underflow. With "  run"
    // (5) and "  snapshot" (10), "  run" gets 10 - 5 + 2 = 7 spaces and both right texts start
    // after 12 columns.
    std::size_t column = 0;
    for (const auto& row : rows)
        column = std::max(column, width(row.left));
    out += fmt::format("\n{}:\n", heading);
    for (const auto& row : rows) {
        if (row.right.empty()) {
            out += row.left + "\n";
        } else {
            out += row.left + std::string(column - width(row.left) + 2, ' ') + row.right + "\n";
        }
    }
}

// Long form: the argument on one line, its text indented below, entries
// separated by a blank line.
void append_long_rows(std::string& out, std::string_view heading, const std::vector<Row>& rows) {
    if (rows.empty()) return;
    out += fmt::format("\n{}:\n", heading);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) out += "\n";
        out += rows[i].left + "\n";
        std::string_view text = rows[i].right;
        // Blank lines are written without the indent, and a line feed at the very end of the text
        // adds no blank line, because nothing is left to loop on.
        while (!text.empty()) {
            const auto end = text.find('\n');
            const std::string_view line = text.substr(0, end);
            out += line.empty() ? "\n" : fmt::format("{}{}\n", kLongIndent, line);
            if (end == std::string_view::npos) break;
            text.remove_prefix(end + 1);
        }
    }
}

std::string left_column(const ArgSpec& arg) {
    if (arg.form == ArgForm::positional) return "  " + arg_display(arg);
    // Both prefixes are six characters wide, so the "--" of options with and without a short name
    // line up.
    const std::string prefix = arg.short_name ? fmt::format("  -{}, ", arg.short_name) : "      ";
    return prefix + arg_display(arg);
}

std::string short_help(const ArgSpec& arg) {
    std::string text(arg.help);
    auto add = [&text](const std::string& part) {
        if (!text.empty()) text += ' ';
        text += part;
    };
    if (arg.default_value) add(fmt::format("[default: {}]", *arg.default_value));
    if (!arg.choices.empty()) {
        std::vector<std::string_view> names;
        for (const auto& choice : arg.choices)
            names.push_back(choice.name);
        add(fmt::format("[possible values: {}]", fmt::join(names, ", ")));
    }
    return text;
}

std::string long_help(const ArgSpec& arg) {
    std::string text(arg.long_help.empty() ? arg.help : arg.long_help);
    if (!arg.choices.empty()) {
        std::size_t column = 0;
        // Pads after the colon so the descriptions align: with "pretty" (6) as the longest name,
        // "json" gets 6 - 4 + 1 = 3 spaces.
        for (const auto& choice : arg.choices)
            column = std::max(column, choice.name.size());
        text += text.empty() ? "Possible values:" : "\n\nPossible values:";
        for (const auto& choice : arg.choices) {
            text += fmt::format("\n- {}:{}{}", choice.name,
                                std::string(column - choice.name.size() + 1, ' '), choice.help);
        }
    }
    if (arg.default_value) {
        text += fmt::format("{}[default: {}]", text.empty() ? "" : "\n\n", *arg.default_value);
    }
    return text;
}

std::string help_of_help_command(const CommandPath& path) {
    return fmt::format(
        "{}\n\nUsage: {}\n\nArguments:\n  [COMMAND]...  Print help for the subcommand(s)\n",
        kHelpCommandAbout, usage_line(path));
}

}  // namespace

std::string CommandPath::display_name() const {
    std::string name = bin;
    // Starts at 1 because `bin` already stands for the root command.
    for (std::size_t i = 1; i < specs.size(); ++i)
        name += fmt::format(" {}", specs[i]->name);
    if (help_pseudo_command) name += fmt::format(" {}", kHelpCommand);
    return name;
}

std::vector<const ArgSpec*> visible_args(const CommandPath& path) {
    std::vector<const ArgSpec*> args;
    // Looks at what `args` holds at the time of the call, so the innermost declaration of a long
    // name wins. Positionals have no long name to compare and never count as declared.
    auto declared = [&args](const ArgSpec& candidate) {
        return std::any_of(args.begin(), args.end(), [&](const ArgSpec* known) {
            return candidate.form != ArgForm::positional && known->long_name == candidate.long_name;
        });
    };
    for (const auto& arg : path.current().args)
        args.push_back(&arg);
    // The decrement happens in the condition, so the walk starts at the parent of the current
    // command and ends at the root. With only the root in `specs` the body never runs.
    for (std::size_t depth = path.specs.size() - 1; depth-- > 0;) {
        for (const auto& arg : path.specs[depth]->args) {
            if (arg.global && !declared(arg)) args.push_back(&arg);
        }
    }
    return args;
}

std::string arg_display(const ArgSpec& arg) {
    switch (arg.form) {
        case ArgForm::positional:
            return arg.required ? fmt::format("<{}>", arg.value_name)
                                : fmt::format("[{}]", arg.value_name);
        case ArgForm::option:
            return fmt::format("--{} <{}>", arg.long_name, arg.value_name);
        case ArgForm::flag:
            return fmt::format("--{}", arg.long_name);
    }
    return {};
}

std::string usage_line(const CommandPath& path) {
    std::string usage = path.display_name();
    if (path.help_pseudo_command) return usage + " [COMMAND]...";
    usage += " [OPTIONS]";
    if (path.current().is_group()) return usage + " <COMMAND>";
    for (const auto& arg : path.current().args) {
        // Required options come before the positionals whatever their declared order; optional
        // ones are covered by "[OPTIONS]".
        if (arg.form != ArgForm::positional && arg.required) usage += " " + arg_display(arg);
    }
    for (const auto& arg : path.current().args) {
        if (arg.form == ArgForm::positional) usage += " " + arg_display(arg);
    }
    return usage;
}

std::string help_text(const CommandPath& path, bool long_form) {
    if (path.help_pseudo_command) return help_of_help_command(path);
    const CommandSpec& command = path.current();

    std::string out;
    const std::string_view about =
        long_form && !command.long_about.empty() ? command.long_about : command.about;
    if (!about.empty()) out += fmt::format("{}\n\n", about);
    out += fmt::format("Usage: {}\n", usage_line(path));

    if (command.is_group()) {
        std::vector<Row> commands;
        for (const auto& sub : command.subcommands) {
            commands.push_back({fmt::format("  {}", sub.name), std::string(sub.about)});
        }
        // The help command is not among `subcommands`, so its row is added by hand, after the real
        // ones.
        commands.push_back({fmt::format("  {}", kHelpCommand), std::string(kHelpCommandAbout)});
        append_rows(out, "Commands", commands);
    }

    std::vector<Row> positionals;
    std::vector<Row> options;
    for (const ArgSpec* arg : visible_args(path)) {
        Row row{left_column(*arg), long_form ? long_help(*arg) : short_help(*arg)};
        (arg->form == ArgForm::positional ? positionals : options).push_back(std::move(row));
    }
    // Help and version have no ArgSpec here, so their rows are written out in full, with the same
    // six-character prefix as left_column gives.
    options.push_back({"  -h, --help", long_form ? "Print help (see a summary with '-h')"
                                                 : "Print help (see more with '--help')"});
    if (path.at_root() && command.version) options.push_back({"  -V, --version", "Print version"});

    if (long_form) {
        append_long_rows(out, "Arguments", positionals);
        append_long_rows(out, "Options", options);
    } else {
        append_rows(out, "Arguments", positionals);
        append_rows(out, "Options", options);
    }
    return out;
}

}  // namespace quorvel::runner::cli
