// Every record written out and read back, through both readers, gives the
// record it came from: once fully populated (every optional field set, every
// list and map non-empty) and once with only what it requires. A field whose
// description disagrees with its writer or either reader shows up here.
#include <gtest/gtest.h>

#include <tuple>

#include "quorvel/schema/yaml/record_writer.hpp"
#include "record_test_support.hpp"

namespace quorvel::schema {
namespace {

// Texts that would change on the way if the writer did not quote them: a
// number, a boolean word, a null word, escapes and non-ASCII.
const std::string kTricky = "say \"hi\"\t\\ é\n";

// The primary template has no body, so a record named in AllRecords without its own specialization
// fails to compile. The specializations run from the inside out, because full() of an outer record
// calls full() of the records it holds, and those must already be declared. The values are mostly
// positional: inserting or reordering a member in a record shifts what each value lands on, and
// two neighbours of the same type would swap without a compile error.
template <class R>
struct Exemplar;  // full() and minimal() for each record

template <>
struct Exemplar<ProxyAuth> {
    static ProxyAuth full() { return {"user", "PROXY_PASSWORD"}; }
    static ProxyAuth minimal() { return {}; }
};
template <>
struct Exemplar<ProxySettings> {
    static ProxySettings full() {
        return {"http://127.0.0.1:3128", "localhost", Exemplar<ProxyAuth>::full()};
    }
    // Naming the one member leaves the others at their defaults, which is what the minimal round
    // trip needs: absent on writing, and still at their defaults after reading.
    static ProxySettings minimal() { return {.url = "p"}; }
};
template <>
struct Exemplar<TlsSettings> {
    static TlsSettings full() { return {"CERT", "KEY", "ca.pem", true}; }
    static TlsSettings minimal() { return {}; }
};
template <>
struct Exemplar<GrpcSettings> {
    static GrpcSettings full() {
        // UINT64_MAX is 18446744073709551615, which fits neither a signed 64-bit integer nor,
        // exactly, a double, so a writer or reader that passes through either type loses it. The
        // zero beside it is a value that was set and has to come back as one.
        return {UINT64_MAX, 0u, GrpcCompression::zstd, GrpcCompression::none};
    }
    static GrpcSettings minimal() { return {}; }
};
template <>
struct Exemplar<SendSettings> {
    static SendSettings full() {
        // Zero and false are given on purpose as set values: a writer that skipped them as if they
        // were unset would fail the comparison wherever a fresh record holds something else. The
        // two maxima differ in width, 4294967295 for 32 bits and the 64-bit one after it.
        return {0u,
                false,
                true,
                UINT32_MAX,
                UINT64_MAX,
                HttpVersion::auto_,
                Exemplar<ProxySettings>::full(),
                Exemplar<TlsSettings>::full(),
                Exemplar<GrpcSettings>::full()};
    }
    static SendSettings minimal() { return {}; }
};
template <>
struct Exemplar<BodyPart> {
    static BodyPart full() { return {"f", BodyPartKind::file, "", "a.bin", "image/png", "a.png"}; }
    static BodyPart minimal() { return {.name = "n"}; }
};
template <>
struct Exemplar<Body> {
    static Body full() {
        // The content holds quotes, a tab, a backslash, a non-ASCII letter and a closing newline,
        // so it returns unchanged only if escaping and unescaping agree. The parts list pairs a
        // full element with a minimal one, which shows that fields set in one element do not leak
        // into the next.
        return {"multipart/form-data",
                kTricky,
                BodyKind::multipart,
                {Exemplar<BodyPart>::full(), Exemplar<BodyPart>::minimal()},
                "body.bin"};
    }
    static Body minimal() { return {}; }
};
template <>
struct Exemplar<RequestScripts> {
    static RequestScripts full() { return {"", "log(1);\n"}; }
    static RequestScripts minimal() { return {}; }
};
template <>
struct Exemplar<Assertion> {
    static Assertion full() { return {AssertSource::cookie, "sid", AssertOp::notIn, "1..10"}; }
    // Both enumerators differ from those in full(), so the two round trips together cover two
    // names of each enumeration.
    static Assertion minimal() { return {.source = AssertSource::size, .op = AssertOp::schema}; }
};
template <>
struct Exemplar<AuthInject> {
    static AuthInject full() { return {InjectTarget::variable, "tok", "Bearer {{token}}"}; }
    static AuthInject minimal() { return {}; }
};
template <>
struct Exemplar<InlineAuth> {
    static InlineAuth full() {
        return {InlineAuthScheme::basic, InjectTarget::cookie, "c", "alice", "PASSWORD"};
    }
    static InlineAuth minimal() { return {.scheme = InlineAuthScheme::apiKey}; }
};
template <>
struct Exemplar<AuthRef> {
    static AuthRef full() {
        return {"@none", "alice", Exemplar<AuthInject>::full(), Exemplar<InlineAuth>::full()};
    }
    static AuthRef minimal() { return {}; }
};
template <>
struct Exemplar<RouteMatcherRef> {
    static RouteMatcherRef full() { return {"edge", "users", "http://127.0.0.1:8000"}; }
    static RouteMatcherRef minimal() { return {}; }
};
template <>
struct Exemplar<GrpcCall> {
    static GrpcCall full() {
        // The last list holds texts that look like other types. Written bare, 42 and true would be
        // typed as an integer and a boolean by the value tree, which refuses them where a string
        // is expected, and {} would be an empty mapping. Quoting by the writer is what keeps them
        // texts.
        return {GrpcDescriptorSource::descriptorSet,
                "a.proto",
                "a.pb",
                "demo.Greeter",
                "SayHello",
                "{\"n\": 1}",
                {"{}", "42", "true"}};
    }
    static GrpcCall minimal() { return {}; }
};
template <>
struct Exemplar<GraphqlCall> {
    static GraphqlCall full() { return {"{ me { id } }", "{\"id\": 1}", "Me"}; }
    static GraphqlCall minimal() { return {}; }
};
template <>
struct Exemplar<McpCall> {
    // A bare [] would be read as an empty sequence, so this text too depends on being quoted.
    static McpCall full() { return {"search", "[]"}; }
    static McpCall minimal() { return {}; }
};
template <>
struct Exemplar<LangGraphFieldSpec> {
    static LangGraphFieldSpec full() { return {"answer", "$.messages[-1]"}; }
    static LangGraphFieldSpec minimal() { return {}; }
};
template <>
struct Exemplar<LangGraphCall> {
    static LangGraphCall full() {
        return {"{\"q\": 1}", StreamMode::buffered, "2", {Exemplar<LangGraphFieldSpec>::full()}};
    }
    static LangGraphCall minimal() { return {}; }
};
template <>
struct Exemplar<Request> {
    static Request full() {
        // The protocol is langgraph, yet the gRPC, GraphQL and MCP calls are filled as well. The
        // combination need not make sense as a request: the test demands that each field is
        // written and read on its own, whatever the protocol says. A check in a reader that ties
        // the calls to the protocol would make this exemplar fail.
        return {"r",
                Protocol::langgraph,
                HttpMethod::OPTIONS,
                "{{baseUrl}}/x",
                {{"b", "2"}, {"a", "1"}},
                {{"X-Id", "7"}, {"accept", "*/*"}},
                Exemplar<Body>::full(),
                Exemplar<AuthRef>::full(),
                Exemplar<GrpcCall>::full(),
                Exemplar<GraphqlCall>::full(),
                Exemplar<LangGraphCall>::full(),
                Exemplar<McpCall>::full(),
                "login",
                Exemplar<RouteMatcherRef>::full(),
                false,
                std::vector<Assertion>{Exemplar<Assertion>::full(), Exemplar<Assertion>::minimal()},
                Exemplar<SendSettings>::full(),
                Exemplar<RequestScripts>::full()};
    }
    static Request minimal() { return {}; }
};
template <>
struct Exemplar<Extraction> {
    static Extraction full() { return {"id", ExtractSource::header, "X-Id"}; }
    static Extraction minimal() { return {.from = ExtractSource::status}; }
};
template <>
struct Exemplar<OAuthConfig> {
    static OAuthConfig full() {
        // The list with openid twice must come back with both entries, so it may not pass through
        // a set or be stripped of duplicates. 65535 is the largest 16-bit number, the upper edge
        // for a reader that checks that range.
        return {OAuthGrant::authorizationCode,
                "https://issuer",
                "https://issuer/authorize",
                "https://issuer/token",
                "https://issuer/device",
                "https://issuer/userinfo",
                "https://issuer/senders",
                "cli",
                "CLIENT_SECRET",
                "REFRESH_TOKEN",
                {"openid", "openid"},
                "api",
                65535,
                "/cb",
                false,
                OAuthClientAuth::none,
                {{"resource", "r"}, {"prompt", "consent"}},
                "id_token"};
    }
    static OAuthConfig minimal() { return {.grant = OAuthGrant::deviceCode}; }
};
template <>
struct Exemplar<AwsSigV4Config> {
    static AwsSigV4Config full() {
        return {"eu-west-1", "s3", "AKID", "SECRET", "SESSION", "https://sts.example.test"};
    }
    static AwsSigV4Config minimal() { return {}; }
};
template <>
struct Exemplar<AuthSender> {
    static AuthSender full() { return {"alice", "Alice", "acme", "ALICE", {{"roleArn", "arn"}}}; }
    static AuthSender minimal() { return {}; }
};
template <>
struct Exemplar<AuthProvider> {
    static AuthProvider full() {
        // As with Request, the kind does not limit what else is filled: the script, request, OAuth
        // and AWS parts are all present together, and both readers have to accept that.
        return {"p",
                AuthProviderKind::awsSigV4,
                "auth.js",
                AuthIntegration::supabase,
                Exemplar<Request>::full(),
                Exemplar<Extraction>::full(),
                Exemplar<OAuthConfig>::full(),
                Exemplar<AwsSigV4Config>::full(),
                {{"realm", "dev"}},
                {"A", "B"},
                {Exemplar<AuthSender>::full(), Exemplar<AuthSender>::minimal()},
                Exemplar<AuthInject>::full()};
    }
    static AuthProvider minimal() { return {.kind = AuthProviderKind::integration}; }
};
template <>
struct Exemplar<RouteOverride> {
    static RouteOverride full() { return {"users", "/a", "/b"}; }
    static RouteOverride minimal() { return {}; }
};
template <>
struct Exemplar<RouteMatcher> {
    static RouteMatcher full() {
        // The third value is itself YAML, over two lines. It has to return as one text with its
        // line breaks, not as a mapping nested in the document.
        return {"m",
                RouteMatcherKind::envoy,
                "a: 1\nb: [2]\n",
                {Exemplar<RouteOverride>::full()},
                false};
    }
    static RouteMatcher minimal() { return {.kind = RouteMatcherKind::nginx}; }
};
template <>
struct Exemplar<ProviderAuthRule> {
    static ProviderAuthRule full() { return {"/admin/**", "admin", "root", false}; }
    static ProviderAuthRule minimal() { return {}; }
};
template <>
struct Exemplar<ProviderAuth> {
    static ProviderAuth full() {
        return {"p",
                "alice",
                {Exemplar<ProviderAuthRule>::full(), Exemplar<ProviderAuthRule>::minimal()}};
    }
    static ProviderAuth minimal() { return {}; }
};
template <>
struct Exemplar<ApiProvider> {
    static ApiProvider full() {
        return {2u,
                "id",
                "Name",
                "https://x/openapi.json",
                ApiProviderKind::grpcReflection,
                "staging",
                UINT64_MAX,
                EndpointGroupBy::none,
                Exemplar<ProviderAuth>::full(),
                Exemplar<RouteMatcherRef>::full(),
                Exemplar<SendSettings>::full()};
    }
    static ApiProvider minimal() { return {}; }
};
template <>
struct Exemplar<NodePosition> {
    // The first number has a sign and a fraction; the second lies far beyond any 64-bit integer,
    // so neither survives a detour through an integer type. The writer must also print enough
    // digits for the same double to be read back.
    static NodePosition full() { return {-2.5, 1e100}; }
    static NodePosition minimal() { return {}; }
};
template <>
struct Exemplar<PortMapping> {
    // Unquoted, a text that starts with two braces would open nested flow mappings instead of a
    // string.
    static PortMapping full() { return {"v", "{{x}}"}; }
    static PortMapping minimal() { return {}; }
};
template <>
struct Exemplar<NodePorts> {
    static NodePorts full() {
        // The two switches are both false and the two numbers sit at opposite ends, 4294967295 and
        // 0, so exchanging the numbers in the writer or in a reader shows up as a difference.
        return {
            false,      false, {Exemplar<PortMapping>::full()}, {Exemplar<PortMapping>::minimal()},
            UINT32_MAX, 0u};
    }
    static NodePorts minimal() { return {}; }
};
template <>
struct Exemplar<ChainRequestRef> {
    static ChainRequestRef full() { return {"shop", "list", Exemplar<Request>::full()}; }
    static ChainRequestRef minimal() { return {}; }
};
template <>
struct Exemplar<UtilityNode> {
    static UtilityNode full() { return {UtilityFn::list, "v", {{"items", "a,b"}, {"sep", ","}}}; }
    static UtilityNode minimal() { return {.fn = UtilityFn::timestamp}; }
};
template <>
struct Exemplar<BranchRule> {
    static BranchRule full() { return {"a == 1", "yes", "Yes"}; }
    static BranchRule minimal() { return {}; }
};
template <>
struct Exemplar<SetField> {
    static SetField full() { return {"v", "5"}; }
    static SetField minimal() { return {}; }
};
template <>
struct Exemplar<ChainNode> {
    static ChainNode full() {
        // The list fields hold one or two elements each, and the request reference carries a whole
        // inline Request, so this node also tests deep nesting. The trailing underscore of
        // continue_ is there because continue is a C++ keyword.
        return {"n",
                ChainNodeKind::generator,
                Exemplar<NodePosition>::full(),
                Exemplar<ChainRequestRef>::full(),
                {Exemplar<Extraction>::full()},
                Exemplar<UtilityNode>::full(),
                {Exemplar<BranchRule>::full(), Exemplar<BranchRule>::minimal()},
                {{"expr", "x"}},
                "qv.log(1);",
                {Exemplar<Assertion>::full()},
                {Exemplar<SetField>::full()},
                Exemplar<NodePorts>::full(),
                NodeErrorPolicy::continue_,
                ChainRegion::teardown};
    }
    static ChainNode minimal() { return {.type = ChainNodeKind::delay}; }
};
template <>
struct Exemplar<ChainEdge> {
    static ChainEdge full() { return {"e", "a", "b", "out"}; }
    static ChainEdge minimal() { return {}; }
};
template <>
struct Exemplar<ChainSettings> {
    static ChainSettings full() { return {1u, NodeErrorPolicy::abort, UINT64_MAX}; }
    static ChainSettings minimal() { return {}; }
};
template <>
struct Exemplar<Chain> {
    static Chain full() {
        return {3u,
                "c",
                {Exemplar<ChainNode>::full(), Exemplar<ChainNode>::minimal()},
                {Exemplar<ChainEdge>::full()},
                Exemplar<ChainSettings>::full()};
    }
    static Chain minimal() { return {}; }
};
template <>
struct Exemplar<Environment> {
    static Environment full() { return {"local", {{"port", "8080"}, {"host", "127.0.0.1"}}}; }
    static Environment minimal() { return {}; }
};
template <>
struct Exemplar<PipelineStep> {
    static PipelineStep full() { return {"r", {Exemplar<Extraction>::full()}}; }
    static PipelineStep minimal() { return {}; }
};
template <>
struct Exemplar<Pipeline> {
    static Pipeline full() { return {"p", {Exemplar<PipelineStep>::full()}}; }
    static Pipeline minimal() { return {}; }
};
template <>
struct Exemplar<SpecSource> {
    static SpecSource full() {
        return {"s", "https://x", SpecSourceKind::mcp, UINT32_MAX,
                Exemplar<RouteMatcherRef>::full()};
    }
    static SpecSource minimal() { return {}; }
};
template <>
struct Exemplar<RequestDefaults> {
    static RequestDefaults full() {
        return {{{"User-Agent", "q"}},
                {{"page", "1"}},
                {{"region", "eu"}},
                Exemplar<AuthRef>::full(),
                Exemplar<SendSettings>::full(),
                Exemplar<RequestScripts>::full()};
    }
    static RequestDefaults minimal() { return {}; }
};
template <>
struct Exemplar<Collection> {
    static Collection full() {
        // Nearly the whole model hangs below this value, for example Collection to AuthProvider to
        // Request to Body to BodyPart. A fault in one small record therefore also fails the
        // records that contain it; when several labels fail at once, start with the innermost.
        return {2u,
                "c",
                {Exemplar<Request>::full(), Exemplar<Request>::minimal()},
                {Exemplar<Environment>::full()},
                {Exemplar<Pipeline>::full()},
                {Exemplar<SpecSource>::full()},
                {Exemplar<AuthProvider>::full()},
                {Exemplar<RouteMatcher>::full()},
                Exemplar<RequestDefaults>::full()};
    }
    static Collection minimal() { return {}; }
};
template <>
struct Exemplar<EndpointExample> {
    static EndpointExample full() { return {"ok", UINT64_MAX, 65535, "application/json", kTricky}; }
    static EndpointExample minimal() { return {}; }
};
template <>
struct Exemplar<EndpointOverlay> {
    // T is deduced from the argument, so the argument must have exactly the type that the member's
    // Patch holds. That is why an empty text is passed as std::string{}: a literal would deduce a
    // character pointer and produce an unrelated Patch type.
    template <class T>
    static Patch<T> set(T v) {
        return {Patch<T>::State::set, std::move(v)};
    }
    static EndpointOverlay full() {
        // Each three-state key is in the set state here. The empty TextMap and the minimal
        // SendSettings matter most: a value that is set but has nothing in it must come back as
        // set, and not as cleared or as if the key had been left out.
        return {"sig",
                set(Exemplar<Body>::full()),
                set(TextMap{{"q", "1"}}),
                set(TextMap{}),
                set(Exemplar<AuthRef>::full()),
                set(Exemplar<GrpcCall>::full()),
                set(Exemplar<GraphqlCall>::full()),
                set(std::string{}),
                set(Exemplar<RouteMatcherRef>::full()),
                set(Exemplar<SendSettings>::minimal()),
                {Exemplar<EndpointExample>::full(), Exemplar<EndpointExample>::minimal()}};
    }
    // Every three-state key cleared: written as null, read back as cleared.
    static EndpointOverlay minimal() {
        EndpointOverlay o;
        // Only the state is changed and the value stays as constructed. A new three-state key
        // needs its own line here, or its cleared form is not tested by this exemplar.
        o.body.state = Patch<Body>::State::cleared;
        o.query.state = Patch<TextMap>::State::cleared;
        o.headers.state = Patch<TextMap>::State::cleared;
        o.auth.state = Patch<AuthRef>::State::cleared;
        o.grpc.state = Patch<GrpcCall>::State::cleared;
        o.graphql.state = Patch<GraphqlCall>::State::cleared;
        o.prerun_chain.state = Patch<std::string>::State::cleared;
        o.route_matcher.state = Patch<RouteMatcherRef>::State::cleared;
        o.settings.state = Patch<SendSettings>::State::cleared;
        return o;
    }
};
template <>
struct Exemplar<OverlayDocument> {
    static OverlayDocument full() {
        // The three entries cover the three states between them: b has its keys set, a has them
        // cleared, and c is a fresh overlay whose keys nobody touched. Written out, c must not
        // gain nulls, since those would read back as cleared.
        return {2u,
                {{"b", Exemplar<EndpointOverlay>::full()},
                 {"a", Exemplar<EndpointOverlay>::minimal()},
                 {"c", EndpointOverlay{}}}};
    }
    static OverlayDocument minimal() { return {}; }
};

using AllRecords =
    std::tuple<SendSettings, TlsSettings, ProxySettings, ProxyAuth, GrpcSettings, Body, BodyPart,
               RequestScripts, Assertion, AuthRef, AuthInject, InlineAuth, RouteMatcherRef,
               GraphqlCall, McpCall, LangGraphCall, LangGraphFieldSpec, GrpcCall, Request,
               OAuthConfig, AuthProvider, AwsSigV4Config, AuthSender, Extraction, RouteMatcher,
               RouteOverride, Collection, RequestDefaults, Environment, Pipeline, PipelineStep,
               SpecSource, Chain, ChainNode, NodePorts, PortMapping, NodePosition, ChainEdge,
               ChainSettings, ChainRequestRef, UtilityNode, BranchRule, SetField, ApiProvider,
               ProviderAuth, ProviderAuthRule, OverlayDocument, EndpointOverlay, EndpointExample>;

// AllRecords is kept by hand, and a record missing from it is simply not tested. The count turns
// an entry lost in an edit into a compile error; when adding a record, extend the list, write its
// Exemplar and raise the number.
static_assert(std::tuple_size_v<AllRecords> == 49);

// Writes the record once and reads that same text by both roads into separate records, so a
// failure shows which road is at fault. The checks are all EXPECT, so one failing road does not
// hide the other. A failed read leaves its target as constructed, and the comparison below then
// usually fails too; the error text from the read is the cause to look at.
template <class R>
void expect_round_trip(const R& record, std::string_view which) {
    const std::string label = std::string(RecordTraits<R>::name) + " " + std::string(which);
    const std::string text = emit_yaml(write_record(record));
    R from_tree;
    R from_text;
    EXPECT_EQ(record_tests::via_tree<R>(text, &from_tree), "ok") << label << "\n" << text;
    EXPECT_EQ(record_tests::via_text<R>(text, &from_text), "ok") << label << "\n" << text;
    // The comparison is made inside EXPECT_TRUE so that the message shows the YAML text; EXPECT_EQ
    // would print the records themselves, as raw bytes if they have no printer.
    EXPECT_TRUE(from_tree == record) << label << " through the tree:\n" << text;
    EXPECT_TRUE(from_text == record) << label << " through the text:\n" << text;
}

TEST(RoundTrip, EveryRecordFullAndMinimalReadsBackEqual) {
    // std::apply spreads a default-built tuple into one argument per record. The arguments serve
    // only as type tags: decltype gives R, and the fold over the comma operator runs the inner
    // lambda once per record, in the order of AllRecords. The lambda is needed because a fold
    // takes an expression, not declarations and statements. Each record must be
    // default-constructible for this to compile.
    std::apply(
        [](auto... tag) {
            (
                [&] {
                    using R = decltype(tag);
                    const R full = Exemplar<R>::full();
                    const R minimal = Exemplar<R>::minimal();
                    // A full exemplar that equals the minimal one would prove
                    // nothing about the optional fields.
                    EXPECT_FALSE(full == minimal) << RecordTraits<R>::name;
                    expect_round_trip(full, "full");
                    expect_round_trip(minimal, "minimal");
                }(),
                ...);
        },
        AllRecords{});
}

}  // namespace
}  // namespace quorvel::schema

namespace quorvel::schema {
namespace {

// The generator kind read from its second name is written by its own name.
TEST(RoundTrip, UtilityIsWrittenAsGenerator) {
    // Reading accepts utility as the node type, but that spelling is not kept in the node, so
    // writing it again changes the text while the record stays the same.
    ChainNode n;
    ASSERT_EQ(
        record_tests::via_tree<ChainNode>("{id: g, type: utility, position: {x: 0, y: 0}}", &n),
        "ok");
    const std::string text = emit_yaml(write_record(n));
    EXPECT_NE(text.find("\"type\": \"generator\""), std::string::npos) << text;
    // The search runs over the whole text, not just the type, so the sample above must not use the
    // word in its id or any other value.
    EXPECT_EQ(text.find("utility"), std::string::npos) << text;
}

}  // namespace
}  // namespace quorvel::schema
