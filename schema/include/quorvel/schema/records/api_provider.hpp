/*
 * Plain value structs hold one API provider in memory, and a RecordTraits specialisation beside
 * each ties its members to the camelCase keys of the file. The structs have no behaviour beyond
 * memberwise equality; code that reads or writes them works from the name and the fields tuple.
 * Nesting runs from ApiProvider through an optional ProviderAuth to its list of ProviderAuthRule.
 * A new member needs both a declaration and an entry in the tuple, since equality follows the
 * first and the file keys the second.
 */
#pragma once
// An API provider: where an API description lives, how its endpoints are
// grouped, and the auth rules, route matcher and settings of its requests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/schema/records/record.hpp"
#include "quorvel/schema/records/request.hpp"
#include "quorvel/schema/records/settings.hpp"

namespace quorvel::schema {

struct ProviderAuthRule {
    std::string match;  // a glob over the request path
    // Provider, sender and none are independent optionals, so the type itself allows any
    // combination of them in one rule.
    std::optional<std::string> provider;
    std::optional<std::string> sender;
    // An explicit false stays distinct from an absent key, and the two compare unequal.
    std::optional<bool> none;  // unset, true or false
    friend bool operator==(const ProviderAuthRule&, const ProviderAuthRule&) = default;
};

struct ProviderAuth {
    std::string provider;
    std::optional<std::string> default_sender;
    // The order of the rules is kept and counts in equality: the same rules in another order make
    // a different ProviderAuth.
    std::vector<ProviderAuthRule> rules;
    friend bool operator==(const ProviderAuth&, const ProviderAuth&) = default;
};

struct ApiProvider {
    // Zero is the value of a provider built in code; for a file, the traits list formatVersion as
    // required.
    std::uint32_t format_version = 0;
    std::string id;
    std::string name;
    std::string url;
    std::optional<ApiProviderKind> kind;
    std::optional<std::string> target;
    // Counted in milliseconds, whereas SpecSource in a collection counts seconds: half a minute is
    // 30000 here and 30 there.
    std::optional<std::uint64_t> poll_ms;
    std::optional<EndpointGroupBy> group_by;
    std::optional<ProviderAuth> auth;
    std::optional<RouteMatcherRef> route_matcher;
    std::optional<SendSettings> settings;
    friend bool operator==(const ApiProvider&, const ApiProvider&) = default;
};

template <>
struct RecordTraits<ProviderAuthRule> {
    static constexpr std::string_view name = "ProviderAuthRule";
    static constexpr auto fields = std::tuple{required("match", &ProviderAuthRule::match),
                                              optional("provider", &ProviderAuthRule::provider),
                                              optional("sender", &ProviderAuthRule::sender),
                                              optional("none", &ProviderAuthRule::none)};
};

template <>
struct RecordTraits<ProviderAuth> {
    static constexpr std::string_view name = "ProviderAuth";
    // The rules member is a plain vector, so a provider with no rules has one form in memory, the
    // empty list.
    static constexpr auto fields =
        std::tuple{required("provider", &ProviderAuth::provider),
                   optional("defaultSender", &ProviderAuth::default_sender),
                   defaulted("rules", &ProviderAuth::rules)};
};

template <>
struct RecordTraits<ApiProvider> {
    using A = ApiProvider;
    static constexpr std::string_view name = "ApiProvider";
    static constexpr auto fields = std::tuple{required("formatVersion", &A::format_version),
                                              required("id", &A::id),
                                              required("name", &A::name),
                                              required("url", &A::url),
                                              optional("kind", &A::kind),
                                              optional("target", &A::target),
                                              optional("pollMs", &A::poll_ms),
                                              optional("groupBy", &A::group_by),
                                              optional("auth", &A::auth),
                                              optional("routeMatcher", &A::route_matcher),
                                              optional("settings", &A::settings)};
};

}  // namespace quorvel::schema
