#pragma once
// The facts of a chain run that the report reads, so that the report model
// stays free of the executor's types.

#include "quorvel/engine/chain/chain_run.hpp"
#include "quorvel/engine/report/chain_suite.hpp"

namespace quorvel::engine::report {

// One NodeSummary per record, in record order; kinds by their file names.
ChainRunSummary summarize(const chain::ChainRun& run);
// The same summary of a run that is no longer needed: its texts are moved
// and each record's response is let go as it is read, so the run's memory
// is given back while the summary grows. The variables are left alone.
ChainRunSummary summarize(chain::ChainRun&& run);

}  // namespace quorvel::engine::report
