/*
 * Routes the parsed command line to the function that carries the command out and passes its
 * result back. The type held in cli.command picks the lambda, so a command type that no lambda
 * accepts fails to compile instead of being missed at run time.
 */
#include "main/dispatch.hpp"

#include "contract/contract_commands.hpp"
#include "quorvel/runner/list/listing.hpp"
#include "run/run_commands.hpp"

namespace quorvel::runner {
namespace {

// Joins the lambdas into one visitor; the using declaration puts their call operators into one
// overload set, without which the call would be ambiguous.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace

std::expected<ExitCode, CliError> dispatch(const cli::Cli& cli) {
    return std::visit(Overloaded{
                          [&cli](const cli::RunCommand& run) {
                              // Chain arguments are tried first; otherwise the std::get below
                              // expects RequestArgs and throws on anything else.
                              if (const auto* chain = std::get_if<cli::ChainArgs>(&run.what))
                                  return run::run_chain_command(cli, *chain);
                              return run::run_request_command(cli,
                                                              std::get<cli::RequestArgs>(run.what));
                          },
                          [&cli](const cli::LintArgs& lint) { return print_lint(cli, lint.chain); },
                          [&cli](cli::LsCommand command) { return print_listing(cli, command); },
                          [&cli](cli::SecretsCommand) { return print_secrets(cli); },
                          [&cli](const cli::CheckCommand& check) {
                              return contract::check_contract(cli, check.contract);
                          },
                          [&cli](const cli::SnapshotCommand& snapshot) {
                              return contract::snapshot_spec(cli, snapshot.spec);
                          },
                      },
                      cli.command);
}

}  // namespace quorvel::runner
