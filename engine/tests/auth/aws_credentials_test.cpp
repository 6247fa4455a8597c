#include "auth/aws/aws_credentials.hpp"

#include <gtest/gtest.h>

namespace quorvel::engine::auth::aws {
namespace {

TEST(AwsRoleSettings, SessionNamesAreSanitisedAndCut) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"ci runner/main", "ci-runner-main"},
        {"a+b=c,d.e@f-g_h", "a+b=c,d.e@f-g_h"},
        {"zoë 中", "zo---"},
        {std::string("a\xff"
                     "b"),
         "a-b"},
        {std::string(50, 'x'), std::string(40, 'x')},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitize_session_name(c.in), c.out) << c.in;
}

TEST(AwsRoleSettings, XmlFieldTakesTheFirstPlainElementTrimmed) {
    const std::string xml =
        "<R><Credentials><AccessKeyId>\n  AK1 \n</AccessKeyId><AccessKeyId>AK2</AccessKeyId>"
        "<Token a=\"1\">x</Token><Amp>a&amp;b</Amp><Open>never closed</R>";
    EXPECT_EQ(xml_field(xml, "AccessKeyId"), "AK1");
    EXPECT_EQ(xml_field(xml, "Token"), std::nullopt);
    EXPECT_EQ(xml_field(xml, "Amp"), "a&amp;b");
    EXPECT_EQ(xml_field(xml, "Open"), std::nullopt);
    EXPECT_EQ(xml_field(xml, "Missing"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::engine::auth::aws
