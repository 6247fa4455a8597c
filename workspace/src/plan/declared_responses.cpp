/*
 * Gathers the responses that an API description declares for the endpoint a planned request
 * matches, for use by schema assertions. An empty result can mean no tests, no schema assertion,
 * no endpoints, no match or no declared responses, and the caller cannot tell which.
 */
#include <algorithm>

#include "endpoints/endpoint_match.hpp"
#include "quorvel/workspace/plan/planned_request.hpp"

namespace quorvel::workspace::plan {

std::vector<engine::check::DeclaredResponse> declared_responses_for(
    const PlannedRequest& planned, std::span<const engine::spec::EndpointDoc> endpoints) {
    const schema::Request& request = planned.request;
    if (!request.tests) return {};
    bool has_schema =
        std::any_of(request.tests->begin(), request.tests->end(),
                    [](const schema::Assertion& a) { return a.op == schema::AssertOp::schema; });
    // Leaves before the copying below, which duplicates the request of each endpoint.
    if (!has_schema || endpoints.empty()) return {};
    std::vector<schema::Request> forms;
    forms.reserve(endpoints.size());
    // Copied in the same order, so the index of the matching form is also the index of its
    // endpoint.
    for (const engine::spec::EndpointDoc& e : endpoints)
        forms.push_back(e.request);
    auto match = endpoints::match_endpoint(forms, request.method, request.url);
    if (!match) return {};
    std::vector<engine::check::DeclaredResponse> out;
    for (const engine::spec::ResponseDoc& r : endpoints[*match].responses) {
        out.push_back(engine::check::declared_response_from(r));
    }
    return out;
}

}  // namespace quorvel::workspace::plan
