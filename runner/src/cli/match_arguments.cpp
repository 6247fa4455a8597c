/*
 * Walks the process arguments once from left to right and produces either the values recorded per
 * argument spec or a ParseExit with text to print. The loop in run hands a token to the long
 * option, short option or word handler; option values pass through take, and both options and
 * positionals end in record, which checks a value before storing it. A word naming a subcommand
 * extends the command path, and that path decides what is accepted from there on. Required
 * arguments are tested last, in finish. Help and version use the error channel too, since they
 * stop the parse as a usage error does.
 */
#include "cli/match_arguments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "cli/text_checks.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/engine/text/unsigned_decimal.hpp"

namespace quorvel::runner::cli {
namespace {

// True for "-5" and also "-5x", false for "-" and "-x": only the character after the sign is
// looked at. The cast is needed because isdigit is undefined for negative char values, which
// non-ASCII bytes can have.
bool is_negative_number(std::string_view token) {
    return token.size() > 1 && token[0] == '-' &&
           std::isdigit(static_cast<unsigned char>(token[1]));
}

// The next argument is an option's value unless it looks like an option
// itself; "-" (standard output) and negative numbers are values.
bool usable_as_value(std::string_view token) {
    // An empty argument is consumed as a value. `--` is not one, so `--env --` is reported as a
    // missing value.
    return token.empty() || token[0] != '-' || token == "-" || is_negative_number(token);
}

std::string quoted_choices(const ArgSpec& arg) {
    std::vector<std::string_view> names;
    for (const auto& choice : arg.choices)
        names.push_back(choice.name);
    return fmt::format("[possible values: {}]", fmt::join(names, ", "));
}

// Serves one parse, since finish moves matches_ out. The arguments and the specs are borrowed and
// must outlive it.
class Matcher {
  public:
    Matcher(const CommandSpec& root, std::span<const std::string> args) : args_(args) {
        // `/usr/bin/quorvel` becomes `quorvel`. The root's own name stands in when there are no
        // arguments or the first has no last component, as with a trailing slash.
        std::string bin = args.empty() ? std::string(root.name)
                                       : std::filesystem::path(args[0]).filename().string();
        if (bin.empty()) bin = std::string(root.name);
        matches_.path.bin = engine::text::decode_utf8_lossy(bin);
        matches_.path.specs.push_back(&root);
    }

    [[nodiscard]] std::expected<ArgMatches, ParseExit> run() {
        // With nothing after the program name, the short help goes to standard error with the
        // usage code, while `-h` prints it to standard output as a success.
        if (args_.size() <= 1)
            return help_exit(/*long_form=*/false, /*to_stdout=*/false, ExitCode::usage);

        bool options_ended = false;
        // No increment here: next_ moves past the token before a handler runs, and handlers move
        // it further past what they consume, so an option's value is not read again as a token.
        for (next_ = 1; next_ < args_.size();) {
            const std::string& token = args_[next_++];
            std::expected<void, ParseExit> step;
            // Only the first `--` is dropped. After it each token goes to word, so a later `--` or
            // `-x` can fill a positional.
            if (!options_ended && token == "--") {
                options_ended = true;
                continue;
            }
            // Long options are tested before short ones because `--env` also starts with a single
            // dash. A lone `-` fails the length test below and becomes a word.
            if (!options_ended && token.starts_with("--")) {
                step = long_option(token);
            } else if (!options_ended && token.size() > 1 && token[0] == '-') {
                step = short_option(token);
            } else {
                step = word(token);
            }
            if (!step) return std::unexpected(std::move(step.error()));
            // help_command returns success but leaves its text in done_, which ends the parse
            // here.
            if (done_) return std::unexpected(std::move(*done_));
        }
        return finish();
    }

  private:
    CommandPath& path() { return matches_.path; }

    ParseExit usage_error(std::string_view message, std::optional<std::string> tip = {}) {
        std::string text = fmt::format("error: {}\n", message);
        if (tip) text += fmt::format("\n  tip: {}\n", *tip);
        text +=
            fmt::format("\nUsage: {}\n\nFor more information, try '--help'.\n", usage_line(path()));
        return {std::move(text), false, ExitCode::usage};
    }

