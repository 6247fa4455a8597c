#include "quorvel/runner/secret_refs.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "quorvel/workspace/authrules/request_auth.hpp"

namespace quorvel::runner::run {
namespace {

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

void add_request_refs(const workspace::Workspace& workspace, const schema::Request& request,
                      const schema::ApiProvider* api_provider,
                      const schema::RequestDefaults* defaults, std::set<std::string>& names) {
    const schema::ProviderAuth* provider_auth =
        api_provider != nullptr && api_provider->auth ? &*api_provider->auth : nullptr;
    const schema::AuthRef* defaults_auth =
        defaults != nullptr && defaults->auth ? &*defaults->auth : nullptr;
    const auto choice =
        workspace::authrules::resolve_request_auth(request, provider_auth, defaults_auth);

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
    if (chosen != provider->senders.end() && chosen->secret_ref) names.insert(*chosen->secret_ref);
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
    std::set<const workspace::plan::PlannedRequest*> seen;  // nodes share plans
    for (const auto& [node_id, plan] : planned) {
        if (!seen.insert(plan.get()).second) continue;
        add_request_refs(workspace, plan->request, api_provider, defaults, names);
    }
    return {names.begin(), names.end()};
}

}  // namespace quorvel::runner::run
