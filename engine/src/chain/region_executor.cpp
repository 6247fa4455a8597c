// One region of a chain: dependency order with byte order for ties, skip
// decisions, ports, failure policy, loops, and the budget checks before and
// while each node runs.

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <thread>
#include <unordered_map>

#include "chain/expressions.hpp"
#include "chain/node_config.hpp"
#include "chain/run_context.hpp"
#include "check/list_text.hpp"
#include "quorvel/engine/base/allocation_failure.hpp"
#include "quorvel/engine/chain/node_kinds.hpp"

namespace quorvel::engine::chain {
namespace {

using Kind = schema::ChainNodeKind;

// A negative difference answers 0, because the cast to unsigned would turn it into a huge
// duration. Fractions are dropped, so 1.9 ms counts as 1.
std::uint64_t elapsed_ms(Clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

bool deadline_reached(const RunCtx& ctx) {
    return ctx.deadline && Clock::now() >= *ctx.deadline;
}

EngineError timeout_before(std::string_view id) {
    return EngineError::timeout(
        fmt::format("the chain's time budget ran out before node '{}' started", id));
}

EngineError timeout_while(std::string_view id) {
    return EngineError::timeout(
        fmt::format("the chain's time budget ran out while node '{}' was running; the in-flight "
                    "request was cancelled",
                    id));
}

// The pause is not part of a node's duration: run_node and run_loop start their clocks after it.
// The cap holds one pause to 10000 ms.
void node_pause(const RunCtx& ctx) {
    if (ctx.pause_ms == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ctx.pause_ms, kMaxPauseMs)));
}

// A signed decimal with an optional sign and nothing else; none otherwise.
std::optional<std::int64_t> parse_count(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches a lone sign as well as empty text.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    // The digits are gathered unsigned because the negative range reaches one further:
    // 9223372036854775808 is accepted after '-' and refused without it.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > limit) return std::nullopt;
    }
    // 2^63 has no positive int64_t to negate, so that one magnitude is answered directly as
    // INT64_MIN.
    if (negative)
        return value == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(value);
    return static_cast<std::int64_t>(value);
}

// The label for error texts is passed as a function, so it is formatted only if the substitution
// asks for it.
[[nodiscard]] std::expected<std::string, EngineError> port_value(const schema::ChainNode& node,
                                                                 const schema::PortMapping& mapping,
                                                                 const engine::VariableMap& scope,
                                                                 bool strict) {
    return engine::substitute_checked(
        mapping.from, scope, strict,
        [&] { return fmt::format("node {} port {}", node.id, mapping.var); },
        engine::EngineError::Scope::earlier_step);
}

// Walks one region in dependency order. A node enters queue_ when its last incoming edge is
// resolved, and an edge is resolved whether it opens or stays closed, so skips travel down the
// graph just as runs do. An object serves one run() only, since set_up() adds to states_ and
// edges_ without clearing them, and it holds references, so the inputs, region and context must
// outlive it.
class RegionRun {
  public:
    RegionRun(const RegionInputs& inputs, const NodeIdSet& region,
              std::optional<std::uint64_t> iteration, RunCtx& ctx)
        : in_(inputs), region_(region), iteration_(iteration), ctx_(ctx) {}

    [[nodiscard]] std::expected<void, EngineError> run() {
        auto ran = run_queue();
        // A loop body runs again with the next iteration; the main and
        // teardown regions run each node once, and the nodes they left (they
        // stopped, or the nodes sat on a cycle) never.
        if (!iteration_) {
            // Nodes that run_queue() already reported get a second finished() call here, so that
            // call has to tolerate repeats.
            for (const auto& state : states_) {
                if (state.node) ctx_.responses.finished(*state.node);
            }
        }
        return ran;
    }

