#pragma once
// The state one chain run shares between its regions, and the executor of
// one region. Internal to the chain executor.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chain/chain_graph.hpp"
#include "chain/held_responses.hpp"
#include "chain/node_executor.hpp"
#include "quorvel/engine/chain/chain_host.hpp"
#include "quorvel/engine/chain/chain_run.hpp"

namespace quorvel::engine::chain {

// Nodes taken from the queues in one phase before it is called runaway.
inline constexpr std::uint32_t kStepBudget = 10000;
inline constexpr std::uint64_t kMaxPauseMs = 10000;
inline constexpr std::int64_t kMaxIterations = 1000;
// Loop bodies run nested on the stack; deeper nesting than this is refused
// before it can exhaust the stack.
inline constexpr std::uint32_t kMaxLoopNesting = 64;

struct RunCtx {
    std::vector<NodeRecord> records;
    std::vector<NodeFailure> failures;
    std::optional<std::string> target;
    Deadline deadline;
    // The chain variables under the environment's name, held together so a
    // request node sends them without a copy.
    schema::Environment scope;
    engine::VariableMap& variables = scope.variables;
    LoopBodies bodies;
    NodeIdSet body_nodes;
    ChainObserver observer;
    HeldResponses responses;
    std::uint64_t pause_ms = 0;
    std::uint32_t steps = 0;
    std::uint32_t loop_depth = 0;  // loop bodies running around the current node
    bool stopped = false;
    bool in_teardown = false;
    bool continue_on_error = false;

    // Whether anyone watches: events that copy texts or variables are built
    // only then.
    bool observed() const { return static_cast<bool>(observer); }
    RunCtx() = default;
    RunCtx(const RunCtx&) = delete;
    RunCtx& operator=(const RunCtx&) = delete;

    void emit(ChainEvent event) const {
        if (observer) observer(std::move(event));
    }
    void record_failure(std::string_view node_id, schema::ChainNodeKind kind, std::string message,
                        bool continued);
    // A failure that stops the region: its NodeFinished, record and failure.
    void fail_node(std::string_view node_id, schema::ChainNodeKind kind,
                   std::optional<std::uint64_t> iteration, std::uint64_t duration_ms,
                   const EngineError& error, std::vector<std::string> logs, bool flaky);
};

// What every region of one run reads.
struct RegionInputs {
    ChainHost& host;
    const ChainIndex& index;
    const RequestMap& requests;
    const std::string& environment_name;
};

// Runs one region (the main set, the teardown set or one loop iteration's
// body); ends normally, or with the error that stopped it.
[[nodiscard]] std::expected<void, EngineError> exec_region(const RegionInputs& inputs,
                                                           const NodeIdSet& region,
                                                           std::optional<std::uint64_t> iteration,
                                                           RunCtx& ctx);

// Writes the node's input mappings into the chain variables.
[[nodiscard]] std::expected<void, EngineError> apply_inputs(const schema::ChainNode& node,
                                                            engine::VariableMap& variables,
                                                            bool strict);

// Exports the node's variables through its output ports; answers what was
// exported.
[[nodiscard]] std::expected<engine::VariableMap, EngineError> apply_outputs(
    const schema::ChainNode& node, engine::VariableMap& variables,
    const engine::VariableMap& node_vars, bool strict);

}  // namespace quorvel::engine::chain
