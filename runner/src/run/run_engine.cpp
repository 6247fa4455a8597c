#include "run/run_engine.hpp"

#include <fmt/format.h>

#include "output/diagnostics.hpp"
#include "quorvel/engine/base/allocation_failure.hpp"
#include "quorvel/engine/chain/chain_run.hpp"
#include "quorvel/engine/chain/engine_chain_run.hpp"
#include "quorvel/engine/check/assertions.hpp"
#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/report/chain_summary.hpp"
#include "quorvel/engine/route/gateway_router.hpp"
#include "run/setup.hpp"

namespace quorvel::runner::run {
namespace {

namespace chain = engine::chain;
namespace check = engine::check;

engine::report::AssertionSummary summary_of(check::AssertionResult result) {
    return {std::move(result.label), std::move(result.actual), std::move(result.expected),
            std::move(result.message)};
}

class EngineRun final : public RunEngine {
  public:
    explicit EngineRun(const cli::Cli& cli) : EngineRun(cli, engine::protocol::make_handlers()) {}

    RowRun run_chain(const schema::Chain& chain_record,
                     const workspace::chain::PlannedRequests& planned,
                     const schema::Environment& environment,
                     const workspace::plan::EngineContexts& contexts,
                     const std::optional<std::string>& target) override {
        // Every request node is sent with the run's contexts, settings layers
        // included: a node's collection defaults give it their headers and
        // query when it is planned, never their settings or scripts.
        const engine::EngineContextRefs refs = contexts.refs();
        const auto contexts_for = [&](std::string_view) {
            return chain::NodeSendContext{&refs, contexts.settings(), contexts.route_matchers};
        };
        chain::RequestMap requests;
        // Aliases into the plans: nodes that share a plan share its request.
        // Both maps sort the same ids alike, so each goes in at the end.
        for (const auto& [node_id, plan] : planned)
            requests.emplace_hint(requests.end(), node_id,
                                  std::shared_ptr<const schema::Request>(plan, &plan->request));
        auto ran =
            engine::run_chain(*engine_, chain_record, requests, environment, contexts_for, target);
        print_gateway_warnings();
        // The run is handed over to its summary, which frees it as it goes.
        if (ran) {
            schema::TextMap variables = std::move(ran->variables);
            return {engine::report::summarize(std::move(*ran)), std::nullopt, std::move(variables)};
        }
        auto& stopped = ran.error();
        schema::TextMap variables = std::move(stopped.run.variables);
        return {engine::report::summarize(std::move(stopped.run)), std::move(stopped.error),
                std::move(variables)};
    }

    RequestRun run_request(const workspace::plan::PlannedRequest& planned,
                           const schema::Environment& environment,
                           const workspace::plan::EngineContexts& contexts,
                           const schema::TextMap& assertion_variables) override {
        // A request that cannot get the memory it needs is an errored case.
        auto ran = engine::or_out_of_memory(
            [&] { return fmt::format("request '{}'", planned.request.name); },
            [&] { return checked_request(planned, environment, contexts, assertion_variables); });
        print_gateway_warnings();
        if (ran) return std::move(*ran);
        RequestRun result;
        result.outcome.error = ran.error().display();
        return result;
    }

    std::vector<std::string> credential_values_to_redact() const override {
        return engine_->credential_values_to_redact();
    }

  private:
    // Sends the request, re-sending it once when a cached credential was
    // dropped, runs its post-request hook and evaluates its `tests`.
    [[nodiscard]] std::expected<RequestRun, engine::EngineError> checked_request(
        const workspace::plan::PlannedRequest& planned, const schema::Environment& environment,
        const workspace::plan::EngineContexts& contexts,
        const schema::TextMap& assertion_variables) {
        const auto refs = contexts.refs();
        const auto layers = planned.layers.refs();
        // At most one re-send, and only when a cached credential was dropped.
        auto sent = engine_->send_reauthenticating(planned.request, environment, refs,
                                                   contexts.route_matchers, layers);
        if (!sent) return std::unexpected(std::move(sent.error()));
        auto hooked = engine_->run_post_script(planned.request, environment, refs, layers,
                                               std::move(sent->response));
        if (!hooked) return std::unexpected(std::move(hooked.error()));
        engine::EngineResponse& response = *hooked;
        RequestRun result;
        if (planned.request.tests) {
            const auto cookies = engine_->cookies();
            const check::AssertionContext context{assertion_variables, cookies, {}, &response};
            for (auto& assertion : check::evaluate_assertions_with(*planned.request.tests, context))
                result.assertions.push_back(summary_of(std::move(assertion)));
        }
        // The body moves to the report once the tests are done with it: a
        // copy would hold a large reply twice, beside its parsed document.
        // A duration in milliseconds is far inside 64 bits.
        result.outcome.response = RequestOutcome::Response{
            response.status, static_cast<std::uint64_t>(response.duration_ms),
            std::move(response.body)};
        return result;
    }

    EngineRun(const cli::Cli& cli, engine::protocol::Handlers handlers)
        : routes_(engine::route::make_gateway_router(handlers.grpc())),
          engine_(build_engine(cli, std::move(handlers), routes_)) {}

    // A gateway problem is shown once per command, as it first turns up.
    void print_gateway_warnings() {
        for (const auto& warning : routes_->take_warnings())
            output::print_warning(warning);
    }

    std::shared_ptr<engine::route::GatewayRouter> routes_;
    std::unique_ptr<engine::Engine> engine_;
};

}  // namespace

std::expected<std::unique_ptr<RunEngine>, CliError> RunEngine::create(const cli::Cli& cli) {
    return std::make_unique<EngineRun>(cli);
}

}  // namespace quorvel::runner::run