  private:
    // An error ends the region at once: nodes still waiting in the queue get neither an event nor
    // a record, and the cycle check is not reached.
    [[nodiscard]] std::expected<void, EngineError> run_queue() {
        set_up();
        while (!queue_.empty()) {
            // The reference holds for the whole step, because states_ grows only in set_up() and a
            // nested loop body has a RegionRun of its own.
            State& state = states_[queue_.front()];
            queue_.pop_front();
            // The flag lives in the shared context, so a target reached inside a loop body also
            // ends the later iterations and the outer region, each at the next node it takes.
            if (ctx_.stopped) return {};
            state.taken = true;
            const std::string_view id = state.id;
            const schema::ChainNode* node = state.node;
            // An id without a node has no kind of its own and is reported as a request if the
            // budget or deadline check fails on it.
            const Kind kind = node ? node->type : Kind::request;
            // Loop iterations and skipped nodes draw on the same counter. A loop of 1000
            // iterations over 10 body nodes takes 1 step for itself and 10000 for the body, so its
            // very last body node is step 10001 and fails.
            if (++ctx_.steps > kStepBudget) {
                const EngineError error = EngineError::extraction(
                    "chain exceeded the maximum step budget (possible runaway graph)");
                ctx_.fail_node(id, kind, iteration_, 0, error, {}, false);
                return std::unexpected(error);
            }
            if (deadline_reached(ctx_)) {
                const EngineError error = timeout_before(id);
                ctx_.fail_node(id, kind, iteration_, 0, error, {}, false);
                return std::unexpected(error);
            }
            // A skipped node, or an id without a node, keeps `none`: it opens nothing, yet its
            // edges must still be resolved below or its successors would look like cycle nodes.
            PortChoice choice = PortChoice::none();
            if (node && !state.active) {
                skip(*node);
            } else if (node) {
                // Sent before the pause, so an observer sees the node as started while the run
                // waits.
                if (ctx_.observed()) ctx_.emit(NodeStarted{iteration_, std::string(id), kind});
                node_pause(ctx_);
                auto ran = node->type == Kind::loop ? run_loop(*node) : run_node(*node);
                if (!ran) return std::unexpected(std::move(ran.error()));
                choice = std::move(*ran);
            }
            // Tested after the node's turn, so the target itself is still run or skipped, and its
            // edges are still resolved and reported.
            if (ctx_.target && *ctx_.target == id) ctx_.stopped = true;
            resolve_edges(state, choice);
            if (!iteration_ && node) ctx_.responses.finished(*node);
        }
        // After a stop, untaken nodes are merely unreached, and reporting them as cycle nodes
        // would be wrong.
        if (!ctx_.stopped) record_cycle_nodes();
        return {};
    }

    // One region edge: the chain's edge and the position of its target.
    struct RegionEdge {
        const schema::ChainEdge* edge;
        std::size_t target;
    };
    struct State {
        // A view of the id held in region_, which must stay unchanged while this run lasts.
        std::string_view id;
        const schema::ChainNode* node = nullptr;  // null for an id no node has
        std::size_t out_begin = 0;                // its edges in edges_, in chain order
        std::size_t out_end = 0;
        // Incoming region edges not yet resolved; the node is queued when this reaches 0.
        std::size_t in_degree = 0;
        // Set by the first incoming edge that opens, so one open edge is enough to run the node;
        // start nodes get it in set_up().
        bool active = false;
        // Set whether the node then runs or is skipped; what lacks it after the queue empties was
        // blocked by a cycle.
        bool taken = false;
    };

