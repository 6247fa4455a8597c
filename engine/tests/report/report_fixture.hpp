/*
 * Builds a fresh report by value on each call, so a test may change its copy without affecting
 * another. The JUnit document test spells out the rendered values and the suite list test borrows
 * the first suite, so a change here has to be carried into that expected text.
 */
#pragma once

// One report that exercises every element the renderers write: each case
// outcome, case and suite properties, captured output, texts that need
// escaping, an API description and both kinds of drift finding.

#include "quorvel/engine/report/report.hpp"

namespace quorvel::engine::report::testing {

// The suite's properties and those of the failed case are listed out of name order on purpose of
// the data: the JUnit text shows them sorted. The "refund" case sets no duration and renders as
// 0.000.
inline RunReport full_report() {
    ReportSuite chain{
        .name = "checkout <v2>",
        .duration_ms = 1234,
        .cases =
            {
                {.name = "login",
                 .classname = "checkout <v2>",
                 .duration_ms = 7,
                 .outcome = Passed{}},
                {.name = "cart · status",
                 .classname = "checkout <v2>",
                 .duration_ms = 0,
                 .outcome = Failed{"expected \"201\"\ngot 500",
                                   "status\nexpected: 201\nactual:   500 & <b>"},
                 .system_out = "log: it's \"quoted\"\tand\x01",
                 .properties = {{"quorvel.kind", "assert"}, {"quorvel.httpStatus", "500"}}},
                {.name = "pay",
                 .classname = "checkout <v2>.teardown",
                 .duration_ms = 61234,
                 .outcome = Errored{"connection refused", ""},
                 .properties = {{"quorvel.kind", "request"}}},
                {.name = "refund",
                 .classname = "checkout <v2>",
                 .outcome = Skipped{"the branch leading to this node was not taken"}},
            },
        .properties = {{"quorvel.status", "failed"}, {"quorvel.failures", "2"}}};
    // The start time carries 123 ms, which the rendered timestamp drops. The run's 62500 ms is
    // independent of the suite's 1234. A fetch time of 0 still counts as set and is written as the
    // epoch, unlike one that is left out.
    return RunReport{.name = "quorvel run chain checkout",
                     .started_at_unix_ms = 1700000000123,
                     .duration_ms = 62500,
                     .suites = {chain},
                     .specs = {{.id = "shop",
                                .location = "https://api.test/openapi.json",
                                .kind = "openapi",
                                .version = "1.2.0",
                                .fetched_at_unix_ms = 0}},
                     .drift = {{.spec = "Shop API",
                                .rule = "operationRemoved",
                                .breaking = true,
                                .operation = "DELETE /orders/{id}",
                                .message = "operation removed"},
                               {.spec = "Shop API",
                                .rule = "fieldAdded",
                                .breaking = false,
                                .operation = "GET /orders",
                                .field = "note",
                                .message = "optional field added"}}};
}

}  // namespace quorvel::engine::report::testing
