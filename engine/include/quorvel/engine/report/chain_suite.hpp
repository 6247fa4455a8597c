#pragma once

// Turning one chain run into one report suite.
//
// The suite builder reads only the facts below. The chain executor fills a
// ChainRunSummary from its own run record (one NodeSummary per node record,
// in record order) and calls ReportSuite::from_chain; this keeps the report free of
// the executor's types and lets the conversion be tested on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/chain/chain_run.hpp"
#include "quorvel/engine/report/report.hpp"

namespace quorvel::engine::report {

// When a node's response body is appended to its captured output.
enum class BodyCapture { never, on_failure, always };

struct ReportOptions {
    std::vector<std::string> secrets;  // the secret values to hide
    std::size_t max_text_bytes = 8192;
    BodyCapture capture_body = BodyCapture::on_failure;
};

// How a chain run ended: the chain executor's own outcome.
using ChainOutcome = chain::ChainOutcome;

// The part of an assertion result the report shows; `message` is present
// exactly when the assertion failed.
struct AssertionSummary {
    std::string label;
    std::optional<std::string> actual;
    std::optional<std::string> expected;
    std::optional<std::string> message;
};

struct ResponseSummary {
    std::uint16_t status = 0;
    std::string body;
    std::optional<std::string> reauthenticated_by;  // provider name of a re-send
};

struct NodeSummary {
    std::string node_id;
    std::optional<std::uint64_t> iteration;
    bool teardown = false;  // ran in the teardown region
    bool skipped = false;   // its branch was not taken
    bool flaky = false;     // passed only on a retry
    std::string kind;       // "request", "input", … "delay"
    std::optional<ResponseSummary> response;
    std::vector<std::string> log_lines;
    std::vector<AssertionSummary> assertions;
    std::optional<std::string> error;
    std::uint64_t duration_ms = 0;
};

struct ChainRunSummary {
    std::vector<NodeSummary> records;
    std::size_t failure_count = 0;
    std::uint64_t duration_ms = 0;
    ChainOutcome outcome = ChainOutcome::passed;
};

inline constexpr std::string_view kSkippedBranchReason =
    "the branch leading to this node was not taken";

// One case per node record (one per assertion result for nodes that have
// them), every text redacted and captured output and error details cut to
// options.max_text_bytes. Never fails.
ReportSuite suite_from_chain(std::string_view name, const ChainRunSummary& run,
                             const ReportOptions& options);

}  // namespace quorvel::engine::report
