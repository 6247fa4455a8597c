// What an auth error shows of a reply: credentials masked wherever they sit,
// a long reply cut on a character boundary, a success named by its members.

#include "auth/failure_body.hpp"

#include <gtest/gtest.h>

namespace quorvel::engine::auth {
namespace {

TEST(FailureBodyExcerpt, MasksCredentialsAndCutsLongReplies) {
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ4In0.c2lnbmF0dXJl";
    struct Case {
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"error":"invalid_grant","access_token":"abc","nested":{"Refresh-Token":"r","n":1}})",
         R"({"error":"invalid_grant","access_token":"***","nested":{"Refresh-Token":"***","n":1}})"},
        {R"([{"client_secret":"s"},{"password":"p","apiKey":"k","idToken":"i"}])",
         R"([{"client_secret":"***"},{"password":"***","apiKey":"***","idToken":"***"}])"},
        {"upstream said " + jwt + " was bad", "upstream said *** was bad"},
        {R"({"error_description":"token )" + jwt + R"( expired"})",
         R"({"error_description":"token *** expired"})"},
        {"plain text", "plain text"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(failure_body_excerpt(c.body), c.expected);
    }

    const std::string long_body = std::string(511, 'a') + "é" + std::string(100, 'b');
    const std::string cut = failure_body_excerpt(long_body);
    EXPECT_EQ(cut, std::string(511, 'a') + "…");
}

TEST(MemberNames, NamesTheMembersOfAnObjectOnly) {
    EXPECT_EQ(member_names(R"({"access_token":"t","expires_in":60})"), "access_token, expires_in");
    EXPECT_EQ(member_names("[1]"), "");
    EXPECT_EQ(member_names("not json"), "");
}

}  // namespace
}  // namespace quorvel::engine::auth
