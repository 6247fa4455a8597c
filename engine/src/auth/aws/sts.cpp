// STS AssumeRole: the signed form POST and the reading of its XML answer.

#include <fmt/format.h>

#include <chrono>
#include <map>

#include "auth/aws/aws_credentials.hpp"
#include "auth/aws/signing.hpp"
#include "auth/failure_body.hpp"
#include "protocol/http/url_serialization.hpp"
#include "quorvel/engine/auth/aws/sigv4.hpp"

namespace quorvel::engine::auth::aws {

// Trades base AWS credentials for those of a role: the form pairs are encoded once, signed with
// the base keys for "sts", posted, and three credential fields are read from the XML answer. One
// body string and one header map serve both the signature and the request, so an edit between
// signing and sending would make the two differ. A transport failure, a refused status and a
// missing field each come back as an auth error, so no partly filled credentials leave the
// function.
std::expected<SigningCredentials, EngineError> assume_role(
    const protocol::http::PlainClient& client, std::string_view provider_name,
    std::string_view endpoint, const FormPairs& parameters, const SigningCredentials& base,
    std::string_view region, std::optional<Clock::time_point> deadline) {
    const std::string body = form_pairs(parameters);
    std::map<std::string, std::string> headers{
        {"content-type", "application/x-www-form-urlencoded; charset=utf-8"}};
    const SigV4Params params{base, std::string(region), "sts"};
    // Sent in the form that is signed, so the host and path on the wire are
    // those signed; a query the endpoint carries is signed like any other.
    const auto parsed = protocol::http::parse_web_url(endpoint);
    const std::string url = parsed ? parsed->serialize(false, false) : std::string(endpoint);
    const std::string query = parsed ? canonical_query(parsed->query.value_or(""), {}) : "";
    auto authorization = sign_parts("POST", url, query, headers, body, params, WallClock::now());
    if (!authorization) return std::unexpected(std::move(authorization.error()));
    // Added after signing, since the signature cannot cover the header that carries it.
    headers.insert_or_assign("authorization", std::move(*authorization));

    protocol::http::PlainRequest request;
    request.method = "POST";
    // The query goes out in the same canonical spelling that was signed, and the question mark is
    // left off when there is none.
    request.url = query.empty() ? url : url + "?" + query;
    request.headers.assign(headers.begin(), headers.end());
    request.body = body;
    request.as_signed = true;
    auto reply = client.send(request, deadline);
    if (!reply) {
        return std::unexpected(EngineError::auth(
            fmt::format("STS AssumeRole request failed: {}", reply.error().text)));
    }
    if (!reply->success()) {
        const auto message = xml_field(reply->body, "Message");
        // An empty reason gives "403", a present one "403 Forbidden".
        const std::string status = reply->reason.empty()
                                       ? fmt::format("{}", reply->status)
                                       : fmt::format("{} {}", reply->status, reply->reason);
        return std::unexpected(EngineError::auth(
            fmt::format("AWS provider '{}': STS AssumeRole returned {}: {}", provider_name, status,
                        failure_body_excerpt(message ? *message : reply->body))));
    }
    SigningCredentials role;
    // Targets and kNames pair up by index, so both lists and the loop's 3 must change together.
    // emplace() fills the optional session token first, so that there is a string to point at.
    std::string* fields[] = {&role.access_key_id, &role.secret_access_key,
                             &role.session_token.emplace()};
    constexpr std::string_view kNames[] = {"AccessKeyId", "SecretAccessKey", "SessionToken"};
    for (std::size_t i = 0; i < 3; ++i) {
        auto value = xml_field(reply->body, kNames[i]);
        if (!value) {
            return std::unexpected(EngineError::auth(
                fmt::format("AWS provider '{}': STS AssumeRole response had no <{}>", provider_name,
                            kNames[i])));
        }
        *fields[i] = std::move(*value);
    }
    return role;
}

}  // namespace quorvel::engine::auth::aws
