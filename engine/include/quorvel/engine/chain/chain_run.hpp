#pragma once
// Running one chain: the main region under the chain's time budget, then
// the teardown region under its own deadline whatever the main region did,
// node by node in dependency order (ties in byte order of the ids), with
// ports, conditions, routers, loops, retries and a step budget of 10000
// nodes per phase. The result records every processed node and every
// failure; observers see the run as a stream of events.
//
// Nodes that a region could never start because they sit on (or behind) a
// cycle are recorded as failed, so such a chain never reports "passed".

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/base/engine_response.hpp"
#include "quorvel/engine/chain/chain_host.hpp"
#include "quorvel/engine/check/assertions.hpp"
#include "quorvel/schema/records/chain.hpp"
#include "quorvel/schema/records/collection.hpp"

namespace quorvel::engine::chain {

// Responses are shared by pointer: the run's response table, assert nodes
// and records hold them without copies of their own.
using SharedResponse = std::shared_ptr<const EngineResponse>;

enum class ChainOutcome : std::uint8_t { passed, failed, timed_out };

// "passed", "failed", "timedOut".
std::string_view outcome_name(ChainOutcome outcome);

struct NodeRecord {
    std::string node_id;
    schema::ChainNodeKind kind = schema::ChainNodeKind::request;
    std::optional<std::uint64_t> iteration;  // 0-based, inside loop bodies only
    // Request nodes that succeeded, without the request as sent. Once no
    // node that can still run reads it, only what the reports read stays:
    // status, body and re-authentication note.
    SharedResponse response;
    std::optional<std::string> error;
    engine::VariableMap outputs;  // what the node exported into the chain variables
    std::vector<std::string> logs;
    std::vector<check::AssertionResult> assertions;
    std::uint64_t duration_ms = 0;
    bool skipped = false;
    bool flaky = false;  // a request that succeeded only on a retry
    bool in_teardown = false;
};

struct NodeFailure {
    std::string node_id;
    std::string message;
    schema::ChainNodeKind kind = schema::ChainNodeKind::request;
    bool in_teardown = false;
    bool continued = false;  // the run went on past it
    friend bool operator==(const NodeFailure&, const NodeFailure&) = default;
};

struct ChainRun {
    std::vector<NodeRecord> records;  // in the order nodes finished, main then teardown
    std::vector<NodeFailure> failures;
    engine::VariableMap variables;  // after the teardown region
    ChainOutcome outcome = ChainOutcome::passed;
    std::uint64_t started_at_ms = 0;  // Unix milliseconds
    std::uint64_t duration_ms = 0;
};

// A run whose main region stopped on an error; `run` includes the teardown.
struct ChainRunError {
    ChainRun run;
    EngineError error;
    std::string display() const { return error.display(); }
};

struct ChainStarted {
    std::size_t node_count = 0;
};
struct NodeStarted {
    std::optional<std::uint64_t> iteration;
    std::string node_id;
    schema::ChainNodeKind kind = schema::ChainNodeKind::request;
};
struct NodeFinished {
    std::optional<std::uint64_t> iteration;
    std::string node_id;
    schema::ChainNodeKind kind = schema::ChainNodeKind::request;
    std::optional<std::string> error;
    std::uint64_t duration_ms = 0;
    engine::VariableMap outputs;
    std::optional<std::uint16_t> status;
    bool skipped = false;
    bool flaky = false;
};
struct EdgeTaken {
    std::string edge_id;
};
struct EdgeNotTaken {
    std::string edge_id;
};
struct ChainFinished {};

using ChainEvent =
    std::variant<ChainStarted, NodeStarted, NodeFinished, EdgeTaken, EdgeNotTaken, ChainFinished>;

// Called synchronously, in event order, on the run's thread.
using ChainObserver = std::function<void(ChainEvent)>;

// A read-only request that many nodes (and every data row) can send without
// a copy each: a long chain usually repeats a few saved requests.
class SharedRequest {
  public:
    SharedRequest() = default;
    SharedRequest(schema::Request request)  // NOLINT: a value converts implicitly
        : request_(std::make_shared<const schema::Request>(std::move(request))) {}
    SharedRequest(std::shared_ptr<const schema::Request> request)  // NOLINT
        : request_(std::move(request)) {}

    explicit operator bool() const { return request_ != nullptr; }
    const schema::Request& operator*() const { return *request_; }
    const schema::Request* operator->() const { return request_.get(); }
    const schema::Request* get() const { return request_.get(); }

  private:
    std::shared_ptr<const schema::Request> request_;
};

// Node id to the request that node sends, resolved by the caller.
using RequestMap = std::map<std::string, SharedRequest>;

struct ChainRunOptions {
    std::optional<std::string> target;  // the phase stops after this node
    ChainObserver observer;
    std::uint64_t pause_ms = 0;  // before every node, at most 10000
};

// Runs the chain. The environment's variables seed the chain variables and
// its name goes with every send. The teardown region's own error is never
// returned; it only adds its failure.
[[nodiscard]] std::expected<ChainRun, ChainRunError> run_chain(
    ChainHost& host, const schema::Chain& chain, const RequestMap& requests,
    const schema::Environment& environment, ChainRunOptions options = {});

// Now plus the milliseconds; none for none or 0.
Deadline bound(std::optional<std::uint64_t> ms);

}  // namespace quorvel::engine::chain
