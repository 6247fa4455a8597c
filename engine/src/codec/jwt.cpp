/*
 * Builds the dotted compact form from raw JSON and signature bytes, and cuts the payload segment
 * back out without decoding or verifying it.
 */
#include "codec/jwt.hpp"

#include "codec/base64.hpp"

namespace quorvel::engine::codec {

std::string jwt_segment(std::string_view bytes) {
    return base64_encode(bytes, Base64Alphabet::url_safe, Base64Padding::unpadded);
}

std::string jwt_signing_input(std::string_view header_json, std::string_view claims_json) {
    std::string input = jwt_segment(header_json);
    input += '.';
    input += jwt_segment(claims_json);
    return input;
}

std::string jwt_token(std::string signing_input, std::string_view signature) {
    signing_input += '.';
    signing_input += jwt_segment(signature);
    return signing_input;
}

std::string_view jwt_payload_segment(std::string_view token) {
    const auto dot = token.find('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view rest = token.substr(dot + 1);
    // With no second dot, find gives npos and substr takes the rest: "a.b" gives "b". The result
    // is a view into the caller's token, so that text must outlive it.
    return rest.substr(0, rest.find('.'));
}

}  // namespace quorvel::engine::codec
