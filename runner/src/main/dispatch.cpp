#include "quorvel/runner/dispatch.hpp"

#include <fmt/format.h>

namespace quorvel::runner {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

std::string_view ls_name(cli::LsCommand command) {
    switch (command) {
        case cli::LsCommand::collections:
            return "ls collections";
        case cli::LsCommand::chains:
            return "ls chains";
        case cli::LsCommand::requests:
            return "ls requests";
        case cli::LsCommand::providers:
            return "ls providers";
        case cli::LsCommand::environments:
            return "ls environments";
        case cli::LsCommand::senders:
            return "ls senders";
    }
    return "ls";
}

// Every command needs the workspace, which this build cannot open yet.
std::expected<std::uint8_t, CliError> not_available(std::string_view command) {
    return std::unexpected(
        CliError{fmt::format("'{}' is not available in this build yet", command), 4});
}

}  // namespace

std::expected<std::uint8_t, CliError> dispatch(const cli::Cli& cli) {
    return std::visit(
        Overloaded{
            [](const cli::RunCommand& run) {
                return std::holds_alternative<cli::ChainArgs>(run.what)
                           ? not_available("run chain")
                           : not_available("run request");
            },
            [](const cli::LintArgs&) { return not_available("lint"); },
            [](cli::LsCommand command) { return not_available(ls_name(command)); },
            [](cli::SecretsCommand) { return not_available("secrets list"); },
            [](const cli::CheckCommand&) { return not_available("check contract"); },
            [](const cli::SnapshotCommand&) { return not_available("snapshot spec"); },
        },
        cli.command);
}

}  // namespace quorvel::runner
