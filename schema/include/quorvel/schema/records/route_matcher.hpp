/*
 * Pairs each member of two plain records with its YAML key, so that the generic record reader can
 * fill a matcher and, through its list, the overrides in it, failing the whole read when either
 * record lacks a required key.
 */
#pragma once
// A gateway route matcher: the gateway's own configuration as one text, and
// explicit path overrides tried before the routes worked out from it.

#include <optional>
#include <string>
#include <vector>

#include "quorvel/schema/records/record.hpp"

namespace quorvel::schema {

struct RouteOverride {
    std::string upstream;
    std::string from;
    std::string to;
    friend bool operator==(const RouteOverride&, const RouteOverride&) = default;
};

struct RouteMatcher {
    std::string name;
    // The initial value does not stand in for an absent key: `kind` is required below, so a
    // matcher without it fails to read.
    RouteMatcherKind kind = RouteMatcherKind::kong;
    std::string config;
    std::vector<RouteOverride> overrides;
    std::optional<bool> transcodes;
    friend bool operator==(const RouteMatcher&, const RouteMatcher&) = default;
};

template <>
struct RecordTraits<RouteOverride> {
    static constexpr std::string_view name = "RouteOverride";
    static constexpr auto fields =
        std::tuple{required("upstream", &RouteOverride::upstream),
                   required("from", &RouteOverride::from), required("to", &RouteOverride::to)};
};

template <>
struct RecordTraits<RouteMatcher> {
    static constexpr std::string_view name = "RouteMatcher";
    // Without `overrides` the vector stays empty; without `transcodes` the optional stays unset,
    // which is distinct from false.
    static constexpr auto fields = std::tuple{
        required("name", &RouteMatcher::name), required("kind", &RouteMatcher::kind),
        required("config", &RouteMatcher::config), defaulted("overrides", &RouteMatcher::overrides),
        optional("transcodes", &RouteMatcher::transcodes)};
};

}  // namespace quorvel::schema
