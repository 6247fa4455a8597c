#include "quorvel/runner/dispatch.hpp"

#include <fmt/format.h>

#include "quorvel/runner/listing.hpp"
#include "quorvel/runner/run_commands.hpp"

namespace quorvel::runner {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// Commands whose building blocks have not landed yet.
std::expected<ExitCode, CliError> not_available(std::string_view command) {
    return std::unexpected(CliError{fmt::format("'{}' is not available in this build yet", command),
                                    ExitCode::errored});
}

}  // namespace

std::expected<ExitCode, CliError> dispatch(const cli::Cli& cli) {
    return std::visit(
        Overloaded{
            [&cli](const cli::RunCommand& run) {
                if (const auto* chain = std::get_if<cli::ChainArgs>(&run.what))
                    return run::run_chain_command(cli, *chain);
                return run::run_request_command(cli, std::get<cli::RequestArgs>(run.what));
            },
            [&cli](const cli::LintArgs& lint) { return print_lint(cli, lint.chain); },
            [&cli](cli::LsCommand command) { return print_listing(cli, command); },
            [&cli](cli::SecretsCommand) { return print_secrets(cli); },
            [](const cli::CheckCommand&) { return not_available("check contract"); },
            [](const cli::SnapshotCommand&) { return not_available("snapshot spec"); },
        },
        cli.command);
}

}  // namespace quorvel::runner
