/*
 * Rewrites a unary gRPC request as the HTTP request its method's annotation describes. The service
 * and method are looked up in the pool, the first binding supplies verb, path and body rule, and
 * the message's fields are spread over path, body and query. The path is expanded first, because
 * the fields it uses must be known before the body or query is filled. Failures along the way come
 * back as route matcher errors. Moving the query into the URL is a separate step for the caller.
 */
#include "transcode/transcode_request.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <utility>

#include "proto/http_rule.hpp"
#include "proto/service_lookup.hpp"
#include "quorvel/engine/protocol/http/request_building.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "transcode/body_rule.hpp"
#include "transcode/path_template.hpp"

namespace quorvel::engine::transcode {
namespace {

using Json = nlohmann::ordered_json;

EngineError failure(std::string text) {
    return EngineError::route_matcher(std::move(text));
}

// A missing or blank message counts as an empty object, so a template without fields still
// expands.
[[nodiscard]] std::expected<Json, EngineError> request_message(const schema::GrpcCall& call) {
    if (!call.message || text::trim(*call.message).empty()) return Json::object();
    auto parsed = text::parse_json(*call.message);
    if (!parsed)
        return std::unexpected(failure("transcode: invalid message JSON: " + parsed.error()));
    return std::move(*parsed);
}

schema::Body json_body(const Json& value) {
    return schema::Body{
        "application/json", text::compact_json(value), std::nullopt, {}, std::nullopt};
}

// Percent-encoding of all but letters, digits and "-._~".
std::string encode_unreserved(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // isalnum is undefined for negative values, which a signed char would give for bytes from
        // 0x80 up.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.append(fmt::format("%{:02X}", byte));
        }
    }
    return out;
}

}  // namespace

schema::Request query_into_url(schema::Request request) {
    request.url = protocol::http::append_query(
        request.url, protocol::http::collect_query(request.query), &encode_unreserved);
    // The parameters now stand in the URL; left here as well, they could be added a second time.
    request.query.clear();
    return request;
}

std::string http_base_url(std::string_view target) {
    std::string_view base = text::trim(target);
    // The expanded path is joined on directly, so "host/" and "/v1" would otherwise give a double
    // slash.
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSchemes{{
        {"grpcs://", "https://"},
        {"grpc://", "http://"},
        {"http://", "http://"},
        {"https://", "https://"},
    }};
    for (const auto& [from, to] : kSchemes) {
        if (base.starts_with(from)) return fmt::format("{}{}", to, base.substr(from.size()));
    }
    return fmt::format("http://{}", base);
}

std::expected<schema::HttpMethod, EngineError> http_method(std::string_view verb) {
    static constexpr std::array<std::pair<std::string_view, schema::HttpMethod>, 5> kVerbs{{
        {"GET", schema::HttpMethod::GET},
        {"PUT", schema::HttpMethod::PUT},
        {"POST", schema::HttpMethod::POST},
        {"PATCH", schema::HttpMethod::PATCH},
        {"DELETE", schema::HttpMethod::DELETE},
    }};
    // The comparison is exact, so a lower-case "get" is refused like a custom verb.
    for (const auto& [name, method] : kVerbs) {
        if (name == verb) return method;
    }
    return std::unexpected(
        failure(fmt::format("transcode: custom verb '{}' is not supported", verb)));
}

std::expected<schema::Request, EngineError> transcode_request(const schema::Request& request,
                                                              const proto::Pool& pool) {
    if (!request.grpc) return std::unexpected(failure("transcode: not a gRPC request"));
    const schema::GrpcCall& call = *request.grpc;
    const auto* service = pool.descriptors().FindServiceByName(call.service);
    if (!service) {
        return std::unexpected(
            failure(fmt::format("transcode: service '{}' not in proto", call.service)));
    }
    const auto* method = proto::find_method(*service, call.method);
    if (!method) {
        return std::unexpected(
            failure(fmt::format("transcode: method '{}' not in proto", call.method)));
    }
    if (method->client_streaming() || method->server_streaming()) {
        return std::unexpected(failure(fmt::format(
            "transcode: '{}' is a streaming method — only unary methods transcode to REST",
            call.method)));
    }
    const auto bindings = proto::method_bindings(*method);
    if (bindings.empty()) {
        return std::unexpected(
            failure(fmt::format("transcode: '{}' has no google.api.http annotation", call.method)));
    }
    // Further bindings are not tried, even when the message lacks a path field that this one
    // needs.
    const proto::HttpBinding& binding = bindings.front();
    auto message = request_message(call);
    if (!message) return std::unexpected(std::move(message.error()));
    auto expanded = expand_template(binding.path, *message);
    if (!expanded) return std::unexpected(std::move(expanded.error()));
    auto verb = http_method(binding.verb);
    if (!verb) return std::unexpected(std::move(verb.error()));

    // Works on a copy, so call keeps referring to the caller's request after grpc is reset below.
    // Query parameters already set are carried over, and flattened fields of the same name replace
    // them.
    schema::Request http = request;
    http.protocol = schema::Protocol::http;
    http.method = *verb;
    http.grpc.reset();
    http.body.reset();
    // Without a body rule, every scalar that flatten_query reaches and the path did not use
    // becomes a query parameter.
    if (!binding.body) {
        flatten_query(*message, expanded->bound, http.query);
    } else if (*binding.body == "*") {
        // The message is moved from here, which is fine only because this branch does not read it
        // again.
        http.body = json_body(without_fields(std::move(*message), expanded->bound));
    } else {
        const Json* value = value_at(*message, *binding.body);
        // A body field missing from the message is sent as JSON null.
        http.body = json_body(value ? *value : Json());
        // Marks the body field as used, so that its content is not repeated in the query. With
        // body "book" and message {"book":{"id":7},"lang":"en"}, the body is {"id":7} and only
        // lang=en is added to the query.
        expanded->bound.push_back(*binding.body);
        flatten_query(*message, expanded->bound, http.query);
    }
    http.url = http_base_url(request.url) + expanded->path;
    return http;
}

}  // namespace quorvel::engine::transcode
