/*
 * Tests four preflight queries: the secrets a workspace declares, the wanted ones a store cannot
 * supply, whether a sender id is known, and the secret references in effective TLS and proxy
 * settings. The first three start from the workspace that declaring_workspace() builds, so their
 * expected order, counts and texts depend on its names and on its deliberate repeats. Everything
 * is built in memory.
 */
#include "quorvel/workspace/preflight/preflight.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/workspace/secrets/map_secret_store.hpp"

namespace quorvel::workspace::preflight {
namespace {

// Each sender is an id with an optional secret reference; std::nullopt gives a sender that needs
// no secret.
schema::AuthProvider provider(
    std::string name, std::vector<std::string> refs,
    std::vector<std::pair<std::string, std::optional<std::string>>> senders = {}) {
    schema::AuthProvider p;
    p.name = std::move(name);
    p.secret_refs = std::move(refs);
    for (auto& [id, ref] : senders)
        p.senders.push_back({id, "", "", ref, {}});
    return p;
}

schema::AuthRef inline_auth(std::string value_ref) {
    schema::AuthRef r;
    r.inline_ = schema::InlineAuth{.value_ref = std::move(value_ref)};
    return r;
}

// "api-key" occurs twice in one provider and again on alice, to tell repeats by one declarer from
// the same name under two. The request that refers to "orders" by name must add no entry of its
// own.
Workspace declaring_workspace() {
    Workspace ws;
    ws.auth_providers.push_back(provider("orders", {"api-key", "api-key", "zeta"},
                                         {{"alice", "api-key"}, {"bob", std::nullopt}}));
    ws.auth_providers.push_back(provider("billing", {}, {{"carol", "carol-pw"}}));
    schema::Collection c;
    c.name = "Shop";
    schema::Request with_inline;
    with_inline.name = "Pay";
    with_inline.auth = inline_auth("PAY_TOKEN");
    schema::Request by_provider;
    by_provider.name = "List";
    by_provider.auth = schema::AuthRef{.provider = "orders"};
    c.requests = {with_inline, by_provider};
    c.defaults = schema::RequestDefaults{};
    c.defaults->auth = inline_auth("DEFAULT_TOKEN");
    ws.collections.push_back({c, "/ws/shop.yaml", "shop.yaml"});
    return ws;
}

TEST(DeclaredSecrets, SortedByNameThenDeclarerWithoutRepeats) {
    // Names compare by bytes, so upper case sorts before lower case. A repeat means the same name
    // and declarer: "api-key" stays twice, once for the provider and once for alice.
    const std::vector<DeclaredSecret> expected{
        {"DEFAULT_TOKEN", "collection defaults in shop.yaml"},
        {"PAY_TOKEN", "inline auth on 'Pay' in shop.yaml"},
        {"api-key", "auth provider 'orders'"},
        {"api-key", "sender 'alice' of 'orders'"},
        {"carol-pw", "sender 'carol' of 'billing'"},
        {"zeta", "auth provider 'orders'"},
    };
    EXPECT_EQ(declared_secrets(declaring_workspace()), expected);
}

TEST(MissingSecrets, NamesTheFirstDeclarerOrThisRun) {
    const auto ws = declaring_workspace();
    secrets::MapSecretStore store("--secrets-file s.env", {{"zeta", "z"}});
    // The store has "zeta", which drops out. The rest keep their order and repeats: api-key,
    // proxy-pw, api-key.
    const std::vector<std::string> wanted{"api-key", "zeta", "proxy-pw", "api-key"};
    const auto missing = missing_secrets(ws, wanted, store);
    ASSERT_EQ(missing.size(), 3u);
    EXPECT_EQ(missing[0].display(),
              "api-key (needed by auth provider 'orders') \u2014 set QUORVEL_SECRET_API_KEY "
              "(looked in: --secrets-file s.env)");
    // Nothing in the workspace declares "proxy-pw", so the run itself is named as needing it.
    EXPECT_EQ(missing[1].needed_by, "this run");
    EXPECT_EQ(missing[1].env_var, "QUORVEL_SECRET_PROXY_PW");
    EXPECT_EQ(missing[2].name, "api-key");
    EXPECT_TRUE(missing_secrets(ws, std::vector<std::string>{"zeta"}, store).empty());
}

TEST(ValidateSender, ExactIdsWithAHintOfEveryKnownOne) {
    const auto ws = declaring_workspace();
    EXPECT_TRUE(validate_sender(ws, "carol").has_value());
    auto wrong_case = validate_sender(ws, "Alice");
    ASSERT_FALSE(wrong_case.has_value());
    EXPECT_EQ(wrong_case.error().display(),
              "sender 'Alice' not found \u2014 known: alice, bob, carol");
    // A provider with a secret but no senders gets different wording instead of an empty list.
    Workspace no_senders;
    no_senders.auth_providers.push_back(provider("p", {"k"}));
    EXPECT_EQ(
        validate_sender(no_senders, "x").error().display(),
        "sender 'x' not found \u2014 no auth provider in this workspace declares any senders");
}

TEST(SettingsSecretRefs, TlsThenProxySortedWithoutRepeats) {
    engine::EffectiveSettings settings;
    EXPECT_TRUE(settings_secret_refs(settings).empty());
    settings.tls.value = schema::TlsSettings{};
    // Both TLS references name "pem", which must come out once, after "a-proxy" although TLS is
    // filled in first.
    settings.tls.value->client_cert_ref = "pem";
    settings.tls.value->client_key_ref = "pem";
    settings.proxy.value = schema::ProxySettings{};
    settings.proxy.value->auth = schema::ProxyAuth{"user", "a-proxy"};
    EXPECT_EQ(settings_secret_refs(settings), (std::vector<std::string>{"a-proxy", "pem"}));
}

}  // namespace
}  // namespace quorvel::workspace::preflight
