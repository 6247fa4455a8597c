/*
 * Checks how a saved request and its surroundings become what the engine is given. plan_request
 * merges headers, query, auth and route matcher from the request, its collection and its API
 * provider into one request. Send settings are not merged at that point: they stay in separate
 * layers, so that EffectiveSettings::resolve can pick each value and name its origin.
 * EngineContexts then collects the workspace's providers and matchers with the secrets that were
 * found, and is extended by the secrets the settings refer to.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/workspace/plan/engine_contexts.hpp"
#include "quorvel/workspace/plan/planned_request.hpp"
#include "quorvel/workspace/secrets/map_secret_store.hpp"

namespace quorvel::workspace::plan {
namespace {

using engine::SettingOrigin;

// Sets no auth, settings or route matcher, so whatever a plan shows of these comes from the
// context or from the test itself.
schema::Request request_with(schema::TextMap headers, schema::TextMap query = {}) {
    schema::Request r;
    r.name = "Get";
    r.url = "http://127.0.0.1/orders";
    r.headers = std::move(headers);
    r.query = std::move(query);
    return r;
}

TEST(PlanRequest, HeadersAndQueryMergeOverBaseAndDefaults) {
    struct Case {
        std::string name;
        schema::TextMap base, defaults, own;
        schema::TextMap expected;
    };
    // Priority rises from base headers through collection defaults to the request's own. With
    // "authorization" in the defaults and "Authorization" in the request, one entry remains, with
    // the request's spelling and value.
    const Case cases[] = {
        {"request wins", {}, {{"X", "1"}}, {{"X", "2"}}, {{"X", "2"}}},
        {"layers add up",
         {{"B", "b"}},
         {{"D", "d"}},
         {{"R", "r"}},
         {{"B", "b"}, {"D", "d"}, {"R", "r"}}},
        {"defaults over base", {{"X", "base"}}, {{"X", "def"}}, {}, {{"X", "def"}}},
        // Header names are case-insensitive: one entry, the later layer's spelling.
        {"other capitals replace",
         {},
         {{"authorization", "Bearer d"}},
         {{"Authorization", "Bearer r"}},
         {{"Authorization", "Bearer r"}}},
        {"base capitals replaced", {{"x-id", "1"}}, {{"X-Id", "2"}}, {}, {{"X-Id", "2"}}},
    };
    for (const auto& c : cases) {
        PlanContext context;
        context.base_headers = c.base;
        // The defaults are optional and must be given a value before their headers can be set.
        context.collection_defaults = schema::RequestDefaults{};
        context.collection_defaults->headers = c.defaults;
        EXPECT_EQ(plan_request(request_with(c.own), context).request.headers, c.expected) << c.name;
    }
    PlanContext context;
    context.collection_defaults = schema::RequestDefaults{};
    // The request's page 2 replaces 1, while "Sort" and "sort" are two different keys and both
    // stay.
    context.collection_defaults->query = {{"page", "1"}, {"Sort", "asc"}};
    // Query keys stay exact.
    EXPECT_EQ(
        plan_request(request_with({}, {{"page", "2"}, {"sort", "desc"}}), context).request.query,
        (schema::TextMap{{"Sort", "asc"}, {"page", "2"}, {"sort", "desc"}}));
}

TEST(PlanRequest, AuthChoiceAndSenderFromTheContext) {
    schema::RequestDefaults defaults;
    defaults.auth = schema::AuthRef{.provider = "P"};
    struct Case {
        std::string name;
        std::optional<schema::AuthRef> own;
        std::optional<std::string> sender;
        std::optional<schema::AuthRef> planned;
    };
    // The sender from the context fills a gap beside a named provider: P with no sender becomes P
    // with S, but P with A keeps A. Inline auth takes no sender. "@none" cancels the provider from
    // the defaults, and a sender alone does not bring any auth back.
    const Case cases[] = {
        {"defaults provider", {}, {}, schema::AuthRef{.provider = "P"}},
        {"--sender fills in", {}, "S", schema::AuthRef{.provider = "P", .sender = "S"}},
        {"own sender stays", schema::AuthRef{.provider = "P", .sender = "A"}, "S",
         schema::AuthRef{.provider = "P", .sender = "A"}},
        {"inline gets no sender", schema::AuthRef{.inline_ = schema::InlineAuth{.value_ref = "T"}},
         "S", schema::AuthRef{.inline_ = schema::InlineAuth{.value_ref = "T"}}},
        {"@none empties auth", schema::AuthRef{.provider = "@none"}, "S", std::nullopt},
    };
    for (const auto& c : cases) {
        PlanContext context;
        context.collection_defaults = defaults;
        context.sender = c.sender;
        auto request = request_with({});
        request.auth = c.own;
        const auto planned = plan_request(request, context);
        // The outcome is held twice, in the planned request and as planned.auth, and the two must
        // agree.
        EXPECT_EQ(planned.request.auth, c.planned) << c.name;
        EXPECT_EQ(planned.auth.to_ref(), c.planned) << c.name;
    }
}

TEST(PlanRequest, ProviderSuppliesRulesRouteMatcherAndItsLayer) {
    schema::ApiProvider provider;
    provider.id = "shop";
    provider.name = "Shop API";
    provider.auth = schema::ProviderAuth{"oauth", "svc", {}};
    provider.route_matcher = schema::RouteMatcherRef{"gw", std::nullopt, std::nullopt};
    provider.settings = schema::SendSettings{};
    provider.settings->timeout_ms = 500;
    PlanContext context;
    context.api_provider = provider;
    auto planned = plan_request(request_with({}), context);
    // Neither the request nor a collection names any auth here, so the provider's pair is used.
    EXPECT_EQ(planned.request.auth, (schema::AuthRef{.provider = "oauth", .sender = "svc"}));
    EXPECT_EQ(planned.request.route_matcher, provider.route_matcher);
    // The label is the provider's name, not its id.
    EXPECT_EQ(planned.layers.provider_label, "Shop API");
    EXPECT_EQ(planned.layers.provider, provider.settings);

    auto own_matcher = request_with({});
    own_matcher.route_matcher = schema::RouteMatcherRef{"mine", std::nullopt, std::nullopt};
    // A route matcher on the request itself takes precedence over the provider's.
    EXPECT_EQ(plan_request(own_matcher, context).request.route_matcher->matcher, "mine");
}

TEST(SettingsLayers, EffectiveSettingsNameTheLayerEachValueCameFrom) {
    PlanContext context;
    context.collection_name = "Orders";
    context.collection_defaults = schema::RequestDefaults{};
    context.collection_defaults->settings = schema::SendSettings{};
    // The collection and the provider both set a timeout, which shows who wins; the other values
    // are each set in a single layer.
    context.collection_defaults->settings->timeout_ms = 2000;
    context.collection_defaults->settings->insecure = true;
    context.collection_defaults->scripts = schema::RequestScripts{"pre()", std::nullopt};
    context.api_provider = schema::ApiProvider{};
    context.api_provider->name = "Shop";
    context.api_provider->settings = schema::SendSettings{};
    context.api_provider->settings->timeout_ms = 9000;
    context.api_provider->settings->max_redirects = 3;
    auto request = request_with({});
    request.settings = schema::SendSettings{};
    request.settings->follow_redirects = false;

    const auto planned = plan_request(request, context);
    const auto refs = planned.layers.refs();
    ASSERT_NE(refs.collection_scripts, nullptr);
    EXPECT_EQ(refs.collection_scripts->pre, "pre()");
    const auto effective =
        engine::EffectiveSettings::resolve(planned.request.settings, refs, engine::SendOptions{});
    // The request has settings but no timeout, so the search moves on to the collection's 2000 and
    // never needs the provider's 9000. Layers are weighed value by value: max_redirects still
    // comes from the provider.
    EXPECT_EQ(effective.timeout_ms.value, 2000u);
    EXPECT_EQ(effective.timeout_ms.origin.label(), "collection Orders");
    EXPECT_EQ(effective.insecure.origin.label(), "collection Orders");
    EXPECT_EQ(effective.max_redirects.value, 3u);
    EXPECT_EQ(effective.max_redirects.origin.label(), "provider Shop");
    EXPECT_FALSE(effective.follow_redirects.value);
    EXPECT_EQ(effective.follow_redirects.origin.label(), "this request");
    // No layer sets this one, so it falls through to the global settings.
    EXPECT_EQ(effective.max_response_bytes.origin.label(), "global settings");

    // Defaults without settings and no provider: only the label remains.
    PlanContext bare;
    bare.collection_name = "Orders";
    bare.collection_defaults = schema::RequestDefaults{};
    const auto layers = SettingsLayers::from_context(bare);
    EXPECT_EQ(layers,
              (SettingsLayers{std::nullopt, std::nullopt, "Orders", std::nullopt, std::nullopt}));
}

TEST(EngineContexts, HoldOnlyFoundSecretsAndAddTheSettingsOnes) {
    Workspace ws;
    ws.root = "/ws";
    ws.auth_providers.push_back(schema::AuthProvider{.name = "p"});
    ws.route_matchers.push_back(schema::RouteMatcher{.name = "gw"});
    secrets::MapSecretStore store("test", {{"a", "1"}, {"cert", "PEM"}, {"empty", ""}});
    const std::vector<std::string> wanted{"a", "missing"};
    auto contexts = EngineContexts::build(ws, store, wanted, SettingsLayers{});
    // Only "a" is both wanted and in the store. "missing" is dropped without an error, and "cert"
    // is left out because nothing has asked for it yet.
    EXPECT_EQ(contexts.secrets, (engine::SecretValues{{"a", "1"}}));
    EXPECT_EQ(contexts.secret_values(), (std::vector<std::string>{"1"}));
    EXPECT_EQ(contexts.auth_providers.size(), 1u);
    EXPECT_EQ(contexts.route_matchers.size(), 1u);
    const auto refs = contexts.refs();
    EXPECT_EQ(refs.root, std::filesystem::path("/ws"));
    // The refs point into contexts instead of copying, so contexts must outlive them.
    EXPECT_EQ(refs.secrets, &contexts.secrets);

    PlanContext context;
    context.collection_defaults = schema::RequestDefaults{};
    context.collection_defaults->settings = schema::SendSettings{};
    context.collection_defaults->settings->tls = schema::TlsSettings{};
    context.collection_defaults->settings->tls->client_cert_ref = "cert";
    context.collection_defaults->settings->tls->client_key_ref = "key-nowhere";
    // The TLS settings arrive through the planned request's layers. "cert" is found and added
    // beside the existing "a", while "key-nowhere" is not in the store and leaves no entry.
    contexts.add_settings_secrets(engine::SendOptions{}, plan_request(request_with({}), context),
                                  store);
    EXPECT_EQ(contexts.secrets, (engine::SecretValues{{"a", "1"}, {"cert", "PEM"}}));
}

}  // namespace
}  // namespace quorvel::workspace::plan