    std::unexpected<ParseExit> fail(std::string_view message, std::optional<std::string> tip = {}) {
        return std::unexpected(usage_error(message, std::move(tip)));
    }

    std::unexpected<ParseExit> help_exit(bool long_form, bool to_stdout, ExitCode code) {
        return std::unexpected(ParseExit{help_text(path(), long_form), to_stdout, code});
    }

    // Searches what is visible from the current command, so the answer changes as subcommands are
    // entered. The first match wins, so the order of visible_args decides when a command and the
    // root share a name, as with `out`.
    const ArgSpec* find_long(std::string_view name) {
        for (const ArgSpec* arg : visible_args(path())) {
            if (arg->form != ArgForm::positional && arg->long_name == name) return arg;
        }
        return nullptr;
    }

    const ArgSpec* find_short(char name) {
        for (const ArgSpec* arg : visible_args(path())) {
            if (arg->form != ArgForm::positional && arg->short_name == name) return arg;
        }
        return nullptr;
    }

    [[nodiscard]] std::expected<void, ParseExit> long_option(const std::string& token) {
        const std::string_view body = std::string_view(token).substr(2);
        // Splits at the first `=` only: `--var=a=b` gives the name `var` and the value `a=b`.
        // Without an `=`, substr up to npos takes the whole body.
        const auto equals = body.find('=');
        const std::string_view name = body.substr(0, equals);
        std::optional<std::string> inline_value;
        // `--env=` yields an empty string, which counts as given; nullopt tells take to look at
        // the next argument instead.
        if (equals != std::string_view::npos) inline_value = std::string(body.substr(equals + 1));

        // Help has no spec of its own, so it is handled before the lookup. It works at any depth,
        // even while required arguments are still missing.
        if (name == "help") return help_exit(true, true, ExitCode::success);
        if (name == "version" && path().at_root() && path().current().version) {
            return version_exit();
        }
        const ArgSpec* arg = find_long(name);
        if (arg == nullptr) {
            std::vector<std::string> known{"--help"};
            if (path().at_root()) known.push_back("--version");
            for (const ArgSpec* visible : visible_args(path())) {
                if (visible->form != ArgForm::positional) {
                    known.push_back(fmt::format("--{}", visible->long_name));
                }
            }
            // Only the name is shown and compared: `--evn=ci` is reported as `--evn`, so the value
            // does not disturb the search for a similar name.
            const std::string shown = engine::text::decode_utf8_lossy(fmt::format("--{}", name));
            auto similar = closest_name(shown, known);
            return fail(
                fmt::format("unexpected argument '{}' found", shown),
                similar ? std::optional(fmt::format("a similar argument exists: '{}'", *similar))
                        : std::nullopt);
        }
        return take(*arg, std::move(inline_value));
    }

    [[nodiscard]] std::expected<void, ParseExit> short_option(const std::string& token) {
        // run passes only tokens of two or more characters, so token[1] exists. Short flags are
        // not bundled: in `-ab`, `b` is the attached value of `a`, and take refuses it if `a` is a
        // flag.
        const char name = token[1];
        const std::string_view rest = std::string_view(token).substr(2);
        if (name == 'h' && rest.empty()) return help_exit(false, true, ExitCode::success);
        if (name == 'V' && rest.empty() && path().at_root() && path().current().version) {
            return version_exit();
        }
        const ArgSpec* arg = find_short(name);
        if (arg == nullptr) {
            return fail(fmt::format("unexpected argument '{}' found",
                                    engine::text::decode_utf8_lossy(token)));
        }
        std::optional<std::string> inline_value;
        // `-oa.json` and `-o=a.json` both give `a.json`. One leading `=` is dropped, so `-o==x`
        // gives `=x`.
        if (!rest.empty())
            inline_value = std::string(rest.starts_with('=') ? rest.substr(1) : rest);
        return take(*arg, std::move(inline_value));
    }

    // `--version --verbose`, the two alone, adds what the build got.
    std::unexpected<ParseExit> version_exit() {
        const CommandSpec& root = path().current();
        std::string text = fmt::format("{} {}\n", root.name, *root.version);
        // Three arguments with next_ at 2 mean that the version option came first and `--verbose`
        // is all that follows it. The callers have already checked that version is set.
        if (root.build_details && args_.size() == 3 && next_ == 2 && args_[2] == "--verbose")
            text += root.build_details();
        return std::unexpected(ParseExit{std::move(text), true, ExitCode::success});
    }

