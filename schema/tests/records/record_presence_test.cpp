// What each record requires, in which order it reports what is missing, the
// width of each of its numbers and the defaults it fills in: the parts of a
// record's description that the key lists alone do not pin down.
#include <gtest/gtest.h>

#include <functional>

#include "record_test_support.hpp"

namespace quorvel::schema {
namespace {

using record_tests::via_text;
using record_tests::via_tree;

// One row of a table that mixes record types. The type survives only inside the two callables, so
// a `Request` row and a `NodePorts` row can sit in one vector and go through the same `check`.
// Both callables get the same YAML, and `message` is the one expectation held against both
// results.
struct PresenceRow {
    // Appears only in failure output, where it tells apart rows that expect the same message, such
    // as the several that end in "missing field `name`".
    std::string label;
    std::function<std::string(std::string_view)> tree;
    std::function<std::string(std::string_view)> text;
    // Quoting is part of the input: `'200'` reaches the reader as a string and `200` as an
    // integer, and the width rows rely on that difference.
    std::string yaml;
    std::string message;  // as the tree road shows it; "ok" for success
};

// `R` can't be deduced from the arguments, so every row names its record type. This is where the
// type is bound to both readers.
template <class R>
PresenceRow presence_row(std::string label, std::string yaml, std::string message) {
    // The members are filled by position, so this order has to follow the declaration of
    // `PresenceRow`. Three of the five are strings, and swapping two of those would still compile.
    // The lambdas capture nothing, which lets a row be copied out of the initializer list freely.
    return {std::move(label), [](std::string_view t) { return via_tree<R>(t); },
            [](std::string_view t) { return via_text<R>(t); }, std::move(yaml), std::move(message)};
}

// Both roads agree on these; the text road adds a location after the path.
void check(const std::vector<PresenceRow>& rows) {
    // The checks in this loop are EXPECTs, so a failing row doesn't stop the rows after it, and
    // one run shows every mismatch in the table.
    for (const PresenceRow& r : rows) {
        // The match is exact, so a row has to quote the tree road's whole message. For a bad
        // number that message gives the value and the expected type but not the key, which is why
        // the label and the YAML are printed too.
        EXPECT_EQ(r.tree(r.yaml), r.message) << r.label << ": " << r.yaml;
        const std::string text = r.text(r.yaml);
        // Success needs its own exact comparison. Searching for "ok" inside the text road's answer
        // would also accept an error that merely contains those letters, for instance one that
        // mentions `token`.
        if (r.message == "ok") {
            EXPECT_EQ(text, "ok") << r.label << ": " << r.yaml;
        } else {
            // Only containment is asked for here, because the text road puts more around the
            // message than the tree road does. The full answer is printed on failure, since the
            // row alone doesn't show what surrounded it.
            EXPECT_NE(text.find(r.message), std::string::npos)
                << r.label << ": " << r.yaml << "\n  text road gave: " << text;
        }
    }
}

// Only the first gap is reported, and a row proves the order when it leaves out at least two
// required keys. `Request` shows the walk: `{}` reports `name`, `{name: a}` reports `method`, and
// with both given the report moves on to `url`. Reordering a record's required keys therefore
// changes these messages even though the same documents are still accepted.
TEST(RecordPresence, FirstMissingRequiredKeyInDeclarationOrder) {
    // Some rows hold a near miss. The `method` inside `grpc` doesn't satisfy the request's own
    // `method`, and `filePath` doesn't stand in for `content`. Optional keys such as
    // `sessionTokenRef` don't affect the order. A gap in a nested record surfaces under the nested
    // key: a `position:` with no value is read as a mapping without keys, so the report is `x` and
    // not `position`.
    check({
        presence_row<Request>("request, nothing", "{}", "missing field `name`"),
        presence_row<Request>("request, name only", "{name: a}", "missing field `method`"),
        presence_row<Request>("grpc request still needs method",
                              "{name: g, protocol: grpc, url: x, grpc: {service: s, method: m}}",
                              "missing field `method`"),
        presence_row<Request>("request without url", "{name: a, method: GET}",
                              "missing field `url`"),
        presence_row<Body>("body", "{kind: text}", "missing field `contentType`"),
        presence_row<Body>("file body", "{contentType: a, kind: file, filePath: d}",
                           "missing field `content`"),
        presence_row<Assertion>("assertion", "{source: status}", "missing field `op`"),
        presence_row<InlineAuth>("inline auth", "{valueRef: v}", "missing field `scheme`"),
        presence_row<InlineAuth>("inline auth with scheme", "{scheme: bearer}",
                                 "missing field `valueRef`"),
        presence_row<RouteMatcherRef>("route matcher ref", "{upstream: u}",
                                      "missing field `matcher`"),
        presence_row<GrpcCall>("grpc call", "{method: m}", "missing field `service`"),
        presence_row<GrpcCall>("grpc call with service", "{service: s}", "missing field `method`"),
        presence_row<GraphqlCall>("graphql call", "{variables: '{}'}", "missing field `query`"),
        presence_row<McpCall>("mcp call", "{arguments: '{}'}", "missing field `tool`"),
        presence_row<LangGraphFieldSpec>("custom field", "{name: n}", "missing field `path`"),
        presence_row<ProxySettings>("proxy", "{noProxy: x}", "missing field `url`"),
        presence_row<ProxyAuth>("proxy auth", "{passwordRef: p}", "missing field `username`"),
        presence_row<ProxyAuth>("proxy auth with username", "{username: u}",
                                "missing field `passwordRef`"),
        presence_row<OAuthConfig>("oauth", "{clientId: c}", "missing field `grant`"),
        presence_row<OAuthConfig>("oauth with grant", "{grant: deviceCode}",
                                  "missing field `clientId`"),
        presence_row<AwsSigV4Config>("aws, nothing", "{}", "missing field `region`"),
        presence_row<AwsSigV4Config>("aws, region and service", "{region: r, service: s}",
                                     "missing field `accessKeyIdRef`"),
        presence_row<AwsSigV4Config>(
            "aws, three keys", "{region: r, service: s, accessKeyIdRef: a, sessionTokenRef: t}",
            "missing field `secretAccessKeyRef`"),
        presence_row<AuthProvider>("provider", "{kind: script}", "missing field `name`"),
        presence_row<AuthProvider>("provider with name", "{name: p}", "missing field `kind`"),
        presence_row<AuthProvider>("provider request without url",
                                   "{name: p, kind: request, request: {name: t, method: GET}}",
                                   "missing field `url`"),
        presence_row<AuthSender>("sender", "{label: l}", "missing field `id`"),
        presence_row<Extraction>("extraction", "{from: body, path: data.id}",
                                 "missing field `var`"),
        presence_row<Extraction>("extraction with var", "{var: v}", "missing field `from`"),
        presence_row<RouteMatcher>("matcher", "{config: c}", "missing field `name`"),
        presence_row<RouteMatcher>("matcher with name", "{name: n, config: c}",
                                   "missing field `kind`"),
        presence_row<RouteMatcher>("matcher without config", "{name: n, kind: kong}",
                                   "missing field `config`"),
        presence_row<RouteOverride>("override", "{upstream: u, from: f}", "missing field `to`"),
        presence_row<Collection>("collection", "{name: c}", "missing field `formatVersion`"),
        presence_row<Collection>("collection with version", "{formatVersion: 2}",
                                 "missing field `name`"),
        presence_row<Environment>("environment", "{variables: {}}", "missing field `name`"),
        presence_row<Pipeline>("pipeline", "{steps: []}", "missing field `name`"),
        presence_row<PipelineStep>("pipeline step", "{extract: []}", "missing field `request`"),
        presence_row<SpecSource>("spec source", "{kind: mcp}", "missing field `name`"),
        presence_row<SpecSource>("spec source with name", "{name: s}", "missing field `location`"),
        presence_row<Chain>("chain", "{name: c}", "missing field `formatVersion`"),
        presence_row<ChainNode>("node", "{type: delay}", "missing field `id`"),
        presence_row<ChainNode>("node without type or position", "{id: n}", "missing field `type`"),
        presence_row<ChainNode>("node without position", "{id: pause, type: delay}",
                                "missing field `position`"),
        presence_row<ChainNode>("node with empty position", "id: n\ntype: delay\nposition:\n",
                                "missing field `x`"),
        presence_row<NodePosition>("position", "{x: 1}", "missing field `y`"),
        presence_row<PortMapping>("port mapping", "{var: token}", "missing field `from`"),
        presence_row<UtilityNode>("utility", "{}", "missing field `fn`"),
        presence_row<UtilityNode>("utility with fn", "{fn: uuid}", "missing field `var`"),
        presence_row<BranchRule>("rule", "{expr: a == 1}", "missing field `port`"),
        presence_row<SetField>("set field", "{var: count}", "missing field `value`"),
        presence_row<ChainEdge>("edge", "{source: a}", "missing field `id`"),
        presence_row<ChainEdge>("edge without target", "{id: e1, source: a}",
                                "missing field `target`"),
        presence_row<ApiProvider>("api provider", "{formatVersion: 2}", "missing field `id`"),
        presence_row<ApiProvider>("api provider without url", "{formatVersion: 2, id: i, name: n}",
                                  "missing field `url`"),
        presence_row<ProviderAuth>("provider auth", "{}", "missing field `provider`"),
        presence_row<ProviderAuthRule>("auth rule", "{none: true}", "missing field `match`"),
        presence_row<OverlayDocument>("overlay document", "{overlays: {}}",
                                      "missing field `formatVersion`"),
        presence_row<EndpointOverlay>("endpoint overlay", "{headers: ~}",
                                      "missing field `baseSignature`"),
        presence_row<EndpointExample>("example", "{status: 200, body: b}", "missing field `name`"),
        presence_row<EndpointExample>("example with name", "{name: n, status: 200, body: b}",
                                      "missing field `savedAt`"),
        presence_row<EndpointExample>("example without status", "{name: n, savedAt: 1, body: b}",
                                      "missing field `status`"),
        presence_row<EndpointExample>("example without body", "{name: n, savedAt: 1, status: 200}",
                                      "missing field `body`"),
        // Records with nothing required read from an empty mapping.
        presence_row<SendSettings>("settings", "{}", "ok"),
        presence_row<TlsSettings>("tls", "{}", "ok"),
        presence_row<GrpcSettings>("grpc settings", "{}", "ok"),
        presence_row<RequestScripts>("scripts", "{}", "ok"),
        presence_row<AuthRef>("auth choice", "{}", "ok"),
        presence_row<AuthInject>("inject", "{}", "ok"),
        presence_row<LangGraphCall>("langgraph call", "{}", "ok"),
        presence_row<RequestDefaults>("defaults", "{}", "ok"),
        presence_row<NodePorts>("ports", "{}", "ok"),
        presence_row<ChainRequestRef>("request ref", "{}", "ok"),
        presence_row<ChainSettings>("chain settings", "{}", "ok"),
    });
}

// Rows at the limits pin each width. 65535 fits a u16 and 65536 doesn't; 4294967295 fits a u32 and
// 4294967296 doesn't; 18446744073709551615 is the top of a u64 and would overflow a signed 64-bit
// value. An integer out of range, negatives included, is an "invalid value", while a fraction or a
// quoted number is an "invalid type".
TEST(RecordPresence, NumberWidths) {
    // Deliberately unfinished YAML: it ends after a comma, and each use appends the last key and
    // the closing brace. The keys that `ApiProvider` requires are already in it, so an error in
    // those rows comes from `pollMs`.
    const std::string base = "{formatVersion: 2, id: i, name: n, url: u, ";
    // A value just past a narrower type also proves the wider one: `retryDelayMs` accepts
    // 4294967296, the very number `retry` refuses. For booleans, a bare `yes` is read as a string
    // and so is refused, as are `1` and a quoted `'true'`.
    check({
        presence_row<EndpointExample>("u16 at its top",
                                      "{name: n, savedAt: 0, status: 65535, body: b}", "ok"),
        presence_row<EndpointExample>("u16 above", "{name: n, savedAt: 0, status: 70000, body: b}",
                                      "invalid value: integer `70000`, expected u16"),
        presence_row<EndpointExample>("quoted status",
                                      "{name: n, savedAt: 0, status: '200', body: b}",
                                      "invalid type: string \"200\", expected u16"),
        presence_row<EndpointExample>(
            "u64 at its top", "{name: n, savedAt: 18446744073709551615, status: 1, body: b}", "ok"),
        presence_row<OAuthConfig>("redirect port above u16",
                                  "{grant: deviceCode, clientId: c, redirectPort: 65536}",
                                  "invalid value: integer `65536`, expected u16"),
        presence_row<OAuthConfig>("negative redirect port",
                                  "{grant: deviceCode, clientId: c, redirectPort: -1}",
                                  "invalid value: integer `-1`, expected u16"),
        presence_row<Collection>("u32 version above", "{formatVersion: 4294967296, name: c}",
                                 "invalid value: integer `4294967296`, expected u32"),
        presence_row<Collection>("float version", "{formatVersion: 2.5, name: c}",
                                 "invalid type: floating point `2.5`, expected u32"),
        presence_row<SpecSource>("negative poll interval",
                                 "{name: s, location: l, pollIntervalSecs: -5}",
                                 "invalid value: integer `-5`, expected u32"),
        presence_row<SendSettings>("u32 redirects above", "{maxRedirects: 4294967296}",
                                   "invalid value: integer `4294967296`, expected u32"),
        presence_row<SendSettings>("negative u64", "{timeoutMs: -1}",
                                   "invalid value: integer `-1`, expected u64"),
        presence_row<SendSettings>("float u64", "{timeoutMs: 1.5}",
                                   "invalid type: floating point `1.5`, expected u64"),
        presence_row<SendSettings>("u64 response limit", "{maxResponseBytes: 18446744073709551615}",
                                   "ok"),
        presence_row<GrpcSettings>(
            "u64 message limits",
            "{maxDecodingMessageBytes: 4294967296, maxEncodingMessageBytes: 0}", "ok"),
        presence_row<ApiProvider>("u64 poll", base + "pollMs: 18446744073709551615}", "ok"),
        presence_row<ApiProvider>("float poll", base + "pollMs: 1.5}",
                                  "invalid type: floating point `1.5`, expected u64"),
        presence_row<NodePorts>("u32 retry at its top", "{retry: 4294967295}", "ok"),
        presence_row<NodePorts>("u32 retry above", "{retry: 4294967296}",
                                "invalid value: integer `4294967296`, expected u32"),
        presence_row<NodePorts>("u64 retry delay", "{retryDelayMs: 4294967296}", "ok"),
        presence_row<ChainSettings>(
            "u64 timeouts", "{timeoutMs: 0, teardownTimeoutMs: 18446744073709551615}", "ok"),
        presence_row<ChainSettings>("negative teardown", "{teardownTimeoutMs: -1}",
                                    "invalid value: integer `-1`, expected u64"),
        presence_row<Chain>("u32 chain version", "{formatVersion: 4294967296, name: c}",
                            "invalid value: integer `4294967296`, expected u32"),
        presence_row<NodePosition>("f64 from integers", "{x: 10, y: -2}", "ok"),
        presence_row<NodePosition>("f64 refuses text", "{x: '10', y: 0}",
                                   "invalid type: string \"10\", expected f64"),
        presence_row<OverlayDocument>("u32 overlay version", "{formatVersion: -1}",
                                      "invalid value: integer `-1`, expected u32"),
        // Booleans take only booleans.
        presence_row<Request>("cookie jar number",
                              "{name: a, method: GET, url: x, useCookieJar: 1}",
                              "invalid type: integer `1`, expected a boolean"),
        presence_row<ProviderAuthRule>("quoted none", "{match: m, none: 'true'}",
                                       "invalid type: string \"true\", expected a boolean"),
        presence_row<RouteMatcher>("transcodes yes",
                                   "{name: n, kind: kong, config: c, transcodes: yes}",
                                   "invalid type: string \"yes\", expected a boolean"),
        presence_row<OAuthConfig>("pkce yes", "{grant: deviceCode, clientId: c, pkce: yes}",
                                  "invalid type: string \"yes\", expected a boolean"),
        presence_row<TlsSettings>("os store quoted", "{useOsTrustStore: 'false'}",
                                  "invalid type: string \"false\", expected a boolean"),
    });
    // The table only sees "ok" or an error, so the numbers actually stored are checked separately
    // here.
    NodePosition p;
    ASSERT_EQ(via_text<NodePosition>("{x: 10, y: -2.5}", &p), "ok");
    // Exact equality is fine for these doubles, because 10 and -2.5 both have an exact binary
    // form. A value like 0.1 would make the check depend on rounding.
    EXPECT_EQ(p, (NodePosition{10.0, -2.5}));
}

// Each read is an ASSERT, because the comparisons after it mean nothing if the record wasn't read.
// The record is handed back through the second argument, which the tables above leave out.
TEST(RecordPresence, DefaultsOfAbsentKeys) {
    Request r;
    ASSERT_EQ(via_tree<Request>("{name: ping, method: GET, url: x}", &r), "ok");
    // An absent `protocol` becomes a concrete value, whereas the two optionals below stay empty,
    // so a caller can still tell "not given" from an explicit `false`.
    EXPECT_EQ(r.protocol, Protocol::http);
    EXPECT_FALSE(r.tests.has_value());
    EXPECT_FALSE(r.use_cookie_jar.has_value());

    AuthInject inject;
    ASSERT_EQ(via_text<AuthInject>("{name: X-Key}", &inject), "ok");
    // Comparing the whole record also catches a change in a member the document didn't mention,
    // here the target, which is filled in as `header`.
    EXPECT_EQ(inject, (AuthInject{InjectTarget::header, "X-Key", ""}));

    AuthRef auth;
    ASSERT_EQ(via_tree<AuthRef>("{provider: p}", &auth), "ok");
    // `AuthInject` can be read from an empty mapping, so building a default one here would be
    // possible. It must stay absent, unlike the `ports` of a node below.
    EXPECT_FALSE(auth.inject.has_value()) << "an absent inject is no defaulted record";

    // Three ways to say nothing about ports: no key, a null value and an empty mapping. All three
    // have to give the same node.
    for (const char* ports : {"", "ports: ~\n", "ports: {}\n"}) {
        // Declared inside the loop so that each spelling starts from a fresh node and can't pass
        // on what an earlier round left behind.
        ChainNode n;
        // Block style lets the `ports` line be added at the end or left out without touching the
        // rest. The fixed part ends in a newline, so the addition starts a key of its own.
        const std::string block =
            std::string("id: n\ntype: delay\nposition: {x: 0, y: 0}\n") + ports;
        ASSERT_EQ(via_tree<ChainNode>(block, &n), "ok") << ports;
        EXPECT_EQ(n.ports, NodePorts{}) << ports;
        // The comparison above would still hold if the defaults themselves changed, since both
        // sides would change together. This line pins them to true.
        EXPECT_TRUE(n.ports->input_enabled && n.ports->output_enabled) << ports;
    }
    NodePorts ports;
    ASSERT_EQ(via_text<NodePorts>("{inputEnabled: false}", &ports), "ok");
    // Defaults apply key by key: giving `inputEnabled` as false leaves `output_enabled` at true
    // and doesn't reset the rest of the record.
    EXPECT_FALSE(ports.input_enabled);
    EXPECT_TRUE(ports.output_enabled);

    BranchRule rule;
    ASSERT_EQ(via_tree<BranchRule>("{port: fallback}", &rule), "ok");
    EXPECT_EQ(rule, (BranchRule{"", "fallback", ""}));

    AuthSender sender;
    ASSERT_EQ(via_tree<AuthSender>("{id: s}", &sender), "ok");
    // The designated initializer leaves the other members at their own defaults, so the test says
    // that reading only an `id` yields exactly that record.
    EXPECT_EQ(sender, (AuthSender{.id = "s"}));

    ChainNode generator;
    // The kind is written as a bare YAML tag with no value after it, and the tag's name is taken
    // as the kind. The word in the document and the enumerator differ: `utility` is read as
    // `generator`, so renaming one to match the other would break this mapping.
    ASSERT_EQ(via_text<ChainNode>("{id: g, type: !utility, position: {x: 0, y: 0}}", &generator),
              "ok");
    EXPECT_EQ(generator.type, ChainNodeKind::generator);
}

// A boxed part compares as the optional it stands for, from either side: an
// empty box equals an empty optional, and a part never set equals one set to
// its defaults.
TEST(RecordPresence, BoxedPartsCompareAsTheirValues) {
    const AuthRef github{.provider = "github"};
    struct Case {
        Boxed<AuthRef> box;
        std::optional<AuthRef> optional;
        bool equal;
    };
    // These cover both empty, one side empty in each direction, equal contents and different
    // contents. In the second case the box and the optional each hold their own copy of `github`,
    // so only a comparison of contents can call them equal.
    const Case cases[] = {
        {std::nullopt, std::nullopt, true},
        {github, github, true},
        {std::nullopt, github, false},
        {github, std::nullopt, false},
        {github, AuthRef{.provider = "gitlab"}, false},
    };
    for (const auto& c : cases) {
        // Both operand orders are tried, and then box against box, with the second box built from
        // the optional. All three have to agree, or the result would depend on how a caller
        // happens to write the comparison.
        EXPECT_EQ(c.box == c.optional, c.equal);
        EXPECT_EQ(c.optional == c.box, c.equal);
        EXPECT_EQ(c.box == Boxed<AuthRef>(c.optional), c.equal);
    }

    BoxedDefaults<NodePorts> unset, set_to_defaults;
    // Calling `edit()` without changing anything is enough to turn the part into a set one that
    // still holds its defaults.
    set_to_defaults.edit();
    EXPECT_EQ(unset, set_to_defaults);
    // Reading through a part that was never set has to work and show the defaults, so callers need
    // no presence check first.
    EXPECT_TRUE(unset->input_enabled);
    BoxedDefaults<NodePorts> changed = unset;
    // The change is made on a copy of a part that was never set. With `input_enabled` now false,
    // the copy must differ from `unset`, and `unset` must still read true; storage shared between
    // the two would show up as false there.
    changed.edit().input_enabled = false;
    EXPECT_FALSE(changed == unset);
    EXPECT_TRUE(unset->input_enabled) << "an edit of a copy leaves the original";
}

}  // namespace
}  // namespace quorvel::schema
