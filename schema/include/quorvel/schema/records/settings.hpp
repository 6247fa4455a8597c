/*
 * Holds settings as plain data, with a table for each struct that pairs its members with camelCase
 * YAML keys for the generic record reader. Reading a SendSettings descends into the proxy, TLS and
 * gRPC groups only when their keys are present. Absence is kept in std::optional, so a setting
 * left out stays distinct from one written as false or zero.
 */
#pragma once
// A layer of send settings, as a request, a collection's defaults, an API
// provider or an endpoint overlay write it. Every key is optional: an unset
// field is filled from the next layer when the effective settings are made.

#include <cstdint>
#include <optional>
#include <string>

#include "quorvel/schema/records/record.hpp"

namespace quorvel::schema {

struct ProxyAuth {
    std::string username;
    std::string password_ref;  // names the secret holding the password
    friend bool operator==(const ProxyAuth&, const ProxyAuth&) = default;
};

struct ProxySettings {
    // Not optional, so a proxy group that is written must give its url: `proxy: {}` fails with a
    // missing field `url`, while omitting `proxy` or writing null leaves the whole group unset.
    std::string url;
    std::optional<std::string> no_proxy;  // one comma-separated text
    std::optional<ProxyAuth> auth;
    friend bool operator==(const ProxySettings&, const ProxySettings&) = default;
};

struct TlsSettings {
    std::optional<std::string> client_cert_ref;
    std::optional<std::string> client_key_ref;
    std::optional<std::string> ca_bundle_path;
    std::optional<bool> use_os_trust_store;
    friend bool operator==(const TlsSettings&, const TlsSettings&) = default;
};

struct GrpcSettings {
    std::optional<std::uint64_t> max_decoding_message_bytes;
    std::optional<std::uint64_t> max_encoding_message_bytes;
    std::optional<GrpcCompression> send_compression;
    std::optional<GrpcCompression> accept_compression;
    friend bool operator==(const GrpcSettings&, const GrpcSettings&) = default;
};

struct SendSettings {
    std::optional<std::uint64_t> timeout_ms;
    // A written false is a value in its own right and compares unequal to unset.
    std::optional<bool> insecure;
    std::optional<bool> follow_redirects;
    // Read as a 64-bit number and checked against the 32-bit maximum before it is narrowed:
    // 4294967295 is accepted, 4294967296 is refused rather than wrapped to 0.
    std::optional<std::uint32_t> max_redirects;
    std::optional<std::uint64_t> max_response_bytes;
    std::optional<HttpVersion> http_version;
    std::optional<ProxySettings> proxy;
    // `tls: {}` gives an engaged group whose members are all unset, which compares unequal to an
    // unset `tls`.
    std::optional<TlsSettings> tls;
    std::optional<GrpcSettings> grpc;
    friend bool operator==(const SendSettings&, const SendSettings&) = default;
};

template <>
struct RecordTraits<ProxyAuth> {
    static constexpr std::string_view name = "ProxyAuth";
    // An `auth` with only `username` fails with a missing field `passwordRef`, and that failure
    // ends the reading of the settings around it.
    static constexpr auto fields = std::tuple{required("username", &ProxyAuth::username),
                                              required("passwordRef", &ProxyAuth::password_ref)};
};

template <>
struct RecordTraits<ProxySettings> {
    static constexpr std::string_view name = "ProxySettings";
    static constexpr auto fields = std::tuple{required("url", &ProxySettings::url),
                                              optional("noProxy", &ProxySettings::no_proxy),
                                              optional("auth", &ProxySettings::auth)};
};

template <>
struct RecordTraits<TlsSettings> {
    static constexpr std::string_view name = "TlsSettings";
    static constexpr auto fields =
        std::tuple{optional("clientCertRef", &TlsSettings::client_cert_ref),
                   optional("clientKeyRef", &TlsSettings::client_key_ref),
                   optional("caBundlePath", &TlsSettings::ca_bundle_path),
                   optional("useOsTrustStore", &TlsSettings::use_os_trust_store)};
};

template <>
struct RecordTraits<GrpcSettings> {
    static constexpr std::string_view name = "GrpcSettings";
    static constexpr auto fields =
        std::tuple{optional("maxDecodingMessageBytes", &GrpcSettings::max_decoding_message_bytes),
                   optional("maxEncodingMessageBytes", &GrpcSettings::max_encoding_message_bytes),
                   optional("sendCompression", &GrpcSettings::send_compression),
                   optional("acceptCompression", &GrpcSettings::accept_compression)};
};

template <>
struct RecordTraits<SendSettings> {
    static constexpr std::string_view name = "SendSettings";
    // A key's place in this tuple is the index by which the reader picks the member and marks the
    // key as seen: `timeoutMs` is bit 0, `grpc` is bit 8, and a second `grpc` finds its bit set
    // and is refused. A new member needs an entry here, or its key is refused as unknown.
    static constexpr auto fields =
        std::tuple{optional("timeoutMs", &SendSettings::timeout_ms),
                   optional("insecure", &SendSettings::insecure),
                   optional("followRedirects", &SendSettings::follow_redirects),
                   optional("maxRedirects", &SendSettings::max_redirects),
                   optional("maxResponseBytes", &SendSettings::max_response_bytes),
                   optional("httpVersion", &SendSettings::http_version),
                   optional("proxy", &SendSettings::proxy),
                   optional("tls", &SendSettings::tls),
                   optional("grpc", &SendSettings::grpc)};
};

}  // namespace quorvel::schema
