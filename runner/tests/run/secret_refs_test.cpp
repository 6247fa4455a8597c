/*
 * Checks which secret names a request, or a chain of requests, is going to read, worked out from
 * its schema objects alone. The first tests follow the auth choice, from the request's own
 * reference to the collection defaults; the last one follows the TLS and proxy settings through
 * the same kind of layering. The small builders at the top produce the workspace, requests and
 * references that the tables combine. Expected lists hold reference names, not secret values, and
 * are sorted and free of duplicates.
 */
#include "run/secret_refs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::runner::run {
namespace {

using Names = std::vector<std::string>;

// Passing std::nullopt as the secret builds a sender that needs none, which must add no name to
// the result.
schema::AuthSender sender(std::string id, std::optional<std::string> secret) {
    schema::AuthSender s;
    s.id = std::move(id);
    s.secret_ref = std::move(secret);
    return s;
}

workspace::Workspace workspace_with_providers() {
    workspace::Workspace ws;
    schema::AuthProvider idp;
    idp.name = "idp";
    // Listed out of alphabetical order on purpose of the comparison: the expected lists have
    // "idp-admin" first, so the result has to be sorted rather than kept in declaration order.
    idp.secret_refs = {"idp-client-secret", "idp-admin"};
    idp.senders = {sender("alice", "alice-password"), sender("bob", std::nullopt),
                   sender("carol", "carol-password")};
    ws.auth_providers.push_back(idp);
    return ws;
}

// The URL is a mere placeholder, since these tests compute names and send nothing. With
// std::nullopt for auth the request makes no choice of its own and the defaults can apply.
schema::Request request_with(std::optional<schema::AuthRef> auth) {
    schema::Request request;
    request.name = "r";
    request.url = "http://127.0.0.1:1/x";
    request.auth = std::move(auth);
    return request;
}

// Leaving out the sender is a case of its own: the reference then stands for the provider as a
// whole, and the secrets of all its senders are expected.
schema::AuthRef provider_ref(std::string provider, std::optional<std::string> sender = {}) {
    schema::AuthRef ref;
    ref.provider = std::move(provider);
    ref.sender = std::move(sender);
    return ref;
}

// Sets the inline part and no provider, so the single name to be found is the value reference
// itself.
schema::AuthRef inline_ref(std::string value_ref) {
    schema::AuthRef ref;
    ref.inline_ = schema::InlineAuth{};
    ref.inline_->value_ref = std::move(value_ref);
    return ref;
}

TEST(RequestSecretRefs, NamesWhatTheAuthChoiceReads) {
    const auto ws = workspace_with_providers();
    struct Case {
        const char* what;
        std::optional<schema::AuthRef> auth;
        Names expected;
    };
    // With a provider, its own two references are expected whichever sender is picked, and the
    // sender adds at most one more: "carol" gives three names, "bob" gives two. A blank inline
    // reference, an unknown provider and "@none" yield an empty list rather than an error.
    const std::vector<Case> cases = {
        {"no auth", std::nullopt, {}},
        {"inline credential", inline_ref("api-key"), {"api-key"}},
        {"blank inline reference", inline_ref("  "), {}},
        {"provider without sender: every sender's secret",
         provider_ref("idp"),
         {"alice-password", "carol-password", "idp-admin", "idp-client-secret"}},
        {"provider with a sender: only that one's",
         provider_ref("idp", "carol"),
         {"carol-password", "idp-admin", "idp-client-secret"}},
        {"a sender without secret", provider_ref("idp", "bob"), {"idp-admin", "idp-client-secret"}},
        {"an unknown provider adds nothing", provider_ref("nobody"), {}},
        {"@none", provider_ref("@none"), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(request_secret_refs(ws, request_with(c.auth), nullptr, nullptr), c.expected)
            << c.what;
}

TEST(RequestSecretRefs, FallsBackToTheCollectionDefaults) {
    const auto ws = workspace_with_providers();
    schema::RequestDefaults defaults;
    defaults.auth = provider_ref("idp", "alice");
    EXPECT_EQ(request_secret_refs(ws, request_with(std::nullopt), nullptr, &defaults),
              (Names{"alice-password", "idp-admin", "idp-client-secret"}));
    // The request's own choice wins over the defaults.
    EXPECT_EQ(request_secret_refs(ws, request_with(inline_ref("own")), nullptr, &defaults),
              (Names{"own"}));
}

// A chain's names are the union over its nodes. Here "a" and "c" both give "shared", while "b" and
// "d" both give the two provider names, so four nodes end up as three names.
TEST(ChainSecretRefs, GathersEveryRequestNodeOnce) {
    const auto ws = workspace_with_providers();
    const auto plan = [](schema::Request request) {
        workspace::plan::PlannedRequest planned;
        planned.request = std::move(request);
        return std::make_shared<const workspace::plan::PlannedRequest>(std::move(planned));
    };
    workspace::chain::PlannedRequests planned;
    planned["a"] = plan(request_with(inline_ref("shared")));
    planned["b"] = plan(request_with(provider_ref("idp", "bob")));
    planned["c"] = plan(request_with(inline_ref("shared")));
    planned["d"] = planned["b"];  // nodes that share a plan
    EXPECT_EQ(chain_secret_refs(ws, planned, nullptr, nullptr),
              (Names{"idp-admin", "idp-client-secret", "shared"}));
    // A chain without nodes reads no secrets, which gives an empty list.
    EXPECT_EQ(chain_secret_refs(ws, {}, nullptr, nullptr), Names{});
}

// Certificate, key and proxy password are secret references, whereas the CA bundle is a file path
// and must not show up as a name. Each row pairs the request's own settings with an optional
// collection layer, and the expected names come from whichever record is in effect.
TEST(SettingsSecretRefs, NamesWhatTheEffectiveTlsAndProxySettingsRead) {
    schema::TlsSettings identity;
    identity.client_cert_ref = "client-cert";
    identity.client_key_ref = "client-key";
    schema::TlsSettings same_name = identity;
    // Certificate and key now point at one secret, so the two references must be reported as a
    // single name.
    same_name.client_key_ref = "client-cert";
    schema::TlsSettings bundle_only;
    bundle_only.ca_bundle_path = "ca.pem";
    const schema::ProxySettings proxy_with_auth{.url = "http://127.0.0.1:1",
                                                .auth = schema::ProxyAuth{"user", "proxy-pass"}};
    const schema::ProxySettings plain_proxy{.url = "http://127.0.0.1:1"};
    // Serves as the lower layer in the last rows. Replacement works per record, not per field: a
    // request with a bundle-only TLS record loses the layer's certificate and key, and its plain
    // proxy drops "proxy-pass".
    const schema::SendSettings collection{.proxy = proxy_with_auth, .tls = identity};
    struct Case {
        const char* what;
        std::optional<schema::SendSettings> own;
        const schema::SendSettings* layer;
        Names expected;
    };
    const std::vector<Case> cases = {
        {"no settings anywhere", std::nullopt, nullptr, {}},
        {"a certificate and its key",
         schema::SendSettings{.tls = identity},
         nullptr,
         {"client-cert", "client-key"}},
        {"both in one secret", schema::SendSettings{.tls = same_name}, nullptr, {"client-cert"}},
        {"a proxy password",
         schema::SendSettings{.proxy = proxy_with_auth},
         nullptr,
         {"proxy-pass"}},
        {"a proxy without credentials", schema::SendSettings{.proxy = plain_proxy}, nullptr, {}},
        {"the layer's records",
         std::nullopt,
         &collection,
         {"client-cert", "client-key", "proxy-pass"}},
        {"the request's records replace the layer's whole",
         schema::SendSettings{.proxy = plain_proxy, .tls = bundle_only},
         &collection,
         {}},
    };
    for (const auto& c : cases) {
        auto request = request_with(std::nullopt);
        request.settings = c.own;
        engine::SettingsLayerRefs layers;
        // A plain pointer to the row's layer, or null for none; the settings it points to are
        // declared outside the loop and outlive each call.
        layers.collection = c.layer;
        EXPECT_EQ(request_settings_secret_refs(request, layers, engine::SendOptions{}), c.expected)
            << c.what;
    }

    const auto plan = [](schema::Request request) {
        workspace::plan::PlannedRequest planned;
        planned.request = std::move(request);
        return std::make_shared<const workspace::plan::PlannedRequest>(std::move(planned));
    };
    // One node brings the proxy password, another the certificate and key, and the third nothing,
    // so the chain's result has to merge names across nodes.
    auto proxied = request_with(std::nullopt);
    proxied.settings = schema::SendSettings{.proxy = proxy_with_auth};
    auto identified = request_with(std::nullopt);
    identified.settings = schema::SendSettings{.tls = identity};
    workspace::chain::PlannedRequests planned;
    planned["a"] = plan(proxied);
    planned["b"] = plan(identified);
    planned["c"] = plan(request_with(std::nullopt));
    EXPECT_EQ(chain_settings_secret_refs(planned, {}, engine::SendOptions{}),
              (Names{"client-cert", "client-key", "proxy-pass"}));
}

}  // namespace
}  // namespace quorvel::runner::run
