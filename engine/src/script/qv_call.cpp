/*
 * Answers the helper calls scripts make by operation name, with arguments and answers both as JSON
 * text. qv_call parses the arguments, finds the name in kOperations and runs that entry; the
 * operation returns a JSON value or a message, and answer() wraps either one. Operations look up
 * arguments with member(), turn data into bytes with read_data_arg or decode_base64_any, and leave
 * digests, signatures and encodings to codec. Nothing is remembered from one call to the next.
 */
#include "script/qv_call.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <limits>

#include "codec/base64.hpp"
#include "codec/digest.hpp"
#include "codec/hex.hpp"
#include "codec/jwt.hpp"
#include "codec/rsa_signature.hpp"
#include "quorvel/engine/base/unix_clock.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine::script {
namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, std::string>;
using codec::Base64Alphabet;
using codec::Base64Padding;

std::unexpected<std::string> failure(std::string message) {
    return std::unexpected(std::move(message));
}

// A name inside a message: in double quotes, escaped as a JSON string is.
std::string quoted_name(std::string_view name) {
    std::string out;
    text::append_json_string(out, name);
    return out;
}

// Changes ASCII letters alone; other bytes, including those of multi-byte UTF-8 characters, pass
// through untouched.
std::string ascii_case(std::string_view text, bool upper) {
    std::string out(text);
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Gives nullptr both for a missing name and for a value that is not an object, so callers need one
// check. The pointer leads into `object` and is good only while that value lives unchanged.
const Json* member(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::string string_or_empty(const Json* value) {
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::string base64url(std::string_view bytes) {
    return codec::base64_encode(bytes, Base64Alphabet::url_safe, Base64Padding::unpadded);
}

// A missing or non-string encoding means hex. Names are matched exactly, so "Base64" is refused,
// unlike algorithm names, whose case is folded by the callers.
[[nodiscard]] std::expected<std::string, std::string> encode_bytes(std::string_view bytes,
                                                                   const Json* encoding) {
    if (!encoding || !encoding->is_string()) return codec::hex_encode(bytes);
    const std::string name = encoding->get<std::string>();
    if (name == "hex") return codec::hex_encode(bytes);
    if (name == "base64") return codec::base64_encode(bytes);
    if (name == "base64url") return base64url(bytes);
    return failure(
        fmt::format("unsupported encoding {} (hex, base64, base64url)", quoted_name(name)));
}

// Expects a lower-case name. Anything else gives nullopt, which op_jwt_sign uses to tell the
// shared-secret algorithms from the rest.
std::optional<codec::DigestAlgorithm> hmac_algorithm(std::string_view lower) {
    if (lower == "sha256") return codec::DigestAlgorithm::sha256;
    if (lower == "sha384") return codec::DigestAlgorithm::sha384;
    if (lower == "sha512") return codec::DigestAlgorithm::sha512;
    return std::nullopt;
}

Result op_hmac(const Json& args) {
    const Json* algorithm = member(args, "algorithm");
    const std::string name =
        algorithm && algorithm->is_string() ? algorithm->get<std::string>() : "sha256";
    // Key and data are read before the algorithm is checked, so a malformed key is reported ahead
    // of an unknown algorithm.
    auto key = read_data_arg(member(args, "key"), "key");
    if (!key) return failure(key.error());
    auto data = read_data_arg(member(args, "data"), "data");
    if (!data) return failure(data.error());
    const std::string lower = ascii_case(name, false);
    const auto chosen = hmac_algorithm(lower);
    if (!chosen) {
        return failure(fmt::format("qv.hmac: unsupported algorithm {} (sha256, sha384, sha512)",
                                   quoted_name(lower)));
    }
    auto encoded = encode_bytes(codec::hmac(*chosen, *key, *data), member(args, "encoding"));
    if (!encoded) return failure(encoded.error());
    return Json(*encoded);
}

Result op_sha256(const Json& args) {
    auto data = read_data_arg(member(args, "data"), "data");
    if (!data) return failure(data.error());
    auto encoded = encode_bytes(codec::digest(codec::DigestAlgorithm::sha256, *data),
                                member(args, "encoding"));
    if (!encoded) return failure(encoded.error());
    return Json(*encoded);
}

Result encode_with(const Json& args, Base64Alphabet alphabet, Base64Padding padding) {
    auto data = read_data_arg(member(args, "data"), "data");
    if (!data) return failure(data.error());
    return Json(codec::base64_encode(*data, alphabet, padding));
}

// Both decode operations come here and accept either alphabet; `operation` serves only to name the
// helper in messages.
Result decode_with(const Json& args, std::string_view operation) {
    const auto bytes = decode_base64_any(string_or_empty(member(args, "data")));
    if (!bytes) return failure(fmt::format("qv.{}: not valid base64", operation));
    // The result travels back to the script as a JSON string, which holds text, so bytes that are
    // not UTF-8 are refused instead of being altered on the way.
    if (!text::is_valid_utf8(*bytes))
        return failure(fmt::format("qv.{}: the decoded bytes are not UTF-8 text", operation));
    return Json(*bytes);
}

Result op_jwt_decode(const Json& args) {
    // Kept in a named local because `token` is a view into it.
    const std::string token_text = string_or_empty(member(args, "token"));
    const std::string_view token = text::trim(token_text);
    const std::string_view payload = codec::jwt_payload_segment(token);
    // Caught before decoding, since decode_base64_any takes empty text as zero bytes and the
    // failure would then be reported as bad JSON.
    if (payload.empty())
        return failure("qv.jwt.decode: not a JWT (expected three dot-separated segments)");
    const auto bytes = decode_base64_any(payload);
    if (!bytes) return failure("qv.jwt.decode: payload is not base64url");
    auto parsed = text::parse_json(*bytes);
    if (!parsed)
        return failure(fmt::format("qv.jwt.decode: payload is not JSON: {}", parsed.error()));
    return std::move(*parsed);
}

// Accepts integers from zero up. 3600 gives 3600, while -5, 1.5 and "60" give nullopt. The signed
// branch serves values stored as signed integers, and its check for zero or more keeps the cast
// from wrapping.
std::optional<std::uint64_t> whole_seconds(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    return std::nullopt;
}

// Goes from PEM text to DER bytes, to a key, to the signature over `input`, with a separate
// message for the step that fails. Unlike the shared-secret keys, this one must be a plain string;
// the {hex: …} and {base64: …} forms are refused.
[[nodiscard]] std::expected<std::string, std::string> rs256_signature(const Json* key,
                                                                      std::string_view input) {
    if (!key || !key->is_string())
        return failure("qv.jwt.sign: RS256 needs a PKCS#8 PEM private key as a string");
    const auto der = codec::pem_bytes(key->get<std::string>());
    if (!der) return failure("qv.jwt.sign: the key is not valid PEM");
    const auto signing_key = codec::RsaSigningKey::from_pkcs8(*der);
    if (!signing_key)
        return failure(fmt::format("qv.jwt.sign: not a PKCS#8 RSA key: {}", signing_key.error()));
    auto signature = signing_key->sign(input);
    if (!signature)
        return failure(fmt::format("qv.jwt.sign: signing failed: {}", signature.error()));
    return std::move(*signature);
}

Result op_jwt_sign(const Json& args) {
    const Json* options_member = member(args, "options");
    static const Json kNoOptions = Json::object();
    const Json& options =
        options_member && options_member->is_object() ? *options_member : kNoOptions;
    const Json* alg_member = member(options, "alg");
    // Upper-cased so that "hs256" selects HS256; a missing or non-string alg selects it too.
    const std::string alg = ascii_case(
        alg_member && alg_member->is_string() ? alg_member->get<std::string>() : "HS256", true);

    const Json* payload = member(args, "payload");
    Json claims = Json::object();
    // A missing or null payload signs an empty set of claims; other values that are not objects
    // are refused.
    if (payload && payload->is_object()) {
        claims = *payload;
    } else if (payload && !payload->is_null()) {
        return failure("qv.jwt.sign: the payload must be an object");
    }
    const std::uint64_t now = unix_seconds_now().value_or(0);
    // A payload's own iat is kept, but exp below is counted from `now`, not from that iat.
    if (!claims.contains("iat")) claims["iat"] = now;
    // Replaces an exp already in the payload. With now 1000 and expiresIn 60, exp becomes 1060.
    // The comparison is written as a subtraction because now + lifetime could wrap round; when it
    // would, exp is left as it was.
    if (const auto lifetime = whole_seconds(member(options, "expiresIn"))) {
        if (*lifetime <= std::numeric_limits<std::uint64_t>::max() - now)
            claims["exp"] = now + *lifetime;
    }
    const Json* header_member = member(options, "header");
    Json header = header_member && header_member->is_object() ? *header_member : Json::object();
    // Set after the caller's header is copied, so the header names the algorithm that really
    // signs, whatever `alg` the caller put there. A caller's typ is kept.
    header["alg"] = alg;
    if (!header.contains("typ")) header["typ"] = "JWT";

    // The signature covers exactly this text, and the token is built from the same string, so the
    // header and claims must be final by now.
    std::string input =
        codec::jwt_signing_input(text::compact_json(header), text::compact_json(claims));
    std::string signature;
    // Maps the JWT name to its digest name: HS384 gives sha384. Other names give "", for which
    // hmac_algorithm returns nullopt, leaving RS256 or the refusal to the branches below.
    if (const auto shared = hmac_algorithm(alg == "HS256"   ? "sha256"
                                           : alg == "HS384" ? "sha384"
                                           : alg == "HS512" ? "sha512"
                                                            : "")) {
        auto key = read_data_arg(member(args, "key"), "key");
        if (!key) return failure(key.error());
        // read_data_arg turns a missing or null key into empty bytes without an error, so the
        // empty key has to be caught here.
        if (key->empty()) return failure("qv.jwt.sign: a shared-secret algorithm needs a key");
        signature = codec::hmac(*shared, *key, input);
    } else if (alg == "RS256") {
        auto signed_ = rs256_signature(member(args, "key"), input);
        if (!signed_) return failure(signed_.error());
        signature = std::move(*signed_);
    } else {
        return failure(fmt::format("qv.jwt.sign: unsupported alg {} (HS256, HS384, HS512, RS256)",
                                   quoted_name(alg)));
    }
    return Json(codec::jwt_token(std::move(input), signature));
}

struct Operation {
    std::string_view name;
    Result (*run)(const Json& args);
};

// The names must match those the prelude passes to __qvCall. Keep the array size equal to the
// number of entries: too many do not compile, and too few leave a blank entry whose function
// pointer is null.
const std::array<Operation, 8> kOperations{{
    {"hmac", &op_hmac},
    {"sha256", &op_sha256},
    {"base64.encode",
     [](const Json& a) { return encode_with(a, Base64Alphabet::standard, Base64Padding::padded); }},
    {"base64url.encode",
     [](const Json& a) {
         return encode_with(a, Base64Alphabet::url_safe, Base64Padding::unpadded);
     }},
    {"base64.decode", [](const Json& a) { return decode_with(a, "base64.decode"); }},
    {"base64url.decode", [](const Json& a) { return decode_with(a, "base64url.decode"); }},
    {"jwt.decode", &op_jwt_decode},
    {"jwt.sign", &op_jwt_sign},
}};

// Callers pass "value" or "error". The prelude tests for `error` first, so a value of null still
// counts as success.
std::string answer(const char* member_name, Json value) {
    Json out = Json::object();
    out[member_name] = std::move(value);
    return text::compact_json(out);
}

}  // namespace

// `field` only labels the messages, as in "key: not valid hex". The string "hi" and {hex: "6869"}
// give the same two bytes, the number 12 gives the text "12", and [1,2] gives "[1,2]".
std::expected<std::string, std::string> read_data_arg(const Json* value, std::string_view field) {
    if (!value || value->is_null()) return std::string();
    if (value->is_string()) return value->get<std::string>();
    if (value->is_object()) {
        // hex wins when both forms are present. A hex member that is not a string is passed over,
        // so base64 is tried next.
        if (const Json* hex = member(*value, "hex"); hex && hex->is_string()) {
            auto bytes = codec::hex_decode(text::trim(hex->get_ref<const std::string&>()));
            if (!bytes) return failure(fmt::format("{}: not valid hex", field));
            return std::move(*bytes);
        }
        if (const Json* base64 = member(*value, "base64"); base64 && base64->is_string()) {
            auto bytes = decode_base64_any(base64->get_ref<const std::string&>());
            if (!bytes) return failure(fmt::format("{}: not valid base64", field));
            return std::move(*bytes);
        }
        return failure(fmt::format("{}: expected a string, {{hex: …}} or {{base64: …}}", field));
    }
    return text::compact_json(*value);
}

// Lets scripts pass base64 without saying which variant it is. Text containing - or _ can pass
// only in the URL-safe rounds, and text containing + or / only in the standard ones.
std::optional<std::string> decode_base64_any(std::string_view text) {
    const std::string_view trimmed = text::trim(text);
    // Empty input is a success with zero bytes, distinct from the nullopt that means no variant
    // fitted.
    if (trimmed.empty()) return std::string();
    for (const auto alphabet : {Base64Alphabet::standard, Base64Alphabet::url_safe}) {
        for (const auto padding : {Base64Padding::padded, Base64Padding::unpadded}) {
            if (auto bytes = codec::base64_decode_strict(trimmed, alphabet, padding)) return bytes;
        }
    }
    return std::nullopt;
}

std::string qv_call(std::string_view operation, std::string_view arguments) {
    // Parsed before the name is looked up, so malformed arguments are reported even for an unknown
    // operation.
    auto parsed = text::parse_json(arguments);
    if (!parsed) return answer("error", fmt::format("bad arguments: {}", parsed.error()));
    for (const Operation& known : kOperations) {
        if (known.name != operation) continue;
        auto result = known.run(*parsed);
        return result ? answer("value", std::move(*result)) : answer("error", result.error());
    }
    return answer("error", fmt::format("qv: unknown function {}", quoted_name(operation)));
}

}  // namespace quorvel::engine::script
