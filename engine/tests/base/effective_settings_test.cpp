/*
 * Pins three small rules of the engine's base types: which settings layer supplies a value, which
 * spelling or section answers a header lookup, and what a context without secrets hands out. The
 * settings tests fill a few layers, call resolve, and read from each result both the value and the
 * label of the layer it came from. Relative paths are turned absolute in a second call, made on
 * the resolved settings.
 */
#include "quorvel/engine/base/effective_settings.hpp"

#include <gtest/gtest.h>

#include "quorvel/engine/base/engine_response.hpp"
#include "quorvel/engine/base/protocol_handler.hpp"

namespace quorvel::engine {
namespace {

using schema::SendSettings;
using schema::TlsSettings;

TEST(EffectiveSettings, FirstLayerThatSetsAValueWinsAndIsNamed) {
    SendSettings request, collection, provider;
    request.timeout_ms = 500;
    collection.timeout_ms = 2000;
    // The collection sets only a client certificate and key, the request only a CA bundle, so a
    // field-by-field merge would be visible as a certificate reference left in the result.
    collection.tls = TlsSettings{"cert", "key", std::nullopt, std::nullopt};
    request.tls = TlsSettings{std::nullopt, std::nullopt, "certs/ca.pem", std::nullopt};
    provider.max_redirects = 3;
    std::string collection_label = "shop", provider_label = "payments";
    SettingsLayerRefs layers{&collection_label, &provider_label, &collection, &provider, nullptr};

    auto e = EffectiveSettings::resolve(request, layers, SendOptions{});
    EXPECT_EQ(e.timeout_ms.value, 500u);
    EXPECT_EQ(e.timeout_ms.origin.label(), "this request");
    // Neither the request nor the collection sets this, so the provider's 3 is used.
    EXPECT_EQ(e.max_redirects.value, 3u);
    EXPECT_EQ(e.max_redirects.origin.label(), "provider payments");
    EXPECT_TRUE(e.follow_redirects.value);
    EXPECT_EQ(e.follow_redirects.origin.label(), "global settings");
    // Records are taken whole: the collection's client certificate is dropped.
    ASSERT_TRUE(e.tls.value);
    EXPECT_FALSE(e.tls.value->client_cert_ref);
    EXPECT_EQ(e.tls.origin.label(), "this request");

    e.absolutize_paths(std::filesystem::path("/w"));
    EXPECT_EQ(e.tls.value->ca_bundle_path, "/w/certs/ca.pem");
    // An empty path names no file and stays empty, not the root folder.
    e.tls.value->ca_bundle_path = "";
    e.absolutize_paths(std::filesystem::path("/w"));
    EXPECT_EQ(e.tls.value->ca_bundle_path, "");

    // Without label pointers the layer is still identified, only its own name is missing:
    // "provider" in place of "provider payments".
    SettingsLayerRefs unlabelled{nullptr, nullptr, &collection, &provider, nullptr};
    auto u = EffectiveSettings::resolve(std::nullopt, unlabelled, SendOptions{});
    EXPECT_EQ(u.timeout_ms.origin.label(), "collection defaults");
    EXPECT_EQ(u.max_redirects.origin.label(), "provider");
    u.absolutize_paths(std::nullopt);
    EXPECT_EQ(u.tls.value->ca_bundle_path, std::nullopt);
}

TEST(EffectiveSettings, DefaultsComeFromTheGlobalOptions) {
    SendOptions global;
    global.strict_variables = true;
    global.cookie_jar = false;
    auto e = EffectiveSettings::resolve(std::nullopt, {}, global);
    EXPECT_EQ(e.max_redirects.value, 10u);
    EXPECT_EQ(e.http_version.value, schema::HttpVersion::auto_);
    EXPECT_FALSE(e.cookie_jar);
    EXPECT_EQ(e, EffectiveSettings::resolve(std::nullopt, {},
                                            [] {
                                                SendOptions o;
                                                o.cookie_jar = false;
                                                return o;
                                            }()))
        << "strict variables changes no effective setting";
}

TEST(EngineResponse, HeaderLookupOrder) {
    EngineResponse r;
    // Exact spelling beats position, so "x-id" finds the second entry. "X-ID" matches neither
    // exactly and takes the first entry that matches without regard to case. Trailers are
    // consulted after headers, which is why content-type gives "text/plain" and not "trailer".
    r.headers = {{"X-Id", "upper"}, {"x-id", "lower"}, {"content-type", "text/plain"}};
    r.trailers = {{"grpc-status", "0"}, {"content-type", "trailer"}};
    EXPECT_EQ(r.header("x-id"), "lower");
    EXPECT_EQ(r.header("X-ID"), "upper");
    EXPECT_EQ(r.header("Content-Type"), "text/plain");
    EXPECT_EQ(r.header("grpc-status"), "0");
    EXPECT_EQ(r.header("missing"), std::nullopt);
}

TEST(EngineContexts, SecretsOfAnEmptyContextIsOneSharedMap) {
    EngineContextRefs a, b;
    EXPECT_EQ(&engine::secrets_of(a), &engine::secrets_of(b));
    SecretValues mine{{"k", "v"}};
    a.secrets = &mine;
    EXPECT_EQ(&engine::secrets_of(a), &mine);
}

}  // namespace
}  // namespace quorvel::engine