    // Positions are the region's byte order, so the first queue is too.
    void set_up() {
        states_.reserve(region_.size());
        std::unordered_map<std::string_view, std::size_t> position;
        position.reserve(region_.size());
        for (const auto& id : region_) {
            position.emplace(id, states_.size());
            states_.push_back(State{id, in_.index.node(id), 0, 0, 0, false, false});
        }
        const auto& edges = in_.index.chain().edges;
        for (auto& state : states_) {
            state.out_begin = edges_.size();
            for (const std::size_t e : in_.index.outgoing(state.id)) {
                const auto target = position.find(edges[e].target);
                if (target == position.end()) continue;  // leaves the region
                edges_.push_back(RegionEdge{&edges[e], target->second});
                // Parallel edges to one target count separately, which matches the one decrement
                // per edge in resolve_edges().
                ++states_[target->second].in_degree;
            }
            state.out_end = edges_.size();
        }
        // Edges coming from outside the region were never counted, so a node fed only from outside
        // starts the region. If each node has an incoming region edge, the queue stays empty and
        // the whole region is reported as a cycle.
        for (std::size_t i = 0; i < states_.size(); ++i) {
            if (states_[i].in_degree == 0) {
                states_[i].active = true;
                queue_.push_back(i);
            }
        }
    }

    // A skipped node gets a NodeFinished and a record but no NodeStarted, so observers cannot rely
    // on the two events coming in pairs.
    void skip(const schema::ChainNode& node) {
        ctx_.emit(NodeFinished{
            iteration_, node.id, node.type, std::nullopt, 0, {}, std::nullopt, true, false});
        NodeRecord record;
        record.node_id = node.id;
        record.kind = node.type;
        record.iteration = iteration_;
        record.skipped = true;
        record.in_teardown = ctx_.in_teardown;
        ctx_.records.push_back(std::move(record));
    }

    // Take a target with two incoming edges, one open and one closed: in_degree goes 2, 1, 0 and
    // active is true, so it runs. With both closed it is queued all the same but inactive, and its
    // own edges then close in turn.
    void resolve_edges(const State& state, const PortChoice& choice) {
        for (std::size_t i = state.out_begin; i < state.out_end; ++i) {
            const auto& [edge, target_position] = edges_[i];
            State& target = states_[target_position];
            // When a port was chosen, an edge without a source handle stays closed; it opens only
            // for `all`.
            const bool open = choice.kind == PortChoice::Kind::all ||
                              (choice.kind == PortChoice::Kind::port && edge->source_handle &&
                               choice.ports.contains(*edge->source_handle));
            if (open) target.active = true;
            if (ctx_.observed()) {
                if (open) {
                    ctx_.emit(EdgeTaken{edge->id});
                } else {
                    ctx_.emit(EdgeNotTaken{edge->id});
                }
            }
            if (--target.in_degree == 0) queue_.push_back(target_position);
        }
    }

    // Nodes whose incoming edges never all resolved sit on a cycle or behind
    // one; a region must not end as if they had passed.
    void record_cycle_nodes() {
        // With edges A to B, B to C and C to B, B starts at 2 and stops at 1 once A is done, so
        // neither B nor C is ever queued and both are reported here.
        for (const auto& state : states_) {
            if (state.taken || !state.node) continue;
            const schema::ChainNode* node = state.node;
            const std::string_view id = state.id;
            std::string message = fmt::format("node '{}' is on a cycle and never ran", id);
            ctx_.emit(NodeFinished{iteration_,
                                   std::string(id),
                                   node->type,
                                   message,
                                   0,
                                   {},
                                   std::nullopt,
                                   false,
                                   false});
            NodeRecord record;
            record.node_id = id;
            record.kind = node->type;
            record.iteration = iteration_;
            record.error = message;
            record.in_teardown = ctx_.in_teardown;
            ctx_.records.push_back(std::move(record));
            // Marked as continued because the region still ends without an error; the failure
            // entry is what keeps the run from looking passed. The message is moved last, after
            // the event and the record took copies.
            ctx_.record_failure(id, node->type, std::move(message), true);
        }
    }

