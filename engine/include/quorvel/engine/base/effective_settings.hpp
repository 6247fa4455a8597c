#pragma once
// How one request is sent, merged from four layers: the request's own
// settings, its collection's defaults, its API provider, and the global send
// options. Each value remembers the layer it came from so messages can say
// where a troublesome value was set.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quorvel/schema/records/request.hpp"
#include "quorvel/schema/records/settings.hpp"

namespace quorvel::engine {

// The global layer, one per engine; every field has a value.
struct SendOptions {
    std::optional<schema::GrpcSettings> grpc;
    std::optional<schema::ProxySettings> proxy;
    std::optional<schema::TlsSettings> tls;
    std::uint64_t timeout_ms = 0;  // 0: none
    std::uint32_t max_redirects = 10;
    std::uint64_t max_response_bytes = 0;  // 0: none
    bool insecure = false;
    bool follow_redirects = true;
    bool cookie_jar = true;
    bool strict_variables = false;
    schema::HttpVersion http_version = schema::HttpVersion::auto_;
    friend bool operator==(const SendOptions&, const SendOptions&) = default;
};

struct SettingOrigin {
    enum class Kind : std::uint8_t { Request, Collection, Provider, Global };
    Kind kind = Kind::Global;
    std::optional<std::string> name;  // for Collection and Provider

    // "this request", "collection {name}" / "collection defaults",
    // "provider {name}" / "provider", "global settings".
    std::string label() const;
    friend bool operator==(const SettingOrigin&, const SettingOrigin&) = default;
};

template <class T>
struct Setting {
    T value{};
    SettingOrigin origin;
    friend bool operator==(const Setting&, const Setting&) = default;
};

// The borrowed view of a request's settings layers that the planner fills.
struct SettingsLayerRefs {
    const std::string* collection_label = nullptr;
    const std::string* provider_label = nullptr;
    const schema::SendSettings* collection = nullptr;  // the collection defaults' settings
    const schema::SendSettings* provider = nullptr;
    const schema::RequestScripts* collection_scripts = nullptr;
};

struct EffectiveSettings {
    Setting<std::uint64_t> timeout_ms;
    Setting<bool> insecure;
    Setting<bool> follow_redirects;
    Setting<std::uint32_t> max_redirects;
    Setting<std::uint64_t> max_response_bytes;
    Setting<schema::HttpVersion> http_version;
    Setting<std::optional<schema::ProxySettings>> proxy;
    Setting<std::optional<schema::TlsSettings>> tls;
    Setting<std::optional<schema::GrpcSettings>> grpc;
    bool cookie_jar = true;

    // Every scalar from the first layer that sets it; proxy, tls and grpc
    // whole from the first layer that has one; else the global value.
    static EffectiveSettings resolve(const schema::Boxed<schema::SendSettings>& request,
                                     const SettingsLayerRefs& layers, const SendOptions& global);
    // Makes a relative TLS CA bundle path absolute against the root; an empty
    // one stays empty, as it names no file.
    void absolutize_paths(const std::optional<std::filesystem::path>& root);

    friend bool operator==(const EffectiveSettings&, const EffectiveSettings&) = default;
};

}  // namespace quorvel::engine
