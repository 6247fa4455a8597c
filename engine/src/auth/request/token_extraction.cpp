/*
 * Turns an auth response into a named token, and a token into a number of seconds it may be kept.
 * With a configured extraction, the source picks the status, a header or a body path; without one,
 * a fixed list of member names is tried on the parsed body. Failures while extracting come back as
 * errors naming the provider, whereas the lifetime reader has no error path and falls back to a
 * default. No state is kept between calls.
 */
#include "auth/request/token_extraction.hpp"

#include <fmt/format.h>

#include <array>

#include "codec/base64.hpp"
#include "codec/jwt.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unsigned_decimal.hpp"

namespace quorvel::engine::auth::request {
namespace {

// Seconds, used whenever no usable expiry can be read.
constexpr std::uint64_t kDefaultLifetime = 3600;

EngineError no_token_at(const schema::AuthProvider& provider, std::string_view path) {
    return EngineError::auth(fmt::format(
        "provider '{}': no token at body path '{}' in auth response", provider.name, path));
}

// The value at a dotted path: each segment names a member of an object or
// indexes an array; empty segments are names like any other.
const nlohmann::ordered_json* walk(const nlohmann::ordered_json& root, std::string_view path) {
    // Points into the caller's document, so the result is valid only while that document lives.
    // For "data.0.jwt" the loop takes member data, then element 0, then member jwt.
    const nlohmann::ordered_json* current = &root;
    for (;;) {
        const auto dot = path.find('.');
        const std::string_view segment = path.substr(0, dot);
        if (current->is_object()) {
            const auto it = current->find(segment);
            if (it == current->end()) return nullptr;
            current = &*it;
        } else if (current->is_array()) {
            // A segment that is not an unsigned decimal, or is past the end, makes the path
            // missing. In a two-element array "1" is the last usable index.
            const auto index = text::parse_unsigned_decimal(segment, text::Overflow::refuse);
            if (!index || *index >= current->size()) return nullptr;
            current = &(*current)[*index];
        } else {
            // Path segments remain but the value is a scalar or null, so there is nothing to
            // descend into.
            return nullptr;
        }
        // Tested after the step, so the last segment is looked up too.
        if (dot == std::string_view::npos) return current;
        path.remove_prefix(dot + 1);
    }
}

[[nodiscard]] std::expected<std::string, EngineError> from_body_path(
    const schema::AuthProvider& provider, const EngineResponse& response, std::string_view path) {
    auto document = text::parse_json(response.body);
    if (!document) {
        return std::unexpected(EngineError::auth(fmt::format(
            "provider '{}': auth response wasn't JSON: {}", provider.name, document.error())));
    }
    const auto* value = walk(*document, path);
    // An explicit null counts as missing; otherwise the text "null" would be used as the token.
    if (!value || value->is_null()) return std::unexpected(no_token_at(provider, path));
    if (value->is_string()) return value->get<std::string>();
    // Other values become their JSON text: 42 gives "42", and an object gives its compact form.
    return text::compact_json(*value);
}

[[nodiscard]] std::expected<std::string, EngineError> well_known_member(
    const schema::AuthProvider& provider, const EngineResponse& response) {
    const auto document = text::parse_json(response.body);
    if (!document) {
        return std::unexpected(EngineError::auth(
            fmt::format("provider '{}': auth response wasn't JSON — configure an extraction "
                        "(token path)",
                        provider.name)));
    }
    static constexpr std::array<std::string_view, 6> kMembers{
        "token", "access_token", "accessToken", "idToken", "id_token", "jwt"};
    // A body that is valid JSON but not an object, such as a bare string, ends in the error below.
    if (document->is_object()) {
        for (const auto name : kMembers) {
            const auto it = document->find(name);
            // A member of another type is passed over, not refused: {"token": 5, "jwt": "x"}
            // yields "x". The list's order decides, not the order in the body.
            if (it != document->end() && it->is_string()) return it->get<std::string>();
        }
    }
    return std::unexpected(EngineError::auth(
        fmt::format("provider '{}': couldn't find a token in the auth response — set an "
                    "extraction (token path)",
                    provider.name)));
}

}  // namespace

std::expected<ExtractedToken, EngineError> extract_token(const schema::AuthProvider& provider,
                                                         const EngineResponse& response) {
    const auto& extract = provider.extract;
    if (!extract) {
        auto token = well_known_member(provider, response);
        if (!token) return std::unexpected(std::move(token.error()));
        return ExtractedToken{"token", std::move(*token)};
    }
    ExtractedToken out{extract->var.empty() ? std::string("token") : extract->var, {}};
    switch (extract->from) {
        case schema::ExtractSource::status:
            out.token = fmt::format("{}", response.status);
            return out;
        case schema::ExtractSource::header: {
            // Exact name: a header reported in lower case does not match "Authorization".
            const std::string name = extract->path.value_or("");
            const auto it = response.headers.find(name);
            if (it == response.headers.end()) {
                return std::unexpected(EngineError::auth(fmt::format(
                    "provider '{}': no header '{}' in auth response", provider.name, name)));
            }
            out.token = it->second;
            return out;
        }
        case schema::ExtractSource::body: {
            // An extraction without a path reads the top-level member "token", and unlike the
            // search above accepts values that are not strings.
            auto token = from_body_path(provider, response, extract->path.value_or("token"));
            if (!token) return std::unexpected(std::move(token.error()));
            out.token = std::move(*token);
            return out;
        }
    }
    // Reached only if the source is none of the three cases, since each of them returns.
    return std::unexpected(EngineError::auth("unknown extraction source"));
}

std::uint64_t token_lifetime_seconds(std::string_view token,
                                     std::optional<std::uint64_t> now_unix) {
    std::string_view payload = codec::jwt_payload_segment(token);
    // Padding is dropped first because the decoder is told to expect none.
    while (payload.ends_with('='))
        payload.remove_suffix(1);
    const auto bytes = codec::base64_decode_strict(payload, codec::Base64Alphabet::url_safe,
                                                   codec::Base64Padding::unpadded);
    if (!bytes) return kDefaultLifetime;
    const auto claims = text::parse_json(*bytes);
    if (!claims || !claims->is_object()) return kDefaultLifetime;
    const auto exp = claims->find("exp");
    // The type test is strict: an exp written as 1.7e9 parses as a floating-point number and gets
    // the default.
    if (exp == claims->end() || !exp->is_number_unsigned() || !now_unix) return kDefaultLifetime;
    const auto expires = exp->get<std::uint64_t>();
    // Compared before subtracting because unsigned subtraction would wrap. With now at 1000, an
    // exp of 1600 gives 600 and an exp of 900 gives 0.
    return expires > *now_unix ? expires - *now_unix : 0;
}

}  // namespace quorvel::engine::auth::request
