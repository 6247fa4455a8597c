#pragma once
// The one-suite report of `run request`: a request case (passed whenever a
// response came back, whatever its status; errored when the send or the
// post-request hook failed), then one case per evaluated assertion.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvel/engine/report/chain_suite.hpp"
#include "quorvel/engine/report/report.hpp"
#include "quorvel/workspace/authrules/request_auth.hpp"

namespace quorvel::runner::run {

// How the request's send ended.
struct RequestOutcome {
    struct Response {
        std::uint16_t status = 0;
        std::uint64_t duration_ms = 0;  // the response's own
        std::string body;
    };
    std::optional<Response> response;  // set exactly when no error
    std::optional<std::string> error;  // the send's or hook's error text
};

struct RequestReportInput {
    std::string collection_text;  // COLLECTION as typed
    std::string request_name;     // NAME as typed
    // The collection record's `name`; COLLECTION as typed when none was found.
    std::string collection_name;
    workspace::authrules::RequestAuth auth;  // the planned choice
    RequestOutcome outcome;
    std::vector<engine::report::AssertionSummary> assertions;  // in `tests` order
    std::uint64_t started_at_unix_ms = 0;
    std::uint64_t measured_ms = 0;
    std::vector<std::string> secrets;  // values to hide
};

// Messages are redacted; a failed assertion's detail (the response body) is
// redacted and cut to 8192 bytes. The report's duration is the measured one,
// counted once.
engine::report::RunReport request_report(const RequestReportInput& input);

}  // namespace quorvel::runner::run
