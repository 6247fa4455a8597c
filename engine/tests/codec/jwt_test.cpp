#include "codec/jwt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine::codec {
namespace {

TEST(Jwt, SegmentsAreBase64UrlWithoutPadding) {
    // "\xFB\xFF" has different digits in the two alphabets and needs padding.
    EXPECT_EQ(jwt_segment("\xFB\xFF"), "-_8");
    EXPECT_EQ(jwt_signing_input(R"({"alg":"HS256"})", R"({"sub":"a"})"),
              "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhIn0");
    EXPECT_EQ(jwt_token("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhIn0", "\xFB\xFF"),
              "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhIn0.-_8");
}

TEST(Jwt, PayloadSegmentIsBetweenTheFirstTwoDots) {
    struct Case {
        std::string_view token;
        std::string_view payload;
    };
    const std::vector<Case> cases = {
        {"h.p.s", "p"},       {"h.p", "p"},  // no signature: the rest of the token
        {"h.p.s.extra", "p"},                // later dots are the signature's business
        {"h..s", ""},         {"no-dot", ""}, {"", ""}, {".p.", "p"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jwt_payload_segment(c.token), c.payload) << c.token;
}

}  // namespace
}  // namespace quorvel::engine::codec