    [[nodiscard]] std::expected<void, ParseExit> take(const ArgSpec& arg,
                                                      std::optional<std::string> value) {
        const std::string display = arg_display(arg);
        if (arg.form == ArgForm::flag) {
            if (value) {
                return fail(
                    fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                engine::text::decode_utf8_lossy(*value), display));
            }
            // The empty string is a placeholder: a flag counts as given when its list of values is
            // not empty.
            return record(arg, "");
        }
        if (!value) {
            // An attached value skips this test, so `--env=-x` is accepted where `--env -x` is
            // reported as missing its value.
            if (next_ < args_.size() && usable_as_value(args_[next_])) {
                value = args_[next_++];
            } else {
                std::string message =
                    fmt::format("a value is required for '{}' but none was supplied", display);
                if (!arg.choices.empty()) message += "\n  " + quoted_choices(arg);
                return fail(message);
            }
        }
        return record(arg, std::move(*value));
    }

    [[nodiscard]] std::expected<void, ParseExit> check_value(const ArgSpec& arg,
                                                             const std::string& value) {
        const std::string display = arg_display(arg);
        switch (arg.value) {
            case ValueKind::path:
                return {};
            case ValueKind::text:
                if (engine::text::is_valid_utf8(value)) return {};
                return fail(fmt::format("invalid value '{}' for '{}': it is not valid UTF-8",
                                        engine::text::decode_utf8_lossy(value), display));
            case ValueKind::number: {
                // Digits only: a sign is not part of a command-line number.
                if (!value.starts_with('+') &&
                    engine::text::parse_unsigned_decimal(value, engine::text::Overflow::refuse)) {
                    return {};
                }
                return fail(
                    fmt::format("invalid value '{}' for '{}': expected a whole number from 0 to {}",
                                engine::text::decode_utf8_lossy(value), display,
                                std::numeric_limits<std::uint64_t>::max()));
            }
            case ValueKind::choice: {
                std::vector<std::string> names;
                for (const auto& choice : arg.choices) {
                    if (choice.name == value) return {};
                    names.emplace_back(choice.name);
                }
                const std::string shown = engine::text::decode_utf8_lossy(value);
                auto similar = closest_name(shown, names);
                return fail(
                    fmt::format("invalid value '{}' for '{}'\n  {}", shown, display,
                                quoted_choices(arg)),
                    similar ? std::optional(fmt::format("a similar value exists: '{}'", *similar))
                            : std::nullopt);
            }
        }
        return {};
    }

    // The key is the address of the spec, so the command tree must not move or be rebuilt while
    // the matches are in use. It also keeps equal ids on different commands apart.
    [[nodiscard]] std::expected<void, ParseExit> record(const ArgSpec& arg, std::string value) {
        auto& values = matches_.values[&arg];
        // A repeat is refused before its value is looked at: `--timeout 1 --timeout x` reports the
        // repeat, not the bad number.
        if (!arg.repeatable && !values.empty()) {
            return fail(
                fmt::format("the argument '{}' cannot be used multiple times", arg_display(arg)));
        }
        if (arg.form != ArgForm::flag) {
            if (auto checked = check_value(arg, value); !checked) return checked;
        }
        values.push_back(std::move(value));
        return {};
    }

    // A word that is not an option: a subcommand name in a group, else the
    // next positional.
    [[nodiscard]] std::expected<void, ParseExit> word(const std::string& token) {
        const CommandSpec& command = path().current();
        if (command.is_group()) {
            if (token == kHelpCommand) return help_command();
            if (const CommandSpec* sub = command.subcommand(token)) {
                path().specs.push_back(sub);
                // True for `quorvel run` with nothing after it, which finish answers with help.
                // `quorvel run --no-color` leaves it false and gets an error instead.
                group_named_last_ = sub->is_group() && next_ == args_.size();
                return {};
            }
            return unknown_subcommand(command, token);
        }
        for (const auto& arg : command.args) {
            if (arg.form != ArgForm::positional) continue;
            // Positionals fill in declaration order: in `run request a b`, `a` becomes the
            // collection, then `b` finds that taken and becomes the name.
            if (matches_.values.contains(&arg)) continue;
            return record(arg, token);
        }
        return fail(
            fmt::format("unexpected argument '{}' found", engine::text::decode_utf8_lossy(token)));
    }