    // Applies the inputs, does the node's work, then exports the outputs. An error at any of these
    // steps goes to policy(), and variables written before it stay written.
    [[nodiscard]] std::expected<PortChoice, EngineError> run_node(const schema::ChainNode& node) {
        const bool strict = in_.host.strict_variables();
        const auto start = Clock::now();
        // Kept apart from the outcome so that logs and the flaky mark gathered before an error
        // still reach policy().
        NodePlaces places;
        UpstreamResponse upstream;
        check::ParsedBody* parsed_body = nullptr;
        // Only assert nodes look upstream; other kinds are handed an empty UpstreamResponse.
        if (node.type == Kind::assert_) {
            upstream = upstream_response(in_.index, node.id, ctx_.responses.table());
            if (upstream.response) parsed_body = &ctx_.responses.parsed(upstream.response);
        }
        if (auto inputs = apply_inputs(node, ctx_.variables, strict); !inputs) {
            return policy(node, start, places, std::move(inputs.error()));
        }
        const auto request = in_.requests.find(node.id);
        // The call borrows locals and context members, so it is good for this one execution only.
        // ctx_.variables refers into ctx_.scope, so a value written through one is seen through
        // the other.
        const NodeCall call{node,
                            ctx_.variables,
                            in_.environment_name,
                            request == in_.requests.end() ? nullptr : request->second.get(),
                            iteration_.value_or(0),
                            &upstream,
                            ctx_.deadline,
                            &ctx_.scope,
                            parsed_body};
        // A node whose work cannot get the memory it needs fails as a node.
        auto outcome = or_out_of_memory([&] { return fmt::format("node '{}'", node.id); },
                                        [&] { return exec_node(in_.host, call, places); });
        // Work that waits (a send, a script, a delay) and is still going at
        // the deadline is abandoned, whatever it answered; work that never
        // waits completes first. A node that ended before the deadline keeps
        // its own outcome, however close to the deadline it failed (the
        // hosts' timers, set to the time left, end no earlier than it).
        if (node_kind_traits(node.type).waits && ctx_.deadline && Clock::now() >= *ctx_.deadline) {
            return policy(node, start, places, timeout_while(node.id));
        }
        if (!outcome) return policy(node, start, places, std::move(outcome.error()));
        // Held before the outputs are applied, so the response is kept even when an output mapping
        // then fails.
        if (outcome->response) ctx_.responses.hold(node, outcome->response);
        auto exported = apply_outputs(node, ctx_.variables, outcome->vars, strict);
        if (!exported) return policy(node, start, places, std::move(exported.error()));
        // A failed assertion is not a node error: the outputs are already exported, the chosen
        // ports still open, and policy() is not involved.
        if (places.failure_message) {
            ctx_.record_failure(node.id, node.type, *places.failure_message, true);
        }
        const auto duration = elapsed_ms(start);
        std::optional<std::uint16_t> status;
        if (outcome->response) status = outcome->response->status;
        // The event must be built first, because the record below moves out of `places` and
        // `exported`.
        if (ctx_.observed()) {
            ctx_.emit(NodeFinished{iteration_, node.id, node.type, places.failure_message, duration,
                                   *exported, status, false, places.flaky});
        }
        NodeRecord record = ran_record(node, places, duration);
        record.response = std::move(outcome->response);
        record.error = std::move(places.failure_message);
        record.outputs = std::move(*exported);
        ctx_.records.push_back(std::move(record));
        return std::move(outcome->ports);
    }

    // The record of a node that ran, with what it gathered on its way; the
    // caller adds its response, error and outputs.
    NodeRecord ran_record(const schema::ChainNode& node, NodePlaces& places,
                          std::uint64_t duration) const {
        NodeRecord record;
        record.node_id = node.id;
        record.kind = node.type;
        record.iteration = iteration_;
        // Empties these members of `places`; failure_message stays behind for the caller to move.
        record.logs = std::move(places.logs);
        record.assertions = std::move(places.assertions);
        record.duration_ms = duration;
        record.flaky = places.flaky;
        record.in_teardown = ctx_.in_teardown;
        return record;
    }

