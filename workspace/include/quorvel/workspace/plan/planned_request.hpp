#pragma once
// Planning turns a saved request into the request the engine sends: the auth
// choice settled, the collection defaults (and an API provider's route
// matcher) laid under the request's own headers, query and route matcher, and
// the settings layers gathered. Variables are merged by the caller. Planning
// never fails and never touches the network.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvel/engine/base/effective_settings.hpp"
#include "quorvel/engine/check/declared_responses.hpp"
#include "quorvel/engine/spec/spec_document.hpp"
#include "quorvel/schema/records/records.hpp"
#include "quorvel/workspace/authrules/request_auth.hpp"

namespace quorvel::workspace::plan {

// What planning needs besides the request; every field may be empty.
struct PlanContext {
    std::optional<schema::ApiProvider> api_provider;
    std::optional<schema::RequestDefaults> collection_defaults;
    std::optional<std::string> collection_name;  // labels the defaults' settings layer
    schema::Environment base_environment;        // the run's `--env`
    schema::TextMap run_variables;               // merged by the caller, not here
    schema::TextMap overrides;                   // `--var`, merged by the caller
    schema::TextMap base_headers;                // laid under the defaults' headers
    std::optional<std::string> sender;           // `--sender`
    // The endpoints of a resolved API description, for the declared
    // responses of a `schema` assertion; the command line passes none.
    std::vector<engine::spec::EndpointDoc> endpoints;
    friend bool operator==(const PlanContext&, const PlanContext&) = default;
};

// The settings layers below a request's own settings.
struct SettingsLayers {
    std::optional<schema::SendSettings> collection;
    std::optional<schema::SendSettings> provider;
    std::optional<std::string> collection_label;
    std::optional<std::string> provider_label;
    std::optional<schema::RequestScripts> scripts;

    static SettingsLayers from_context(const PlanContext& context);
    // The engine's borrowed view; valid while this value lives unchanged.
    engine::SettingsLayerRefs refs() const;
    friend bool operator==(const SettingsLayers&, const SettingsLayers&) = default;
};

struct PlannedRequest {
    schema::Request request;  // headers and query merged, auth set to the choice
    SettingsLayers layers;
    authrules::RequestAuth auth;
    friend bool operator==(const PlannedRequest&, const PlannedRequest&) = default;
};

// Headers merge base, defaults, then the request; a later header replaces an
// earlier one of the same name in any letter case (HTTP names are
// case-insensitive), so a request never carries both `authorization` and
// `Authorization`. Query keys compare exactly.
PlannedRequest plan_request(const schema::Request& request, const PlanContext& context);

// The declared responses of the endpoint the request matches (same method,
// same path segments, a placeholder segment matching any), converted for the
// assertion evaluator; empty unless the request's tests hold a `schema`
// assertion and an endpoint matches.
std::vector<engine::check::DeclaredResponse> declared_responses_for(
    const PlannedRequest& planned, std::span<const engine::spec::EndpointDoc> endpoints);

}  // namespace quorvel::workspace::plan
