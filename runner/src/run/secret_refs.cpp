/*
 * Works out which secret names a request or a chain will read, without reading a value. One helper
 * follows the resolved auth choice and another the effective settings; both add to a std::set
 * passed by reference, which gives the single and chain forms their sorting and removal of
 * duplicates. The chain forms run the same helpers over each distinct plan. A chain's auth and
 * settings names are joined last, as plain vectors.
 */
#include "run/secret_refs.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "quorvel/workspace/authrules/request_auth.hpp"
#include "quorvel/workspace/preflight/preflight.hpp"

namespace quorvel::runner::run {
namespace {

// An empty text counts as blank, because all_of over no characters is true. The lambda takes
// unsigned char since std::isspace is undefined for negative values, which a plain char holding a
// byte such as 0xC3 can have.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

void add_request_refs(const workspace::Workspace& workspace, const schema::Request& request,
                      const schema::ApiProvider* api_provider,
                      const schema::RequestDefaults* defaults, std::set<std::string>& names) {
    // Null stands both for no API provider and for one without auth. The pointer reaches into the
    // caller's object, so nothing is copied.
    const schema::ProviderAuth* provider_auth =
        api_provider != nullptr && api_provider->auth ? &*api_provider->auth : nullptr;
    const schema::AuthRef* defaults_auth =
        defaults != nullptr && defaults->auth ? &*defaults->auth : nullptr;
    const auto choice =
        workspace::authrules::resolve_request_auth(request, provider_auth, defaults_auth);

    // There is no early return between this check and the provider's, so a choice holding both
    // would add names from both.
    if (choice.inline_ && !is_blank(choice.inline_->value_ref))
        names.insert(choice.inline_->value_ref);
    if (!choice.provider) return;
    const schema::AuthProvider* provider = workspace.auth_provider(*choice.provider);
    if (provider == nullptr) return;
    names.insert(provider->secret_refs.begin(), provider->secret_refs.end());
    if (!choice.sender) {
        for (const auto& sender : provider->senders)
            if (sender.secret_ref) names.insert(*sender.secret_ref);
        return;
    }
    const auto chosen =
        std::find_if(provider->senders.begin(), provider->senders.end(),
                     [&](const auto& sender) { return sender.id == *choice.sender; });
    // A sender id that the provider does not list leaves only the provider's own secret_refs
    // added, and nothing is reported here.
    if (chosen != provider->senders.end() && chosen->secret_ref) names.insert(*chosen->secret_ref);
}

void add_settings_refs(const schema::Request& request, const engine::SettingsLayerRefs& layers,
                       const engine::SendOptions& global, std::set<std::string>& names) {
    const auto effective = engine::EffectiveSettings::resolve(request.settings, layers, global);
    for (auto& name : workspace::preflight::settings_secret_refs(effective))
        names.insert(std::move(name));
}

// Each planned request once: nodes may share one plan.
template <class Visit>
void for_each_plan(const workspace::chain::PlannedRequests& planned, Visit visit) {
    // Plans are told apart by address. Two with equal content at different addresses are both
    // visited, which cannot change a result gathered in a set. A plan must not be null, since it
    // is dereferenced.
    std::set<const workspace::plan::PlannedRequest*> seen;
    for (const auto& [node_id, plan] : planned) {
        if (seen.insert(plan.get()).second) visit(plan->request);
    }
}

}  // namespace

std::vector<std::string> request_secret_refs(const workspace::Workspace& workspace,
                                             const schema::Request& request,
                                             const schema::ApiProvider* api_provider,
                                             const schema::RequestDefaults* defaults) {
    std::set<std::string> names;
    add_request_refs(workspace, request, api_provider, defaults, names);
    return {names.begin(), names.end()};
}

std::vector<std::string> chain_secret_refs(const workspace::Workspace& workspace,
                                           const workspace::chain::PlannedRequests& planned,
                                           const schema::ApiProvider* api_provider,
                                           const schema::RequestDefaults* defaults) {
    std::set<std::string> names;
    for_each_plan(planned, [&](const schema::Request& request) {
        add_request_refs(workspace, request, api_provider, defaults, names);
    });
    return {names.begin(), names.end()};
}

std::vector<std::string> request_settings_secret_refs(const schema::Request& request,
                                                      const engine::SettingsLayerRefs& layers,
                                                      const engine::SendOptions& global) {
    std::set<std::string> names;
    add_settings_refs(request, layers, global, names);
    return {names.begin(), names.end()};
}

std::vector<std::string> chain_settings_secret_refs(
    const workspace::chain::PlannedRequests& planned, const engine::SettingsLayerRefs& layers,
    const engine::SendOptions& global) {
    std::set<std::string> names;
    for_each_plan(planned, [&](const schema::Request& request) {
        add_settings_refs(request, layers, global, names);
    });
    return {names.begin(), names.end()};
}

std::vector<std::string> chain_wanted_refs(const workspace::Workspace& workspace,
                                           const workspace::chain::PlannedRequests& planned,
                                           const schema::RequestDefaults* defaults,
                                           const engine::SettingsLayerRefs& layers,
                                           const engine::SendOptions& global) {
    // With a null API provider, only the request's own auth and the auth of the defaults enter the
    // choice.
    return merged_refs(chain_secret_refs(workspace, planned, nullptr, defaults),
                       chain_settings_secret_refs(planned, layers, global));
}

std::vector<std::string> merged_refs(std::vector<std::string> names,
                                     const std::vector<std::string>& more) {
    names.insert(names.end(), more.begin(), more.end());
    // std::unique drops only equal neighbours, so sorting has to come first: {b, a} with {a}
    // becomes b, a, a, then a, a, b, then a, b. Neither list need arrive sorted.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace quorvel::runner::run