    // After a node error: go on through the "error" port, or stop the region.
    [[nodiscard]] std::expected<PortChoice, EngineError> policy(const schema::ChainNode& node,
                                                                Clock::time_point start,
                                                                NodePlaces& places,
                                                                EngineError error) {
        const bool timeout = error.kind() == EngineError::Kind::Timeout;
        // A timeout stops the region whatever the settings say. Otherwise an error edge or the
        // node's own continue_ is enough, and the chain-wide setting counts only for a node
        // without on_error. A node with another policy and no error edge therefore stops even in a
        // chain that continues.
        const bool goes_on = !timeout && (in_.index.has_error_edge(node.id) ||
                                          node.on_error == schema::NodeErrorPolicy::continue_ ||
                                          (!node.on_error && ctx_.continue_on_error));
        const auto duration = elapsed_ms(start);
        if (!goes_on) {
            ctx_.fail_node(node.id, node.type, iteration_, duration, error, std::move(places.logs),
                           places.flaky);
            return std::unexpected(std::move(error));
        }
        std::string message = error.display();
        ctx_.record_failure(node.id, node.type, message, true);
        // Nodes behind the error port can read the message as `error`; the next failure that goes
        // on overwrites it.
        ctx_.variables["error"] = message;
        engine::VariableMap exported{{"error", message}};
        ctx_.emit(NodeFinished{iteration_, node.id, node.type, message, duration, exported,
                               std::nullopt, false, places.flaky});
        NodeRecord record = ran_record(node, places, duration);
        record.error = std::move(message);
        record.outputs = std::move(exported);
        ctx_.records.push_back(std::move(record));
        // Ordinary edges stay closed after a failure. A node that goes on without an error edge
        // opens nothing, so nodes reachable only through it are skipped while other branches
        // continue.
        return PortChoice::port("error");
    }

    // Runs the body one iteration after another on the same chain variables, so each iteration
    // sees what the previous one wrote. An empty body goes straight to the `done` port.
    [[nodiscard]] std::expected<PortChoice, EngineError> run_loop(const schema::ChainNode& node) {
        const auto start = Clock::now();
        const auto body_entry = ctx_.bodies.find(node.id);
        // The nested regions keep references and views into this set, so it has to live until the
        // last iteration returns.
        const NodeIdSet body = body_entry == ctx_.bodies.end() ? NodeIdSet{} : body_entry->second;
        // loop_depth counts the bodies already around this node: at 63 the 64th nested body may
        // still start, at 64 the next is refused. Empty bodies add no nesting and are not checked.
        if (!body.empty() && ctx_.loop_depth >= kMaxLoopNesting) {
            const EngineError error = EngineError::extraction(fmt::format(
                "loop node '{}' nests loops deeper than {} levels", node.id, kMaxLoopNesting));
            ctx_.fail_node(node.id, node.type, iteration_, elapsed_ms(start), error, {}, false);
            return std::unexpected(error);
        }
        if (!body.empty()) {
            const std::string index_var(variable_name(node, node_variables::loop_index));
            std::optional<std::string> item_var;
            if (auto name = configured_name(node, node_variables::loop_item)) item_var = *name;
            std::vector<std::string> items;
            // Also the answer for a loop with neither a list nor a count, and for a count that is
            // not a whole number, such as "abc".
            std::int64_t count = 1;
            if (config_or(node, "mode", "") == "list") {
                // Without listVar there is no list, whatever variable has
                // the empty name.
                std::string_view list_text;
                if (const auto list_name = config_of(node, "listVar")) {
                    const auto list_var = ctx_.variables.find(std::string(*list_name));
                    if (list_var != ctx_.variables.end()) list_text = list_var->second;
                }
                // `items` owns its texts, so a body that rewrites the list variable changes
                // neither the number of iterations nor their items.
                items = check::parse_list(list_text);
                count = static_cast<std::int64_t>(items.size());
            } else if (auto it = node.config.find("count"); it != node.config.end()) {
                count = parse_count(it->second).value_or(1);
            }
            // A count of "-3" runs no iteration and "5000" runs 1000; a list is cut at the same
            // limit.
            const std::int64_t iterations = std::clamp<std::int64_t>(count, 0, kMaxIterations);
            for (std::int64_t i = 0; i < iterations; ++i) {
                const auto index = static_cast<std::size_t>(i);
                // Written afresh for each iteration, so a body that changes the index variable
                // does not disturb the loop. Neither variable is removed afterwards.
                ctx_.variables[index_var] = std::to_string(i);
                // In count mode `items` is empty, so the item variable keeps whatever value it
                // had.
                if (item_var && index < items.size()) ctx_.variables[*item_var] = items[index];
                ++ctx_.loop_depth;
                auto ran = exec_region(in_, body, static_cast<std::uint64_t>(i), ctx_);
                // Lowered before the result is checked, so the depth is right after a failed body
                // too.
                --ctx_.loop_depth;
                // The failing body node has already been recorded through fail_node(), so the loop
                // node adds no failure or event of its own.
                if (!ran) return std::unexpected(std::move(ran.error()));
            }
        }
        // A completed loop is reported by this event only; no NodeRecord is added for it.
        ctx_.emit(NodeFinished{iteration_,
                               node.id,
                               node.type,
                               std::nullopt,
                               elapsed_ms(start),
                               {},
                               std::nullopt,
                               false,
                               false});
        return PortChoice::port("done");
    }

