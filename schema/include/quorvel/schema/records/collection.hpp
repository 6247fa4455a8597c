/*
 * Value structs gather a collection's requests and everything they lean on into one Collection,
 * whose vectors own their elements directly. Links between the parts are by name, as when a
 * PipelineStep names a request, so no pointers need repair when a list changes. Auth providers and
 * route matchers use the same records as elsewhere in the schema, which keeps one description for
 * each. The RecordTraits specialisations list the file keys and separate parts that may be absent
 * from parts that are merely empty.
 */
#pragma once
// A collection file: saved requests with their environments, pipelines, API
// description sources, auth providers, route matchers and request defaults.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/schema/records/auth_provider.hpp"
#include "quorvel/schema/records/record.hpp"
#include "quorvel/schema/records/request.hpp"
#include "quorvel/schema/records/route_matcher.hpp"

namespace quorvel::schema {

struct Environment {
    std::string name;
    TextMap variables;
    friend bool operator==(const Environment&, const Environment&) = default;
};

struct PipelineStep {
    // Because the link is a name, renaming a request means changing the steps that mention it. The
    // struct holds no check that the request exists.
    std::string request;  // the name of a saved request of the same collection
    std::vector<Extraction> extract;
    friend bool operator==(const PipelineStep&, const PipelineStep&) = default;
};

struct Pipeline {
    std::string name;
    // Order matters: the steps are a sequence, and two pipelines with the same steps in another
    // order are unequal.
    std::vector<PipelineStep> steps;
    friend bool operator==(const Pipeline&, const Pipeline&) = default;
};

struct SpecSource {
    std::string name;
    std::string location;
    std::optional<SpecSourceKind> kind;
    // Counted in seconds and held in 32 bits, unlike the 64-bit milliseconds of ApiProvider, so a
    // value moved between the two must be multiplied by 1000.
    std::optional<std::uint32_t> poll_interval_secs;
    // This is a reference to a matcher; the matchers a collection defines itself are in
    // Collection::route_matchers.
    std::optional<RouteMatcherRef> route_matcher;
    friend bool operator==(const SpecSource&, const SpecSource&) = default;
};

// What every request of the collection inherits. A present but empty
// RequestDefaults differs from an absent one.
struct RequestDefaults {
    TextMap headers;
    TextMap query;
    TextMap variables;
    // The maps above are plain, so empty means nothing to inherit, while auth, settings and
    // scripts are optional and keep absence apart from a present but empty record.
    std::optional<AuthRef> auth;
    std::optional<SendSettings> settings;
    std::optional<RequestScripts> scripts;
    friend bool operator==(const RequestDefaults&, const RequestDefaults&) = default;
};

struct Collection {
    std::uint32_t format_version = 0;
    std::string name;
    // Requests are held by value, so growing the vector may move them; a pointer or reference to
    // one does not survive that.
    std::vector<Request> requests;
    std::vector<Environment> environments;
    std::vector<Pipeline> pipelines;
    std::vector<SpecSource> spec_sources;
    // Each entry is a full AuthProvider, which may box a token-fetching Request of its own. That
    // request belongs to the provider and is not among the requests above.
    std::vector<AuthProvider> auth_providers;
    std::vector<RouteMatcher> route_matchers;
    // The optional is what preserves the difference between no defaults and empty ones: a
    // Collection without the key is unequal to one with an empty object.
    std::optional<RequestDefaults> defaults;
    friend bool operator==(const Collection&, const Collection&) = default;
};

template <>
struct RecordTraits<Environment> {
    static constexpr std::string_view name = "Environment";
    static constexpr auto fields = std::tuple{required("name", &Environment::name),
                                              defaulted("variables", &Environment::variables)};
};

template <>
struct RecordTraits<PipelineStep> {
    static constexpr std::string_view name = "PipelineStep";
    static constexpr auto fields = std::tuple{required("request", &PipelineStep::request),
                                              defaulted("extract", &PipelineStep::extract)};
};

template <>
struct RecordTraits<Pipeline> {
    static constexpr std::string_view name = "Pipeline";
    static constexpr auto fields =
        std::tuple{required("name", &Pipeline::name), defaulted("steps", &Pipeline::steps)};
};

template <>
struct RecordTraits<SpecSource> {
    static constexpr std::string_view name = "SpecSource";
    // The kind is optional, so code using a source has to cope with one that states only its name
    // and location.
    static constexpr auto fields =
        std::tuple{required("name", &SpecSource::name), required("location", &SpecSource::location),
                   optional("kind", &SpecSource::kind),
                   optional("pollIntervalSecs", &SpecSource::poll_interval_secs),
                   optional("routeMatcher", &SpecSource::route_matcher)};
};

template <>
struct RecordTraits<RequestDefaults> {
    using D = RequestDefaults;
    static constexpr std::string_view name = "RequestDefaults";
    // Each level of defaults can be left out on its own, so an empty object is a complete
    // RequestDefaults.
    static constexpr auto fields =
        std::tuple{defaulted("headers", &D::headers),     defaulted("query", &D::query),
                   defaulted("variables", &D::variables), optional("auth", &D::auth),
                   optional("settings", &D::settings),    optional("scripts", &D::scripts)};
};

template <>
struct RecordTraits<Collection> {
    using C = Collection;
    static constexpr std::string_view name = "Collection";
    // Only formatVersion and name are required; a new collection can start with those two and gain
    // its lists later.
    static constexpr auto fields = std::tuple{required("formatVersion", &C::format_version),
                                              required("name", &C::name),
                                              defaulted("requests", &C::requests),
                                              defaulted("environments", &C::environments),
                                              defaulted("pipelines", &C::pipelines),
                                              defaulted("specSources", &C::spec_sources),
                                              defaulted("authProviders", &C::auth_providers),
                                              defaulted("routeMatchers", &C::route_matchers),
                                              optional("defaults", &C::defaults)};
};

}  // namespace quorvel::schema
