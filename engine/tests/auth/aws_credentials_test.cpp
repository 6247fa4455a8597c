/*
 * Checks AWS credential support without any network traffic: a provider lacking its configuration
 * is refused, and two helpers, one cleaning session names and one picking a field out of XML text,
 * are run on edge cases.
 */
#include "auth/aws/aws_credentials.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorvel::engine::auth::aws {
namespace {

// A provider of the kind without its `aws` configuration is refused by its
// resolver before anything is read or sent, and signing for it fails alike.
TEST(AwsConfiguration, AProviderWithoutItIsRefusedNamingTheProvider) {
    Authenticator authenticator;
    authenticator.set_resolver(schema::AuthProviderKind::awsSigV4,
                               std::make_shared<AwsAuthResolver>(protocol::http::PlainClient()));
    const schema::AuthProvider provider{.name = "api", .kind = schema::AuthProviderKind::awsSigV4};
    const schema::Environment environment;
    const EngineContextRefs context;
    const std::string expected =
        "auth failed: AWS provider 'api' has no `aws` configuration (region, service, credential "
        "references)";

    const auto outcome = authenticator.outcome(provider, std::nullopt, environment, context);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(), expected);
    // Signing does not go through the resolver, so it needs its own check; complete credentials
    // leave the missing configuration as the only reason to fail.
    const auto params =
        signing_params(provider, SigningCredentials{"AKID", "SECRET", {}}, environment);
    ASSERT_FALSE(params);
    EXPECT_EQ(params.error().display(), expected);
}

TEST(AwsRoleSettings, SessionNamesAreSanitisedAndCut) {
    // Replacement is per character, not per byte: "ë" takes two bytes in UTF-8 and "中" three, yet
    // each becomes one dash. A stray invalid byte also becomes one dash, and 50 characters are cut
    // to 40.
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
    // One document holds the edge cases: a repeated element, a start tag with an attribute, an
    // entity reference and an element that is never closed.
    const std::string xml =
        "<R><Credentials><AccessKeyId>\n  AK1 \n</AccessKeyId><AccessKeyId>AK2</AccessKeyId>"
        "<Token a=\"1\">x</Token><Amp>a&amp;b</Amp><Open>never closed</R>";
    EXPECT_EQ(xml_field(xml, "AccessKeyId"), "AK1");
    // Only a bare start tag matches, so the attribute makes this element count as absent.
    EXPECT_EQ(xml_field(xml, "Token"), std::nullopt);
    // The content comes back as written, with the reference unresolved.
    EXPECT_EQ(xml_field(xml, "Amp"), "a&amp;b");
    EXPECT_EQ(xml_field(xml, "Open"), std::nullopt);
    EXPECT_EQ(xml_field(xml, "Missing"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::engine::auth::aws
