/*
 * Holds a request as plain data and pairs each struct with a table of its file keys. Request is
 * the root: common parts such as the URL and headers sit in it directly, protocol-specific calls
 * hang off it in boxes, and nothing here ties the protocol value to the box that is filled.
 * Reading and writing follow the tables, so a member added to a struct without a table entry takes
 * part in equality but has no key in the file.
 */
#pragma once
// The saved request and the records nested in it. Requests travel through
// the whole system as these records; JSON payloads (gRPC messages, GraphQL
// variables, MCP arguments, LangGraph input) stay texts here.

#include <optional>
#include <string>
#include <vector>

#include "quorvel/schema/records/record.hpp"
#include "quorvel/schema/records/settings.hpp"

namespace quorvel::schema {

struct BodyPart {
    std::string name;
    std::optional<BodyPartKind> kind;
    // Optional so that a missing text stays distinct from an empty one: a part without a value and
    // a part whose value is "" compare unequal.
    std::optional<std::string> value;
    std::optional<std::string> file_path;
    std::optional<std::string> content_type;
    std::optional<std::string> file_name;
    friend bool operator==(const BodyPart&, const BodyPart&) = default;
};

// The type lets inline content, parts and a file path be present together, and kind may be unset,
// so code that handles a body cannot assume that exactly one of them is filled.
struct Body {
    std::string content_type;
    std::string content;
    std::optional<BodyKind> kind;
    std::vector<BodyPart> parts;
    std::optional<std::string> file_path;  // relative to the workspace root, or absolute
    friend bool operator==(const Body&, const Body&) = default;
};

struct RequestScripts {
    std::optional<std::string> pre;
    std::optional<std::string> post;
    friend bool operator==(const RequestScripts&, const RequestScripts&) = default;
};

struct Assertion {
    // This default and the one of op serve assertions built in code; in a file both keys must be
    // written out.
    AssertSource source = AssertSource::status;
    std::optional<std::string> path;
    AssertOp op = AssertOp::eq;
    // Text whatever it is compared with: an expected status of 200 is held as "200".
    std::optional<std::string> expected;
    friend bool operator==(const Assertion&, const Assertion&) = default;
};

struct AuthInject {
    InjectTarget target = InjectTarget::header;
    std::string name;
    // The trailing underscore is needed because template is a C++ keyword; the same goes for
    // inline_ in AuthRef.
    std::string template_;  // the key `template`
    friend bool operator==(const AuthInject&, const AuthInject&) = default;
};

struct InlineAuth {
    InlineAuthScheme scheme = InlineAuthScheme::bearer;
    std::optional<InjectTarget> placement;
    std::optional<std::string> name;
    std::optional<std::string> username;
    std::string value_ref;  // names the secret, never holds it
    friend bool operator==(const InlineAuth&, const InlineAuth&) = default;
};

// An auth choice. An empty provider names none; "@none" asks for no auth.
struct AuthRef {
    // A present AuthRef with an empty provider is not the same as no AuthRef: in Request the first
    // is a filled box and the second an empty one, and the two compare unequal.
    std::string provider;
    std::optional<std::string> sender;
    std::optional<AuthInject> inject;
    std::optional<InlineAuth> inline_;  // the key `inline`
    friend bool operator==(const AuthRef&, const AuthRef&) = default;
};

struct RouteMatcherRef {
    std::string matcher;
    std::optional<std::string> upstream;
    std::optional<std::string> gateway_url;
    friend bool operator==(const RouteMatcherRef&, const RouteMatcherRef&) = default;
};

struct GrpcCall {
    std::optional<GrpcDescriptorSource> descriptor_source;
    std::optional<std::string> proto_path;
    std::optional<std::string> descriptor_set_path;
    std::string service;
    // Plain text, separate from the HttpMethod in Request::method.
    std::string method;
    std::optional<std::string> message;  // JSON text
    // A missing key and an empty list both give an empty vector, whereas message keeps "none"
    // apart from an empty text.
    std::vector<std::string> messages;   // JSON texts
    friend bool operator==(const GrpcCall&, const GrpcCall&) = default;
};

struct GraphqlCall {
    std::string query;
    // Equality compares the characters, not the JSON: {"a":1} and {"a": 1} count as different
    // calls.
    std::optional<std::string> variables;  // JSON text
    std::optional<std::string> operation_name;
    friend bool operator==(const GraphqlCall&, const GraphqlCall&) = default;
};

struct McpCall {
    std::string tool;
    std::optional<std::string> arguments;  // JSON text of one object
    friend bool operator==(const McpCall&, const McpCall&) = default;
};

struct LangGraphFieldSpec {
    std::string name;
    std::string path;
    friend bool operator==(const LangGraphFieldSpec&, const LangGraphFieldSpec&) = default;
};

// Every part may be left out, so a call with nothing filled in is still a valid value, and a box
// holding it differs from an empty box.
struct LangGraphCall {
    std::optional<std::string> input;
    std::optional<StreamMode> stream_mode;
    std::optional<std::string> events_version;
    std::vector<LangGraphFieldSpec> custom_fields;
    friend bool operator==(const LangGraphCall&, const LangGraphCall&) = default;
};

// Copying a request allocates anew for each filled box, while moving hands the pointers over and
// leaves the source's boxes empty. Equality follows the boxes to their contents, so a copy equals
// its source.
struct Request {
    std::string name;
    Protocol protocol = Protocol::http;
    HttpMethod method = HttpMethod::GET;
    std::string url;
    // One value per key: a query such as a=1&a=2 cannot be kept as two entries.
    TextMap query;
    // Keys are compared byte by byte, so "Accept" and "accept" are two separate entries.
    TextMap headers;
    std::optional<Body> body;
    // The parts most requests leave out are boxed: held inline they made a
    // request 1.8 KB, and a workspace holds every saved request.
    Boxed<AuthRef> auth;
    // Test a box before reading it: both * and value() go straight through the pointer, and
    // value() does not throw on an empty box as std::optional's does.
    Boxed<GrpcCall> grpc;
    Boxed<GraphqlCall> graphql;
    Boxed<LangGraphCall> langgraph;
    Boxed<McpCall> mcp;
    std::optional<std::string> prerun_chain;
    Boxed<RouteMatcherRef> route_matcher;
    // Three states: unset, false and true. Testing the member itself asks whether it is set, not
    // whether the jar is used.
    std::optional<bool> use_cookie_jar;
    std::optional<std::vector<Assertion>> tests;  // none and an empty list differ
    Boxed<SendSettings> settings;
    Boxed<RequestScripts> scripts;
    friend bool operator==(const Request&, const Request&) = default;
};

template <>
struct RecordTraits<BodyPart> {
    static constexpr std::string_view name = "BodyPart";
    // A tuple rather than an array, because each FieldDesc carries its member's type and the types
    // differ. key_table keeps just the keys, here name, kind, value, filePath, contentType and
    // fileName.
    static constexpr auto fields = std::tuple{required("name", &BodyPart::name),
                                              optional("kind", &BodyPart::kind),
                                              optional("value", &BodyPart::value),
                                              optional("filePath", &BodyPart::file_path),
                                              optional("contentType", &BodyPart::content_type),
                                              optional("fileName", &BodyPart::file_name)};
};

template <>
struct RecordTraits<Body> {
    static constexpr std::string_view name = "Body";
    // The content key is required even when the body consists of parts or a file, so such a body
    // still has to give it, if only as an empty text.
    static constexpr auto fields =
        std::tuple{required("contentType", &Body::content_type),
                   required("content", &Body::content), optional("kind", &Body::kind),
                   defaulted("parts", &Body::parts), optional("filePath", &Body::file_path)};
};

template <>
struct RecordTraits<RequestScripts> {
    static constexpr std::string_view name = "RequestScripts";
    static constexpr auto fields =
        std::tuple{optional("pre", &RequestScripts::pre), optional("post", &RequestScripts::post)};
};

template <>
struct RecordTraits<Assertion> {
    static constexpr std::string_view name = "Assertion";
    static constexpr auto fields =
        std::tuple{required("source", &Assertion::source), optional("path", &Assertion::path),
                   required("op", &Assertion::op), optional("expected", &Assertion::expected)};
};

template <>
struct RecordTraits<AuthInject> {
    static constexpr std::string_view name = "AuthInject";
    // With all three defaulted, an empty mapping yields the header target with an empty name and
    // an empty template.
    static constexpr auto fields =
        std::tuple{defaulted("target", &AuthInject::target), defaulted("name", &AuthInject::name),
                   defaulted("template", &AuthInject::template_)};
};

template <>
struct RecordTraits<InlineAuth> {
    static constexpr std::string_view name = "InlineAuth";
    // The scheme must be given in a file; its bearer initialiser is no fallback for a missing key.
    static constexpr auto fields = std::tuple{
        required("scheme", &InlineAuth::scheme), optional("placement", &InlineAuth::placement),
        optional("name", &InlineAuth::name), optional("username", &InlineAuth::username),
        required("valueRef", &InlineAuth::value_ref)};
};

template <>
struct RecordTraits<AuthRef> {
    static constexpr std::string_view name = "AuthRef";
    // No key is required, so an auth entry may give just inline or just sender and leaves the
    // provider empty.
    static constexpr auto fields =
        std::tuple{defaulted("provider", &AuthRef::provider), optional("sender", &AuthRef::sender),
                   optional("inject", &AuthRef::inject), optional("inline", &AuthRef::inline_)};
};

template <>
struct RecordTraits<RouteMatcherRef> {
    static constexpr std::string_view name = "RouteMatcherRef";
    static constexpr auto fields =
        std::tuple{required("matcher", &RouteMatcherRef::matcher),
                   optional("upstream", &RouteMatcherRef::upstream),
                   optional("gatewayUrl", &RouteMatcherRef::gateway_url)};
};

template <>
struct RecordTraits<GrpcCall> {
    static constexpr std::string_view name = "GrpcCall";
    // Only service and method are required. None of the three descriptor keys depends on another
    // in this table, so a path may appear without a descriptorSource.
    static constexpr auto fields =
        std::tuple{optional("descriptorSource", &GrpcCall::descriptor_source),
                   optional("protoPath", &GrpcCall::proto_path),
                   optional("descriptorSetPath", &GrpcCall::descriptor_set_path),
                   required("service", &GrpcCall::service),
                   required("method", &GrpcCall::method),
                   optional("message", &GrpcCall::message),
                   defaulted("messages", &GrpcCall::messages)};
};

template <>
struct RecordTraits<GraphqlCall> {
    static constexpr std::string_view name = "GraphqlCall";
    static constexpr auto fields = std::tuple{
        required("query", &GraphqlCall::query), optional("variables", &GraphqlCall::variables),
        optional("operationName", &GraphqlCall::operation_name)};
};

template <>
struct RecordTraits<McpCall> {
    static constexpr std::string_view name = "McpCall";
    static constexpr auto fields =
        std::tuple{required("tool", &McpCall::tool), optional("arguments", &McpCall::arguments)};
};

template <>
struct RecordTraits<LangGraphFieldSpec> {
    static constexpr std::string_view name = "LangGraphFieldSpec";
    // Each entry of customFields needs both keys; neither is derived from the other.
    static constexpr auto fields = std::tuple{required("name", &LangGraphFieldSpec::name),
                                              required("path", &LangGraphFieldSpec::path)};
};

template <>
struct RecordTraits<LangGraphCall> {
    static constexpr std::string_view name = "LangGraphCall";
    static constexpr auto fields =
        std::tuple{optional("input", &LangGraphCall::input),
                   optional("streamMode", &LangGraphCall::stream_mode),
                   optional("eventsVersion", &LangGraphCall::events_version),
                   defaulted("customFields", &LangGraphCall::custom_fields)};
};

template <>
struct RecordTraits<Request> {
    static constexpr std::string_view name = "Request";
    // The smallest request gives name, method and url. From those three it becomes an HTTP request
    // with empty query and header maps, empty boxes and no tests. The method is required whatever
    // the protocol, so a gRPC request carries one too.
    static constexpr auto fields = std::tuple{required("name", &Request::name),
                                              defaulted("protocol", &Request::protocol),
                                              required("method", &Request::method),
                                              required("url", &Request::url),
                                              defaulted("query", &Request::query),
                                              defaulted("headers", &Request::headers),
                                              optional("body", &Request::body),
                                              optional("auth", &Request::auth),
                                              optional("grpc", &Request::grpc),
                                              optional("graphql", &Request::graphql),
                                              optional("langgraph", &Request::langgraph),
                                              optional("mcp", &Request::mcp),
                                              optional("prerunChain", &Request::prerun_chain),
                                              optional("routeMatcher", &Request::route_matcher),
                                              optional("useCookieJar", &Request::use_cookie_jar),
                                              optional("tests", &Request::tests),
                                              optional("settings", &Request::settings),
                                              optional("scripts", &Request::scripts)};
};

}  // namespace quorvel::schema