    std::unexpected<ParseExit> unknown_subcommand(const CommandSpec& group,
                                                  const std::string& token) {
        std::vector<std::string> names;
        for (const auto& sub : group.subcommands)
            names.emplace_back(sub.name);
        names.emplace_back(kHelpCommand);
        const std::string shown = engine::text::decode_utf8_lossy(token);
        auto similar = closest_name(shown, names);
        return fail(fmt::format("unrecognized subcommand '{}'", shown),
                    similar
                        ? std::optional(fmt::format("a similar subcommand exists: '{}'", *similar))
                        : std::nullopt);
    }

    // "help [COMMAND]...": the long help of the command named, relative to
    // the group where "help" was written.
    [[nodiscard]] std::expected<void, ParseExit> help_command() {
        // Consumes the rest of the arguments itself, so `help run chain` ends with both commands
        // on the path and nothing left for run to read.
        for (; next_ < args_.size(); ++next_) {
            const std::string& name = args_[next_];
            const CommandSpec& command = path().current();
            if (path().help_pseudo_command || !command.is_group()) {
                return fail(fmt::format("unrecognized subcommand '{}'",
                                        engine::text::decode_utf8_lossy(name)));
            }
            if (name == kHelpCommand || name == "--help" || name == "-h") {
                path().help_pseudo_command = true;
                continue;
            }
            const CommandSpec* sub = command.subcommand(name);
            if (sub == nullptr) return unknown_subcommand(command, name);
            path().specs.push_back(sub);
        }
        done_ = ParseExit{help_text(path(), /*long_form=*/true), true, ExitCode::success};
        return {};
    }

    [[nodiscard]] std::expected<ArgMatches, ParseExit> finish() {
        const CommandSpec& command = path().current();
        if (command.is_group()) {
            if (group_named_last_) return help_exit(false, false, ExitCode::usage);
            std::vector<std::string_view> names;
            for (const auto& sub : command.subcommands)
                names.push_back(sub.name);
            names.push_back(kHelpCommand);
            return fail(
                fmt::format("'{}' requires a subcommand but one was not provided\n  "
                            "[subcommands: {}]",
                            path().display_name(), fmt::join(names, ", ")));
        }
        // Only the final command's own arguments are tested, and the gaps are gathered so that one
        // error names them together.
        std::vector<std::string> missing;
        // The first pass takes options and flags, the second positionals, so a bare `snapshot
        // spec` lists `out` before `provider` although `provider` is declared first.
        for (int positional = 0; positional < 2; ++positional) {
            for (const auto& arg : command.args) {
                if ((arg.form == ArgForm::positional) != (positional == 1)) continue;
                if (arg.required && !matches_.values.contains(&arg)) {
                    missing.push_back(arg_display(arg));
                }
            }
        }
        if (!missing.empty()) {
            return fail(fmt::format("the following required arguments were not provided:\n  {}",
                                    fmt::join(missing, "\n  ")));
        }
        return std::move(matches_);
    }

    std::span<const std::string> args_;
    std::size_t next_ = 1;
    ArgMatches matches_;
    bool group_named_last_ = false;
    std::optional<ParseExit> done_;
};

}  // namespace

// Needs the owner as well as the id, since the root and `snapshot spec` both declare `out`. An id
// the owner does not declare gives the same empty list as an argument that was not given, so a
// misspelt id goes unnoticed.
const std::vector<std::string>& ArgMatches::of(const CommandSpec& owner,
                                               std::string_view id) const {
    static const std::vector<std::string> none;
    for (const auto& arg : owner.args) {
        if (arg.id != id) continue;
        const auto found = values.find(&arg);
        return found == values.end() ? none : found->second;
    }
    return none;
}

// The result keeps pointers into root, so root must outlive it.
std::expected<ArgMatches, ParseExit> match_arguments(const CommandSpec& root,
                                                     std::span<const std::string> args) {
    return Matcher(root, args).run();
}

}  // namespace quorvel::runner::cli
