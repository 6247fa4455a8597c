// MapSecretStore::from_command: secret values answered by a user's shell
// command, told the wanted names on its standard input.

#include <fmt/format.h>

#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/workspace/secrets/map_secret_store.hpp"
#include "secrets/secret_lines.hpp"
#include "secrets/shell_command.hpp"

namespace quorvel::workspace::secrets {
namespace {

// How much of the command's standard error a failure message quotes.
constexpr std::size_t kStderrDetailChars = 400;
// Standard error kept to quote from: enough for the detail in any encoding.
constexpr std::size_t kStderrKeptBytes = 64 * 1024;

// Words a failure by the stage it happened in. These are failures to run the command at all; one
// that ran and ended badly goes to unsuccessful_exit.
WorkspaceError failure_message(const ShellCommandFailure& failure) {
    switch (failure.stage) {
        case ShellCommandFailure::Stage::start:
            return WorkspaceError::message(
                fmt::format("--secrets-command could not be started: {}", failure.error.text));
        case ShellCommandFailure::Stage::write_input:
            return WorkspaceError::message(
                fmt::format("--secrets-command stdin: {}", failure.error.text));
        // The wait stage also covers standard output over its cap, hence the general wording after
        // the switch.
        case ShellCommandFailure::Stage::wait:
            break;
    }
    return WorkspaceError::message(
        fmt::format("--secrets-command did not complete: {}", failure.error.text));
}

WorkspaceError unsuccessful_exit(const ShellCommandResult& result) {
    const std::string status = result.exited ? std::to_string(result.exit_code) : "by signal";
    // The kept bytes may stop in the middle of a character, so they are decoded lossily before
    // trimming and cutting by characters. `detail` is a view into `err`, which must therefore
    // outlive it.
    const std::string err = engine::text::decode_utf8_lossy(result.err);
    const std::string_view detail =
        engine::text::first_chars(engine::text::trim(err), kStderrDetailChars);
    // Without any text on standard error the message ends at the status, with no dangling colon.
    if (detail.empty()) return WorkspaceError::message("--secrets-command exited " + status);
    return WorkspaceError::message(fmt::format("--secrets-command exited {}: {}", status, detail));
}

}  // namespace

std::expected<MapSecretStore, WorkspaceError> MapSecretStore::from_command(
    std::string_view command, std::span<const std::string> wanted_names) {
    // One name per line, each ended by a newline; with no wanted names the command gets an empty
    // standard input.
    std::string input;
    for (const auto& name : wanted_names) {
        input += name;
        input += '\n';
    }
    auto result = run_shell_command(command, input, {kMaxSecretsBytes, kStderrKeptBytes});
    if (!result) return std::unexpected(failure_message(result.error()));
    // Output is used only after a clean exit with code 0, so values printed before a failure are
    // dropped.
    if (!result->exited || result->exit_code != 0) {
        return std::unexpected(unsuccessful_exit(*result));
    }
    // Lossy decoding gives the parser the valid UTF-8 it requires. With `skip` the parser has no
    // error path, which is why `values` is dereferenced below without a check.
    auto values =
        parse_secret_lines(engine::text::decode_utf8_lossy(result->out), LineWithoutEquals::skip);
    return MapSecretStore("--secrets-command", std::move(*values));
}

}  // namespace quorvel::workspace::secrets
