/*
 * Models stored endpoint edits as plain structs, each paired with a table that maps file keys to
 * members. A document leads from an endpoint id to one overlay, and each patch in that overlay
 * carries its own state, so parts are edited independently of one another. The structs only hold
 * and compare data: they do no merging and no checking themselves.
 */
#pragma once
// An overlay file: per endpoint id, the recorded edit of that endpoint's
// request (each part absent, cleared or replaced) and its saved examples.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorvel/schema/records/record.hpp"
#include "quorvel/schema/records/request.hpp"
#include "quorvel/schema/records/settings.hpp"

namespace quorvel::schema {

struct EndpointExample {
    std::string name;
    std::uint64_t saved_at = 0;  // stored, never interpreted
    // The 0 is what an example built in code starts with; in a file the key is required.
    std::uint16_t status = 0;
    std::optional<std::string> content_type;
    std::string body;
    friend bool operator==(const EndpointExample&, const EndpointExample&) = default;
};

// The patches cover only some members of Request: an edit to its name, protocol, method, URL,
// tests or scripts has no place here. Equality looks at a patch's value as well as its state, so
// two cleared patches with different leftover values compare unequal.
struct EndpointOverlay {
    std::string base_signature;
    Patch<Body> body;
    Patch<TextMap> query;
    // A set map is the whole new map, as there is no state per key. To change A in {A: 1, B: 2}
    // and keep B, the value must hold both.
    Patch<TextMap> headers;
    Patch<AuthRef> auth;
    Patch<GrpcCall> grpc;
    Patch<GraphqlCall> graphql;
    Patch<std::string> prerun_chain;
    Patch<RouteMatcherRef> route_matcher;
    Patch<SendSettings> settings;
    std::vector<EndpointExample> examples;
    friend bool operator==(const EndpointOverlay&, const EndpointOverlay&) = default;
};

struct OverlayDocument {
    std::uint32_t format_version = 0;
    RecordMap<EndpointOverlay> overlays;  // by endpoint id, in byte order
    friend bool operator==(const OverlayDocument&, const OverlayDocument&) = default;
};

template <>
struct RecordTraits<EndpointExample> {
    using E = EndpointExample;
    static constexpr std::string_view name = "EndpointExample";
    static constexpr auto fields =
        std::tuple{required("name", &E::name), required("savedAt", &E::saved_at),
                   required("status", &E::status), optional("contentType", &E::content_type),
                   required("body", &E::body)};
};

template <>
struct RecordTraits<EndpointOverlay> {
    using E = EndpointOverlay;
    static constexpr std::string_view name = "EndpointOverlay";
    // The patches are listed as optional although none is a std::optional; is_patch tells them
    // apart by member type.
    static constexpr auto fields = std::tuple{required("baseSignature", &E::base_signature),
                                              optional("body", &E::body),
                                              optional("query", &E::query),
                                              optional("headers", &E::headers),
                                              optional("auth", &E::auth),
                                              optional("grpc", &E::grpc),
                                              optional("graphql", &E::graphql),
                                              optional("prerunChain", &E::prerun_chain),
                                              optional("routeMatcher", &E::route_matcher),
                                              optional("settings", &E::settings),
                                              defaulted("examples", &E::examples)};
};

template <>
struct RecordTraits<OverlayDocument> {
    static constexpr std::string_view name = "OverlayDocument";
    static constexpr auto fields =
        std::tuple{required("formatVersion", &OverlayDocument::format_version),
                   defaulted("overlays", &OverlayDocument::overlays)};
};

}  // namespace quorvel::schema
