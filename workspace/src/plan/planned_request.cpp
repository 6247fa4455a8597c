/*
 * Merges a request with its context into one that is ready to run. Headers and query parameters
 * are layered from the weakest source to the strongest, with the request itself last. Settings are
 * not merged here: they are kept as separate layers, which refs() exposes so that they can be
 * resolved later together with the global options.
 */
#include "quorvel/workspace/plan/planned_request.hpp"

#include "quorvel/engine/base/header_lookup.hpp"

namespace quorvel::workspace::plan {
namespace {

// Removes each entry whose name differs at most in ASCII case, then adds the new one, so "accept"
// followed by "Accept" leaves only "Accept". Without the removal, emplace would keep the old value
// of an identical name.
void insert_header(schema::TextMap& headers, const std::string& name, const std::string& value) {
    std::erase_if(headers, [&](const auto& entry) {
        return engine::equals_ignoring_ascii_case(entry.first, name);
    });
    headers.emplace(name, value);
}

}  // namespace

SettingsLayers SettingsLayers::from_context(const PlanContext& context) {
    SettingsLayers layers;
    if (const auto& defaults = context.collection_defaults) {
        layers.collection = defaults->settings;
        if (defaults->scripts) layers.scripts = defaults->scripts;
    }
    layers.collection_label = context.collection_name;
    if (const auto& provider = context.api_provider) {
        layers.provider = provider->settings;
        layers.provider_label = provider->name;
    }
    return layers;
}

// The pointers lead into this object, so it must outlive them. An absent layer leaves its pointer
// at the default.
engine::SettingsLayerRefs SettingsLayers::refs() const {
    engine::SettingsLayerRefs out;
    if (collection_label) out.collection_label = &*collection_label;
    if (provider_label) out.provider_label = &*provider_label;
    if (collection) out.collection = &*collection;
    if (provider) out.provider = &*provider;
    if (scripts) out.collection_scripts = &*scripts;
    return out;
}

PlannedRequest plan_request(const schema::Request& request, const PlanContext& context) {
    PlannedRequest planned{request, SettingsLayers::from_context(context), {}};
    const schema::ProviderAuth* provider_auth =
        context.api_provider && context.api_provider->auth ? &*context.api_provider->auth : nullptr;
    const schema::AuthRef* defaults_auth =
        context.collection_defaults && context.collection_defaults->auth
            ? &*context.collection_defaults->auth
            : nullptr;
    planned.auth = authrules::resolve_request_auth(request, provider_auth, defaults_auth);
    // The context's sender only fills a gap: it needs a resolved auth provider and gives way to a
    // sender already chosen.
    if (context.sender && planned.auth.provider && !planned.auth.sender) {
        planned.auth.sender = context.sender;
    }
    // Written back so the request agrees with the resolved auth. It has to follow the sender step,
    // or the request would lack the filled-in sender.
    planned.request.auth = planned.auth.to_ref();

    // Base headers are the weakest layer, then come the collection defaults, then the request:
    // "Accept: a", "accept: b" and "ACCEPT: c" end as "ACCEPT: c" alone.
    schema::TextMap headers = context.base_headers;
    schema::TextMap query;
    if (const auto& defaults = context.collection_defaults) {
        for (const auto& [name, value] : defaults->headers)
            insert_header(headers, name, value);
        query = defaults->query;
    }
    for (const auto& [name, value] : request.headers)
        insert_header(headers, name, value);
    // Query names rely on the map's own key comparison, without the extra case folding that
    // headers get.
    for (const auto& [name, value] : request.query)
        query.insert_or_assign(name, value);
    planned.request.headers = std::move(headers);
    planned.request.query = std::move(query);

    // The provider's route matcher is a fallback; one set on the request stays.
    if (!planned.request.route_matcher && context.api_provider &&
        context.api_provider->route_matcher) {
        planned.request.route_matcher = context.api_provider->route_matcher;
    }
    return planned;
}

}  // namespace quorvel::workspace::plan
