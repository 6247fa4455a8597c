/*
 * Pins down the names that stand for enumerators in the file formats and the message given for a
 * name outside them. The checks rest on the table in EnumTraits and the functions that work with
 * it: unknown_variant_message builds the error text, find_variant turns a name into an
 * enumerator's number, and name_of goes back from enumerator to name. The expected texts are typed
 * out by hand, so a name that is changed, moved or dropped in a table fails a comparison here.
 */
#include "quorvel/schema/records/enums.hpp"

#include <gtest/gtest.h>

namespace quorvel::schema {
namespace {

// The enumeration must be named at the call, since no argument carries its type. The default text
// is the `x` that the first test expects to see quoted in its messages.
template <FileEnum E>
std::string unknown(std::string_view text = "x") {
    return unknown_variant_message(EnumTraits<E>::table, text);
}

// The wording depends on the number of names: two are joined by "or", as for BodyPartKind, while
// three or more follow "one of", as for ExtractSource. An alias takes its own place in the list,
// which is why `utility` stands beside `generator`.
TEST(Enumerations, UnknownVariantListsEveryNameInDeclaredOrder) {
    struct Row {
        std::string message, expected;
    };
    const Row rows[] = {
        {unknown<Protocol>(), "one of `http`, `grpc`, `graphql`, `websocket`, `langgraph`, `mcp`"},
        {unknown<HttpMethod>(),
         "one of `GET`, `HEAD`, `POST`, `PUT`, `PATCH`, `DELETE`, `OPTIONS`"},
        {unknown<AssertSource>(),
         "one of `status`, `body`, `header`, `var`, `duration`, `size`, `cookie`"},
        {unknown<AssertOp>(),
         "one of `eq`, `ne`, `contains`, `notContains`, `startsWith`, `endsWith`, `gt`, `gte`, "
         "`lt`, `lte`, `between`, `exists`, `isEmpty`, `length`, `in`, `notIn`, `matches`, "
         "`schema`"},
        {unknown<BodyKind>(), "one of `text`, `multipart`, `file`"},
        {unknown<BodyPartKind>(), "`text` or `file`"},
        {unknown<GrpcDescriptorSource>(), "one of `proto`, `descriptorSet`, `reflection`"},
        {unknown<StreamMode>(), "`stream` or `buffered`"},
        {unknown<ChainNodeKind>(),
         "one of `request`, `input`, `environment`, `math`, `transform`, `generator`, `utility`, "
         "`set`, `aggregate`, `script`, `assert`, `condition`, `router`, `loop`, `merge`, "
         "`split`, `delay`"},
        {unknown<NodeErrorPolicy>(), "`abort` or `continue`"},
        {unknown<ChainRegion>(), "`main` or `teardown`"},
        {unknown<ExtractSource>(), "one of `body`, `header`, `status`"},
        {unknown<UtilityFn>(),
         "one of `uuid`, `randomInt`, `randomString`, `timestamp`, `sequence`, `list`"},
        {unknown<AuthProviderKind>(),
         "one of `script`, `integration`, `request`, `oauth2`, `awsSigV4`"},
        {unknown<AuthIntegration>(), "one of `keycloak`, `clerk`, `auth0`, `firebase`, `supabase`"},
        {unknown<OAuthGrant>(),
         "one of `authorizationCode`, `clientCredentials`, `deviceCode`, `refreshToken`"},
        {unknown<OAuthClientAuth>(), "one of `basic`, `post`, `none`"},
        {unknown<InjectTarget>(), "one of `header`, `query`, `cookie`, `body`, `variable`"},
        {unknown<InlineAuthScheme>(), "one of `bearer`, `basic`, `apiKey`"},
        {unknown<SpecSourceKind>(), "one of `openapi`, `grpcReflection`, `graphql`, `mcp`"},
        {unknown<HttpVersion>(), "one of `auto`, `http1`, `http2`"},
        {unknown<GrpcCompression>(), "one of `none`, `gzip`, `zstd`"},
        {unknown<ApiProviderKind>(), "one of `openapi`, `grpc`, `grpcReflection`, `graphql`"},
        {unknown<EndpointGroupBy>(), "one of `tag`, `path`, `method`, `none`"},
        {unknown<RouteMatcherKind>(), "one of `kong`, `nginx`, `envoy`"},
    };
    // Rows hold just the part after "expected", so the common start of the message is joined on
    // here.
    for (const Row& r : rows)
        EXPECT_EQ(r.message, "unknown variant `x`, expected " + r.expected);
}

TEST(Enumerations, NameLookupIsExactWithOneAlias) {
    const EnumTable& kinds = EnumTraits<ChainNodeKind>::table;
    // The alias works one way: both names lead to generator, but name_of gives back `generator`,
    // so a record read with `utility` has no trace of that spelling in its kind.
    EXPECT_EQ(find_variant(kinds, "utility"), static_cast<int>(ChainNodeKind::generator));
    EXPECT_EQ(find_variant(kinds, "generator"), static_cast<int>(ChainNodeKind::generator));
    // `delay` comes after the alias in the list of names. The result is compared with the
    // enumerator's own number, whatever place the name has in the list.
    EXPECT_EQ(find_variant(kinds, "delay"), static_cast<int>(ChainNodeKind::delay));
    EXPECT_EQ(name_of(ChainNodeKind::generator), "generator");
    EXPECT_EQ(name_of(ChainNodeKind::set), "set");
    const EnumTable& methods = EnumTraits<HttpMethod>::table;
    // A failed lookup gives -1, which cannot be mistaken for a match at 0. Case, surrounding
    // spaces, empty text and a number written as text must not be forgiven.
    for (std::string_view text : {"get", " GET", "GET ", "", "0", "Get"}) {
        EXPECT_EQ(find_variant(methods, text), -1) << text;
    }
    EXPECT_EQ(find_variant(EnumTraits<OAuthGrant>::table, "authorizationcode"), -1);
    EXPECT_EQ(find_variant(EnumTraits<HttpVersion>::table, "HTTP2"), -1);
    // Each enumeration matches only its own names.
    EXPECT_EQ(find_variant(EnumTraits<ExtractSource>::table, "status"), 2);
    // The same word has a different number in another table, 2 above and 0 here, so a result means
    // nothing without its enumeration.
    EXPECT_EQ(find_variant(EnumTraits<AssertSource>::table, "status"), 0);
    // Empty text is quoted like other text, leaving two backquotes side by side.
    EXPECT_EQ(unknown<HttpMethod>(""),
              "unknown variant ``, expected one of `GET`, `HEAD`, `POST`, "
              "`PUT`, `PATCH`, `DELETE`, `OPTIONS`");
    // Control characters stay as they are; escaping is the printer's job.
    EXPECT_EQ(unknown<StreamMode>("a\x1b"),
              "unknown variant `a\x1b`, expected `stream` or `buffered`");
}

// The display name is the file name with its first letter raised and the rest kept, so `openapi`
// gives "Openapi" and `grpcReflection` keeps its inner capital.
TEST(Enumerations, ProviderKindDisplayNames) {
    EXPECT_EQ(display_name(ApiProviderKind::openapi), "Openapi");
    EXPECT_EQ(display_name(ApiProviderKind::grpc), "Grpc");
    EXPECT_EQ(display_name(ApiProviderKind::grpcReflection), "GrpcReflection");
    EXPECT_EQ(display_name(ApiProviderKind::graphql), "Graphql");
}

}  // namespace
}  // namespace quorvel::schema
