#pragma once
// The Engine as the run commands use it: one per command, shared by every
// row of `run chain` and by the pre-run chain and the request of
// `run request`, so cookies and cached credentials carry over between them.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/runner/cli/cli.hpp"
#include "quorvel/runner/outcome/cli_error.hpp"
#include "quorvel/workspace/chain/request_resolution.hpp"
#include "quorvel/workspace/plan/engine_contexts.hpp"
#include "run/chain_rows.hpp"
#include "run/request_report.hpp"

namespace quorvel::runner::run {

struct RequestRun {
    RequestOutcome outcome;
    std::vector<engine::report::AssertionSummary> assertions;
};

class RunEngine {
  public:
    virtual ~RunEngine() = default;

    // The Engine with the command line's send options. Cannot fail today;
    // the result leaves room for handlers whose set-up can.
    [[nodiscard]] static std::expected<std::unique_ptr<RunEngine>, CliError> create(
        const cli::Cli& cli);

    // One run of the chain: the planned requests by node id, the environment
    // whose variables seed the chain's, the run's send contexts, and the node
    // the run stops after.
    virtual RowRun run_chain(const schema::Chain& chain,
                             const workspace::chain::PlannedRequests& planned,
                             const schema::Environment& environment,
                             const workspace::plan::EngineContexts& contexts,
                             const std::optional<std::string>& target) = 0;

    // Sends the planned request, re-sends it once when the response shows a
    // cached provider credential was stale, runs its post-request hook, and
    // evaluates its `tests` on the final response with the given variables.
    virtual RequestRun run_request(const workspace::plan::PlannedRequest& planned,
                                   const schema::Environment& environment,
                                   const workspace::plan::EngineContexts& contexts,
                                   const schema::TextMap& assertion_variables) = 0;

    // Credential values handed out so far, to be hidden like secrets.
    virtual std::vector<std::string> credential_values_to_redact() const = 0;
};

}  // namespace quorvel::runner::run
