// Every record's own texts: the key list of its unknown-field message and the
// "struct X" of its type errors, and every enumeration field's list of names.
// The expected texts are typed from the file formats' documentation, never
// derived from the record descriptions, so a description that drifts (a key
// renamed, reordered, dropped) fails here.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "record_test_support.hpp"

namespace quorvel::schema {
namespace {

using record_tests::via_text;
using record_tests::via_tree;

using Reader = std::function<std::string(std::string_view)>;

// Ties a record's name and key list to the two ways of reading it. The readers are stored as
// std::function, which hides the record type and lets rows for different records share one vector.
struct RecordRow {
    // Must be the name used in the "struct X" of type errors; it also labels failures.
    std::string record;
    Reader tree;
    Reader text;
    std::string keys;  // the "expected …" part of the unknown-field message
};

// The record type appears only as a template argument and is fixed inside the two lambdas. They
// call the helpers without an output record, because the tests look at the returned message alone.
template <class R>
RecordRow message_row(std::string record, std::string keys) {
    return {std::move(record), [](std::string_view t) { return via_tree<R>(t); },
            [](std::string_view t) { return via_text<R>(t); }, std::move(keys)};
}

// To add a record, type its row here and raise the expected count in EveryRecordIsListed. The key
// list must follow the order of declaration and the wording rule of the messages: two keys are
// written "`a` or `b`", as for ProxyAuth, and three or more as "one of" with commas, as for
// ProxySettings. The order of the rows themselves has no effect on the results.
std::vector<RecordRow> all_records() {
    return {
        message_row<SendSettings>(
            "SendSettings",
            "one of `timeoutMs`, `insecure`, `followRedirects`, `maxRedirects`, "
            "`maxResponseBytes`, `httpVersion`, `proxy`, `tls`, `grpc`"),
        message_row<TlsSettings>(
            "TlsSettings",
            "one of `clientCertRef`, `clientKeyRef`, `caBundlePath`, `useOsTrustStore`"),
        message_row<ProxySettings>("ProxySettings", "one of `url`, `noProxy`, `auth`"),
        message_row<ProxyAuth>("ProxyAuth", "`username` or `passwordRef`"),
        message_row<GrpcSettings>("GrpcSettings",
                                  "one of `maxDecodingMessageBytes`, `maxEncodingMessageBytes`, "
                                  "`sendCompression`, `acceptCompression`"),
        message_row<Body>("Body", "one of `contentType`, `content`, `kind`, `parts`, `filePath`"),
        message_row<BodyPart>(
            "BodyPart", "one of `name`, `kind`, `value`, `filePath`, `contentType`, `fileName`"),
        message_row<RequestScripts>("RequestScripts", "`pre` or `post`"),
        message_row<Assertion>("Assertion", "one of `source`, `path`, `op`, `expected`"),
        message_row<AuthRef>("AuthRef", "one of `provider`, `sender`, `inject`, `inline`"),
        message_row<AuthInject>("AuthInject", "one of `target`, `name`, `template`"),
        message_row<InlineAuth>("InlineAuth",
                                "one of `scheme`, `placement`, `name`, `username`, `valueRef`"),
        message_row<RouteMatcherRef>("RouteMatcherRef",
                                     "one of `matcher`, `upstream`, `gatewayUrl`"),
        message_row<GraphqlCall>("GraphqlCall", "one of `query`, `variables`, `operationName`"),
        message_row<McpCall>("McpCall", "`tool` or `arguments`"),
        message_row<LangGraphCall>("LangGraphCall",
                                   "one of `input`, `streamMode`, `eventsVersion`, `customFields`"),
        message_row<LangGraphFieldSpec>("LangGraphFieldSpec", "`name` or `path`"),
        message_row<GrpcCall>(
            "GrpcCall",
            "one of `descriptorSource`, `protoPath`, `descriptorSetPath`, `service`, "
            "`method`, `message`, `messages`"),
        message_row<Request>(
            "Request",
            "one of `name`, `protocol`, `method`, `url`, `query`, `headers`, `body`, "
            "`auth`, `grpc`, `graphql`, `langgraph`, `mcp`, `prerunChain`, "
            "`routeMatcher`, `useCookieJar`, `tests`, `settings`, `scripts`"),
        message_row<OAuthConfig>(
            "OAuthConfig",
            "one of `grant`, `issuer`, `authorizationUrl`, `tokenUrl`, "
            "`deviceAuthorizationUrl`, `userinfoUrl`, `sendersUrl`, `clientId`, "
            "`clientSecretRef`, `refreshTokenRef`, `scopes`, `audience`, "
            "`redirectPort`, `redirectPath`, `pkce`, `clientAuth`, `extraParams`, "
            "`tokenField`"),
        message_row<AuthProvider>(
            "AuthProvider",
            "one of `name`, `kind`, `script`, `integration`, `request`, `extract`, "
            "`oauth`, `aws`, `config`, `secretRefs`, `senders`, `inject`"),
        message_row<AwsSigV4Config>(
            "AwsSigV4Config",
            "one of `region`, `service`, `accessKeyIdRef`, `secretAccessKeyRef`, "
            "`sessionTokenRef`, `stsEndpoint`"),
        message_row<AuthSender>("AuthSender",
                                "one of `id`, `label`, `tenant`, `secretRef`, `vars`"),
        message_row<Extraction>("Extraction", "one of `var`, `from`, `path`"),
        message_row<RouteMatcher>("RouteMatcher",
                                  "one of `name`, `kind`, `config`, `overrides`, `transcodes`"),
        message_row<RouteOverride>("RouteOverride", "one of `upstream`, `from`, `to`"),
        message_row<Collection>("Collection",
                                "one of `formatVersion`, `name`, `requests`, `environments`, "
                                "`pipelines`, `specSources`, `authProviders`, `routeMatchers`, "
                                "`defaults`"),
        message_row<RequestDefaults>("RequestDefaults",
                                     "one of `headers`, `query`, `variables`, `auth`, `settings`, "
                                     "`scripts`"),
        message_row<Environment>("Environment", "`name` or `variables`"),
        message_row<Pipeline>("Pipeline", "`name` or `steps`"),
        message_row<PipelineStep>("PipelineStep", "`request` or `extract`"),
        message_row<SpecSource>(
            "SpecSource", "one of `name`, `location`, `kind`, `pollIntervalSecs`, `routeMatcher`"),
        message_row<Chain>("Chain", "one of `formatVersion`, `name`, `nodes`, `edges`, `settings`"),
        message_row<ChainNode>("ChainNode",
                               "one of `id`, `type`, `position`, `request`, `extract`, `utility`, "
                               "`rules`, `config`, `script`, `assertions`, `fields`, `ports`, "
                               "`onError`, `region`"),
        message_row<NodePorts>(
            "NodePorts",
            "one of `inputEnabled`, `outputEnabled`, `inputs`, `outputs`, `retry`, "
            "`retryDelayMs`"),
        message_row<PortMapping>("PortMapping", "`var` or `from`"),
        message_row<NodePosition>("NodePosition", "`x` or `y`"),
        message_row<ChainEdge>("ChainEdge", "one of `id`, `source`, `target`, `sourceHandle`"),
        message_row<ChainSettings>("ChainSettings",
                                   "one of `timeoutMs`, `onError`, `teardownTimeoutMs`"),
        message_row<ChainRequestRef>("ChainRequestRef", "one of `collection`, `name`, `inline`"),
        message_row<UtilityNode>("UtilityNode", "one of `fn`, `var`, `args`"),
        message_row<BranchRule>("BranchRule", "one of `expr`, `port`, `label`"),
        message_row<SetField>("SetField", "`var` or `value`"),
        message_row<ApiProvider>("ApiProvider",
                                 "one of `formatVersion`, `id`, `name`, `url`, `kind`, `target`, "
                                 "`pollMs`, `groupBy`, `auth`, `routeMatcher`, `settings`"),
        message_row<ProviderAuth>("ProviderAuth", "one of `provider`, `defaultSender`, `rules`"),
        message_row<ProviderAuthRule>("ProviderAuthRule",
                                      "one of `match`, `provider`, `sender`, `none`"),
        message_row<OverlayDocument>("OverlayDocument", "`formatVersion` or `overlays`"),
        message_row<EndpointOverlay>(
            "EndpointOverlay",
            "one of `baseSignature`, `body`, `query`, `headers`, `auth`, "
            "`grpc`, `graphql`, `prerunChain`, `routeMatcher`, `settings`, "
            "`examples`"),
        message_row<EndpointExample>("EndpointExample",
                                     "one of `name`, `savedAt`, `status`, `contentType`, `body`"),
    };
}

TEST(RecordMessages, EveryRecordIsListed) {
    // The loops below pass quietly over a row that is not there, so a row lost from the table
    // would go unnoticed without this count.
    EXPECT_EQ(all_records().size(), 49u);
}

// The probe key is unknown to every record. It comes first in the mapping,
// so the unknown key is the first failure whatever the record requires; on
// the text road it is placed at the key itself.
TEST(RecordMessages, UnknownFieldListsTheKeysInDeclarationOrder) {
    for (const RecordRow& r : all_records()) {
        // For ProxyAuth this gives "unknown field `zzz`, expected `username` or `passwordRef`".
        const std::string message = "unknown field `zzz`, expected " + r.keys;
        // The value tree's message has no position, so the bare text is compared.
        EXPECT_EQ(r.tree("{zzz: 1}"), message) << r.record;
        // The brace is column 1 and the key starts at column 2. Changing the probe text, even by a
        // space before the key, changes this position.
        EXPECT_EQ(r.text("{zzz: 1}"), message + " at line 1 column 2") << r.record;
    }
}

// A record can be written only as a mapping, and a sequence or a string in its place must be
// refused with the record's name. This test covers the form of the whole node, not of a field
// inside it.
TEST(RecordMessages, ANodeOfTheWrongFormNamesTheRecord) {
    for (const RecordRow& r : all_records()) {
        const std::string expectation = "struct " + r.record;
        EXPECT_EQ(r.tree("[1]"), "invalid type: sequence, expected " + expectation) << r.record;
        // Unlike the unknown key above, this error is expected without a position on the text road
        // too, so both roads give exactly the same message.
        EXPECT_EQ(r.text("[1]"), "invalid type: sequence, expected " + expectation) << r.record;
        // The single quotes are YAML's and are gone once the text is read; the double quotes come
        // from the message, which shows the string's content. The quotes in the probe also make it
        // a string beyond doubt.
        EXPECT_EQ(r.text("'text'"), "invalid type: string \"text\", expected " + expectation)
            << r.record;
    }
}

// One row per enumeration field: the holding record with what it requires,
// the field given a name outside its vocabulary.
struct EnumRow {
    // Written as record, dot, key. The part after the dot is cut out by the test and must match
    // the key in the YAML text exactly, because it is expected in the message and its length gives
    // the column.
    std::string field;
    Reader tree;
    Reader text;
    // Has to start with the brace, then the key, a colon, one space and `bogus`. The test computes
    // the column from this layout and later replaces the first `bogus` it finds.
    std::string yaml;
    std::string names;  // the "expected …" part of the unknown-variant message
};

// Works like message_row, with the record type fixed in the lambdas, but R is the record that
// holds the field and not the enumeration itself.
template <class R>
EnumRow enum_row(std::string field, std::string yaml, std::string names) {
    return {std::move(field), [](std::string_view t) { return via_tree<R>(t); },
            [](std::string_view t) { return via_text<R>(t); }, std::move(yaml), std::move(names)};
}

// A field gets its own row even when another field shares its enumeration, since each could be
// tied to the wrong one: `sendCompression` and `acceptCompression` are both here, and so is
// `onError` of a node and of the chain's settings. Other keys in a row come after the bad value,
// so that the bad name is met first.
std::vector<EnumRow> all_enum_fields() {
    const std::string methods = "one of `GET`, `HEAD`, `POST`, `PUT`, `PATCH`, `DELETE`, `OPTIONS`";
    // Shared by AuthInject.target and InlineAuth.placement, which accept the same names.
    const std::string targets = "one of `header`, `query`, `cookie`, `body`, `variable`";
    const std::string compressions = "one of `none`, `gzip`, `zstd`";
    // Shared by the two `onError` fields, so a new policy name needs a change in one place here.
    const std::string policies = "`abort` or `continue`";
    return {
        enum_row<Request>("Request.protocol", "{protocol: bogus, name: a, method: GET, url: x}",
                          "one of `http`, `grpc`, `graphql`, `websocket`, `langgraph`, `mcp`"),
        enum_row<Request>("Request.method", "{method: bogus, name: a, url: x}", methods),
        enum_row<Body>("Body.kind", "{kind: bogus, contentType: t, content: c}",
                       "one of `text`, `multipart`, `file`"),
        enum_row<BodyPart>("BodyPart.kind", "{kind: bogus, name: n}", "`text` or `file`"),
        enum_row<Assertion>("Assertion.source", "{source: bogus, op: eq}",
                            "one of `status`, `body`, `header`, `var`, `duration`, `size`, "
                            "`cookie`"),
        enum_row<Assertion>("Assertion.op", "{op: bogus, source: status}",
                            "one of `eq`, `ne`, `contains`, `notContains`, `startsWith`, "
                            "`endsWith`, `gt`, `gte`, `lt`, `lte`, `between`, `exists`, "
                            "`isEmpty`, `length`, `in`, `notIn`, `matches`, `schema`"),
        enum_row<AuthInject>("AuthInject.target", "{target: bogus}", targets),
        enum_row<InlineAuth>("InlineAuth.placement",
                             "{placement: bogus, scheme: bearer, valueRef: v}", targets),
        enum_row<InlineAuth>("InlineAuth.scheme", "{scheme: bogus, valueRef: v}",
                             "one of `bearer`, `basic`, `apiKey`"),
        enum_row<AuthProvider>("AuthProvider.kind", "{kind: bogus, name: a}",
                               "one of `script`, `integration`, `request`, `oauth2`, `awsSigV4`"),
        enum_row<AuthProvider>("AuthProvider.integration",
                               "{integration: bogus, name: a, kind: integration}",
                               "one of `keycloak`, `clerk`, `auth0`, `firebase`, `supabase`"),
        enum_row<Extraction>("Extraction.from", "{from: bogus, var: v}",
                             "one of `body`, `header`, `status`"),
        enum_row<OAuthConfig>("OAuthConfig.grant", "{grant: bogus, clientId: c}",
                              "one of `authorizationCode`, `clientCredentials`, `deviceCode`, "
                              "`refreshToken`"),
        enum_row<OAuthConfig>("OAuthConfig.clientAuth",
                              "{clientAuth: bogus, grant: deviceCode, clientId: c}",
                              "one of `basic`, `post`, `none`"),
        enum_row<SendSettings>("SendSettings.httpVersion", "{httpVersion: bogus}",
                               "one of `auto`, `http1`, `http2`"),
        enum_row<GrpcSettings>("GrpcSettings.sendCompression", "{sendCompression: bogus}",
                               compressions),
        enum_row<GrpcSettings>("GrpcSettings.acceptCompression", "{acceptCompression: bogus}",
                               compressions),
        enum_row<GrpcCall>("GrpcCall.descriptorSource",
                           "{descriptorSource: bogus, service: s, method: m}",
                           "one of `proto`, `descriptorSet`, `reflection`"),
        enum_row<LangGraphCall>("LangGraphCall.streamMode", "{streamMode: bogus}",
                                "`stream` or `buffered`"),
        enum_row<RouteMatcher>("RouteMatcher.kind", "{kind: bogus, name: n, config: c}",
                               "one of `kong`, `nginx`, `envoy`"),
        enum_row<SpecSource>("SpecSource.kind", "{kind: bogus, name: n, location: l}",
                             "one of `openapi`, `grpcReflection`, `graphql`, `mcp`"),
        enum_row<ChainNode>("ChainNode.type", "{type: bogus, id: n, position: {x: 0, y: 0}}",
                            "one of `request`, `input`, `environment`, `math`, `transform`, "
                            "`generator`, `utility`, `set`, `aggregate`, `script`, `assert`, "
                            "`condition`, `router`, `loop`, `merge`, `split`, `delay`"),
        enum_row<ChainNode>("ChainNode.onError",
                            "{onError: bogus, id: n, type: delay, position: {x: 0, y: 0}}",
                            policies),
        enum_row<ChainNode>("ChainNode.region",
                            "{region: bogus, id: n, type: delay, position: {x: 0, y: 0}}",
                            "`main` or `teardown`"),
        enum_row<ChainSettings>("ChainSettings.onError", "{onError: bogus}", policies),
        enum_row<UtilityNode>("UtilityNode.fn", "{fn: bogus, var: v}",
                              "one of `uuid`, `randomInt`, `randomString`, `timestamp`, "
                              "`sequence`, `list`"),
        enum_row<ApiProvider>("ApiProvider.kind",
                              "{kind: bogus, formatVersion: 2, id: i, name: n, url: u}",
                              "one of `openapi`, `grpc`, `grpcReflection`, `graphql`"),
        enum_row<ApiProvider>("ApiProvider.groupBy",
                              "{groupBy: bogus, formatVersion: 2, id: i, name: n, url: u}",
                              "one of `tag`, `path`, `method`, `none`"),
    };
}

// The bad name is the mapping's first value, at column 2 + key length + 2.
TEST(RecordMessages, UnknownVariantListsEveryNameOfTheFieldsEnumeration) {
    for (const EnumRow& r : all_enum_fields()) {
        // "Request.method" gives `method`. Text without a dot would be kept whole, because find
        // then returns npos and adding 1 wraps round to 0.
        const std::string key = r.field.substr(r.field.find('.') + 1);
        const std::string message = "unknown variant `bogus`, expected " + r.names;
        // The tree's message does not say which key held the bad name; the text road below puts
        // the key in front and the position behind.
        EXPECT_EQ(r.tree(r.yaml), message) << r.field;
        // With `{method: bogus, ...}` the brace is column 1, the key fills columns 2 to 7, the
        // colon is 8 and the space 9, so the value starts at 10, which is the key's 6 letters plus
        // 4.
        EXPECT_EQ(r.text(r.yaml),
                  fmt::format("{}: {} at line 1 column {}", key, message, key.size() + 4))
            << r.field;
        // The same name as a local tag is reported where the record begins.
        std::string tagged = r.yaml;
        // Turns `{method: bogus, ...}` into `{method: !bogus ~, ...}`, where the name is a YAML
        // tag on a null value. The 5 is the length of "bogus"; a row without that word would make
        // replace throw, since find returns npos.
        tagged.replace(tagged.find("bogus"), 5, "!bogus ~");
        EXPECT_EQ(r.tree(tagged), message) << r.field;
        // For the tagged form the text road is expected to add neither the key nor a line and
        // column, so the message equals the tree's. Compare the untagged form above, which has
        // both.
        EXPECT_EQ(r.text(tagged), message) << r.field;
    }
}

}  // namespace
}  // namespace quorvel::schema
