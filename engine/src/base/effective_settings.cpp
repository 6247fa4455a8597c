/*
 * Works out which value of each send setting applies and remembers where it came from. The layers
 * are searched in the order request, collection, provider, with the global options as the
 * fallback, and each setting is decided on its own. Relative paths are resolved in a separate step
 * that works on the finished result.
 */
#include "quorvel/engine/base/effective_settings.hpp"

#include <array>

#include "quorvel/engine/base/workspace_paths.hpp"

namespace quorvel::engine {

std::string SettingOrigin::label() const {
    switch (kind) {
        case Kind::Request:
            return "this request";
        case Kind::Collection:
            return name ? "collection " + *name : "collection defaults";
        case Kind::Provider:
            return name ? "provider " + *name : "provider";
        case Kind::Global:
            return "global settings";
    }
    // Covers a kind outside the enumerators, so the function returns a label on every path.
    return "global settings";
}

namespace {

// Borrows its settings, so a layer must not outlive the arguments of the resolve call that made
// it.
struct Layer {
    const schema::SendSettings* settings;
    SettingOrigin origin;
};

// The getter returns something that can be empty, and only emptiness passes the search on. A
// present 0 or false therefore wins: a request timeout of 0 hides a collection's 5000.
template <class T, class Get>
Setting<T> first(const std::vector<Layer>& layers, Get get, T global) {
    for (const Layer& l : layers) {
        if (auto v = get(*l.settings)) return {*v, l.origin};
    }
    return {std::move(global), SettingOrigin{}};
}

}  // namespace

EffectiveSettings EffectiveSettings::resolve(const schema::Boxed<schema::SendSettings>& request,
                                             const SettingsLayerRefs& refs,
                                             const SendOptions& global) {
    // Push order is precedence. If the request leaves the timeout unset, the collection says 5000
    // and the provider 1000, the result is 5000 with the collection as origin.
    std::vector<Layer> layers;
    auto label = [](const std::string* s) {
        return s ? std::optional<std::string>(*s) : std::nullopt;
    };
    if (request) layers.push_back({&*request, {SettingOrigin::Kind::Request, std::nullopt}});
    if (refs.collection) {
        layers.push_back(
            {refs.collection, {SettingOrigin::Kind::Collection, label(refs.collection_label)}});
    }
    if (refs.provider) {
        layers.push_back(
            {refs.provider, {SettingOrigin::Kind::Provider, label(refs.provider_label)}});
    }
    using S = schema::SendSettings;
    EffectiveSettings e;
    e.timeout_ms = first(
        layers, [](const S& s) { return s.timeout_ms; }, global.timeout_ms);
    e.insecure = first(
        layers, [](const S& s) { return s.insecure; }, global.insecure);
    e.follow_redirects = first(
        layers, [](const S& s) { return s.follow_redirects; }, global.follow_redirects);
    e.max_redirects = first(
        layers, [](const S& s) { return s.max_redirects; }, global.max_redirects);
    e.max_response_bytes = first(
        layers, [](const S& s) { return s.max_response_bytes; }, global.max_response_bytes);
    e.http_version = first(
        layers, [](const S& s) { return s.http_version; }, global.http_version);
    // Records are taken whole: nothing inside them is merged across layers.
    auto whole = [](auto member) {
        return [member](const S& s) {
            using V = std::remove_cvref_t<decltype(s.*member)>;
            // The outer optional only tells the search whether this layer has the record. The
            // value inside keeps the member's own type, which can itself be empty.
            return s.*member ? std::optional<V>(s.*member) : std::nullopt;
        };
    };
    e.proxy = first(layers, whole(&S::proxy), global.proxy);
    e.tls = first(layers, whole(&S::tls), global.tls);
    e.grpc = first(layers, whole(&S::grpc), global.grpc);
    // Comes from the global options alone; no layer is consulted and no origin is recorded.
    e.cookie_jar = global.cookie_jar;
    return e;
}

// Call after resolving, since it edits the chosen TLS record in place, whichever layer supplied
// it. Does nothing without a root, a TLS record or a CA bundle path.
void EffectiveSettings::absolutize_paths(const std::optional<std::filesystem::path>& root) {
    if (!root || !tls.value || !tls.value->ca_bundle_path) return;
    absolutize_path(*root, *tls.value->ca_bundle_path);
}

}  // namespace quorvel::engine
