#pragma once
// Running one chain node once: the work of its kind, answering the
// variables it set, the response (request nodes only) and the output port
// it chose, or the error it failed with. The region executor owns ports,
// failure policy, records and loops; loop nodes never come here.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chain/chain_graph.hpp"
#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/chain/chain_host.hpp"
#include "quorvel/engine/check/assertions.hpp"
#include "quorvel/schema/records/chain.hpp"

namespace quorvel::engine::chain {

// The edges a node opens: every one, those leaving from the named ports, or
// none.
struct PortChoice {
    enum class Kind { all, port, none };
    Kind kind = Kind::all;
    std::set<std::string, std::less<>> ports;

    static PortChoice all() { return {}; }
    static PortChoice none() { return {Kind::none, {}}; }
    static PortChoice port(std::string name) { return {Kind::port, {std::move(name)}}; }
};

struct NodeOutcome {
    // The run's own: it trims the response once no node reads all of it.
    std::shared_ptr<EngineResponse> response;
    engine::VariableMap vars;
    PortChoice ports;
};

// What a node writes besides its outcome; the caller clears it before each
// run and keeps it whatever the result.
struct NodePlaces {
    std::optional<std::string>
        failure_message;  // failed assertions: the node passes, the run fails
    bool flaky = false;
    std::vector<std::string> logs;
    std::vector<check::AssertionResult> assertions;
};

// The longest retry wait and delay, in milliseconds.
inline constexpr std::uint64_t kMaxWaitMs = 60000;

struct NodeCall {
    const schema::ChainNode& node;
    engine::VariableMap& variables;  // the chain variables; only the set node writes them
    const std::string& environment_name;
    const schema::Request* request = nullptr;    // the request node's, or none
    std::uint64_t iteration = 0;                 // the loop index, 0 outside loops
    const UpstreamResponse* upstream = nullptr;  // assert nodes; null means none
    Deadline deadline;                           // waits and sends end by then
    // The environment's name with `variables`, when the caller keeps them as
    // one: a request node then sends it as it is instead of a copy.
    const schema::Environment* scope = nullptr;
    // Assert nodes: the upstream response's body as parsed so far, shared
    // with the other assert nodes that check it; none: parsed here.
    check::ParsedBody* parsed_body = nullptr;
};

[[nodiscard]] std::expected<NodeOutcome, EngineError> exec_node(ChainHost& host,
                                                                const NodeCall& call,
                                                                NodePlaces& places);

// Sleeps min(ms, kMaxWaitMs), ending early at the deadline; false when the
// deadline cut it short.
bool wait_ms(std::uint64_t ms, Deadline deadline);

}  // namespace quorvel::engine::chain
