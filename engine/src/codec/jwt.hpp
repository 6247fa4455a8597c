#pragma once
// The compact form of a JSON Web Token: base64url segments without padding,
// joined by dots (header.payload.signature). What goes into the header and
// the claims, and how a signature is made, stays with each token's maker.

#include <string>
#include <string_view>

namespace quorvel::engine::codec {

// One segment: the bytes in base64url without padding.
std::string jwt_segment(std::string_view bytes);

// "header.payload", the bytes a token's signature covers.
std::string jwt_signing_input(std::string_view header_json, std::string_view claims_json);

// The whole token: the signing input, a dot and the signature's segment.
std::string jwt_token(std::string signing_input, std::string_view signature);

// The payload segment of a token as written (between its first and second
// dot, or to the end); empty when the token has no dot.
std::string_view jwt_payload_segment(std::string_view token);

}  // namespace quorvel::engine::codec