    const RegionInputs& in_;
    const NodeIdSet& region_;
    // Set for a loop body; none marks the main and teardown regions.
    std::optional<std::uint64_t> iteration_;
    RunCtx& ctx_;
    std::vector<State> states_;
    std::vector<RegionEdge> edges_;  // every state's edges, one run after another
    // Positions in states_ of nodes whose incoming edges are resolved.
    std::deque<std::size_t> queue_;
};

}  // namespace

// Each call builds new counters and flags, which is what lets a loop run the same body again.
std::expected<void, EngineError> exec_region(const RegionInputs& inputs, const NodeIdSet& region,
                                             std::optional<std::uint64_t> iteration, RunCtx& ctx) {
    return RegionRun(inputs, region, iteration, ctx).run();
}

std::expected<void, EngineError> apply_inputs(const schema::ChainNode& node,
                                              engine::VariableMap& variables, bool strict) {
    if (!node.ports->input_enabled) return {};
    for (const auto& mapping : node.ports->inputs) {
        // Each mapping sees what the ones before it wrote: after an input sets `a` to 1, a later
        // input reading {{a}} gets 1. If one fails, the earlier writes remain.
        auto value = port_value(node, mapping, variables, strict);
        if (!value) return std::unexpected(std::move(value.error()));
        variables[mapping.var] = std::move(*value);
    }
    return {};
}

std::expected<engine::VariableMap, EngineError> apply_outputs(const schema::ChainNode& node,
                                                              engine::VariableMap& variables,
                                                              const engine::VariableMap& node_vars,
                                                              bool strict) {
    if (!node.ports->output_enabled) return engine::VariableMap{};
    // Enabled ports with no mapping listed export everything the node set, under the same names.
    if (node.ports->outputs.empty()) {
        for (const auto& [name, value] : node_vars)
            variables[name] = value;
        return node_vars;
    }
    // Mappings read this copy, in which the node's values win over chain variables of the same
    // name. Results are not written back to it, so outputs `a` from {{b}} and `b` from {{a}} swap
    // the two values instead of copying one.
    engine::VariableMap scope = variables;
    for (const auto& [name, value] : node_vars)
        scope[name] = value;
    engine::VariableMap exported;
    for (const auto& mapping : node.ports->outputs) {
        auto value = port_value(node, mapping, scope, strict);
        if (!value) return std::unexpected(std::move(value.error()));
        // Written at once, so an error in a later mapping leaves this value in the chain although
        // nothing is answered as exported.
        variables[mapping.var] = *value;
        exported[mapping.var] = std::move(*value);
    }
    return exported;
}

}  // namespace quorvel::engine::chain
