// One chain run: regions, phases, outcome.

#include "quorvel/engine/chain/chain_run.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "chain/run_context.hpp"
#include "quorvel/engine/base/unix_clock.hpp"

namespace quorvel::engine::chain {
namespace {

// Used only when the chain sets no teardown timeout; an explicit 0 goes through bound() and means
// no limit.
constexpr std::uint64_t kDefaultTeardownMs = 30000;

}  // namespace

std::string_view outcome_name(ChainOutcome outcome) {
    switch (outcome) {
        case ChainOutcome::passed:
            return "passed";
        case ChainOutcome::failed:
            return "failed";
        case ChainOutcome::timed_out:
            return "timedOut";
    }
    // Reached only by an out-of-range value, which must not read as a pass.
    return "failed";
}

// The time starts at the call, so call it as the phase begins. Both a missing budget and 0 mean no
// deadline.
Deadline bound(std::optional<std::uint64_t> ms) {
    if (!ms || *ms == 0) return std::nullopt;
    // Budgets beyond any real run are no budget rather than an overflow.
    constexpr std::uint64_t kCenturyMs = 100ULL * 365 * 24 * 3600 * 1000;
    if (*ms > kCenturyMs) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(*ms);
}

// Whether the failure belongs to teardown is read from the current phase, so in_teardown must be
// set before the region runs.
void RunCtx::record_failure(std::string_view node_id, schema::ChainNodeKind kind,
                            std::string message, bool continued) {
    failures.push_back(
        NodeFailure{std::string(node_id), std::move(message), kind, in_teardown, continued});
}

// Reports one failed node in three places with the same text: the event to the observer, the
// record and the failure list. The message is copied for the first two and moved only in the last
// step.
void RunCtx::fail_node(std::string_view node_id, schema::ChainNodeKind kind,
                       std::optional<std::uint64_t> iteration, std::uint64_t duration_ms,
                       const EngineError& error, std::vector<std::string> logs, bool flaky) {
    std::string message = error.display();
    emit(NodeFinished{iteration,
                      std::string(node_id),
                      kind,
                      message,
                      duration_ms,
                      {},
                      std::nullopt,
                      false,
                      flaky});
    NodeRecord record;
    record.node_id = node_id;
    record.kind = kind;
    record.iteration = iteration;
    record.error = message;
    record.logs = std::move(logs);
    record.duration_ms = duration_ms;
    record.flaky = flaky;
    record.in_teardown = in_teardown;
    records.push_back(std::move(record));
    record_failure(node_id, kind, std::move(message), false);
}

// Runs the main region and then teardown, and reports both as one run. An error from the main
// region does not return at once: teardown still runs, and the error is handed back at the end.
std::expected<ChainRun, ChainRunError> run_chain(ChainHost& host, const schema::Chain& chain,
                                                 const RequestMap& requests,
                                                 const schema::Environment& environment,
                                                 ChainRunOptions options) {
    const schema::ChainSettings settings = chain.settings.value_or(schema::ChainSettings{});
    const ChainIndex index(chain);

    RunCtx ctx;
    // The order matters: the teardown set and the response plan both need the loop bodies.
    ctx.bodies = compute_bodies(index);
    for (const auto& [loop, body] : ctx.bodies)
        ctx.body_nodes.insert(body.begin(), body.end());
    const NodeIdSet teardown = teardown_region(index, ctx.body_nodes);
    ctx.responses.plan(index, ctx.bodies);
    // A chain without loops records each node at most once.
    ctx.records.reserve(chain.nodes.size());
    ctx.scope = environment;
    ctx.target = std::move(options.target);
    ctx.deadline = bound(settings.timeout_ms);
    ctx.observer = std::move(options.observer);
    ctx.pause_ms = options.pause_ms;
    ctx.continue_on_error = settings.on_error == schema::NodeErrorPolicy::continue_;

    std::vector<std::string_view> main_ids;
    main_ids.reserve(chain.nodes.size());
    for (const auto& node : chain.nodes) {
        // Body and teardown nodes are kept out of the main region; the bodies reach exec_region
        // through ctx.
        if (!ctx.body_nodes.contains(node.id) && !teardown.contains(node.id))
            main_ids.push_back(node.id);
    }
    // Sorted first, each id goes in at the set's end without a search.
    std::sort(main_ids.begin(), main_ids.end());
    const NodeIdSet main_set(main_ids.begin(), main_ids.end());

    const auto start = Clock::now();
    ChainRun run;
    // The system time only marks the start, 0 if it cannot be read; the duration is measured with
    // Clock.
    run.started_at_ms = unix_millis_now().value_or(0);
    ctx.emit(ChainStarted{chain.nodes.size()});

    const RegionInputs inputs{host, index, requests, environment.name};
    auto main_result = exec_region(inputs, main_set, std::nullopt, ctx);

    if (!teardown.empty()) {
        // Clears what the main region left behind, so its step count or a stop does not carry over
        // into teardown.
        ctx.steps = 0;
        ctx.stopped = false;
        ctx.in_teardown = true;
        // A target in the main region is not in this set, so it is dropped; one inside teardown is
        // kept.
        if (ctx.target && !teardown.contains(*ctx.target)) ctx.target.reset();
        // Teardown gets its own budget: after a main region that used up 5000 ms, it still has
        // 30000 ms by default.
        ctx.deadline = bound(settings.teardown_timeout_ms.value_or(kDefaultTeardownMs));
        // Its failures are already recorded; its error is not the run's.
        (void)exec_region(inputs, teardown, std::nullopt, ctx);
    }
    ctx.emit(ChainFinished{});

    if (!main_result) {
        run.outcome = main_result.error().kind() == EngineError::Kind::Timeout
                          ? ChainOutcome::timed_out
                          : ChainOutcome::failed;
    } else {
        // Any recorded failure fails the run, including one from teardown or one marked continued,
        // even though the main region returned no error.
        run.outcome = ctx.failures.empty() ? ChainOutcome::passed : ChainOutcome::failed;
    }
    // Includes the time spent in teardown.
    run.duration_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    run.records = std::move(ctx.records);
    run.failures = std::move(ctx.failures);
    run.variables = std::move(ctx.variables);
    ctx.observer = nullptr;  // released with the run
    // The error carries the run with it, so the caller still gets the records and failures
    // gathered before the stop.
    if (!main_result)
        return std::unexpected(ChainRunError{std::move(run), std::move(main_result.error())});
    return run;
}

}  // namespace quorvel::engine::chain
