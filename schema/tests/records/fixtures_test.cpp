// Realistic files of every kind, read through both roads into the records a
// user of the workspace would expect, compared part by part so that a
// failure names the part that was read wrong.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "loading/direct_road.hpp"
#include "record_test_support.hpp"

namespace quorvel::schema {
namespace {

// A file that cannot be opened leaves the text empty, so the emptiness check catches it, and a
// file that exists but holds nothing is reported the same way. The check is an EXPECT because
// gtest's ASSERT macros return without a value and cannot be used in a function that returns a
// string.
std::string fixture(std::string_view relative) {
    std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/schema/tests/fixtures/" +
                     std::string(relative));
    std::ostringstream out;
    out << in.rdbuf();
    EXPECT_FALSE(out.str().empty()) << "missing fixture " << relative;
    return out.str();
}

// The record read through the value tree and through the text reader; both
// must succeed and agree before the parts are compared with what is wanted.
template <class R>
R read_both(const std::string& text) {
    // Both records start from their defaults, so R must be default constructible, and comparable
    // for the check below. After a failed read the test goes on with whatever the record then
    // holds, so the first failure reported is the one to look at.
    R from_tree;
    R from_text;
    // The helpers answer "ok" or the error text. Comparing with "ok" therefore prints the reader's
    // own message when a fixture is refused, and EXPECT lets the second road run even if the first
    // has failed.
    EXPECT_EQ(record_tests::via_tree<R>(text, &from_tree), "ok");
    EXPECT_EQ(record_tests::via_text<R>(text, &from_text), "ok");
    EXPECT_EQ(from_tree, from_text);
    // Returning one of the two is enough: the equality check above ties the tree's record to this
    // one, so later comparisons speak for both roads.
    return from_text;
}

// Builds the patch for a key written with a value. An empty value still counts as set:
// set(TextMap{}) is a different expectation from cleared<TextMap>().
template <class T>
Patch<T> set(T value) {
    return {Patch<T>::State::set, std::move(value)};
}
// T cannot be deduced without an argument, so callers name it, as in cleared<AuthRef>(). The value
// beside the state is a default T.
template <class T>
Patch<T> cleared() {
    return {Patch<T>::State::cleared, T{}};
}

// T is deduced from got alone when the caller passes a braced list for want, since such a list
// takes no part in deduction. That is why the tests below can write expected elements without
// naming their type.
template <class T>
void expect_each(const std::vector<T>& got, const std::vector<T>& want, std::string_view what) {
    // Unequal sizes end this helper before the loop could index past the end of got. The ASSERT
    // returns from the helper and not from the calling test, so the caller goes on to compare its
    // other lists.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << what << "[" << i << "]";
}

// A member left out of an expected record must hold its default after the read, so the short
// initializers below also check that nothing unexpected was filled in.
TEST(Fixtures, CollectionWithEveryListAndDefaults) {
    const Collection c = read_both<Collection>(fixture("collection.yaml"));
    EXPECT_EQ(c.format_version, 2u);
    EXPECT_EQ(c.name, "shop");

    // The expected requests stand in file order, because expect_each compares by index. Numbers in
    // queries, path-free assertions and similar places are expected as text: status 200 is "200",
    // and the length check keeps its operator in ">=1". The body of create-order ends in a line
    // break that has to survive the read, and upload-invoice has empty content beside its parts.
    const std::vector<Request> requests = {
        Request{.name = "list-orders",
                .method = HttpMethod::GET,
                .url = "{{baseUrl}}/orders",
                .query = {{"Limit", "50"}, {"page", "1"}},
                .headers = {{"Accept", "application/json"}, {"x-trace", "on"}},
                .use_cookie_jar = false,
                .tests =
                    std::vector<Assertion>{
                        {.source = AssertSource::status, .op = AssertOp::eq, .expected = "200"},
                        {.source = AssertSource::body,
                         .path = "$.items",
                         .op = AssertOp::length,
                         .expected = ">=1"}}},
        Request{.name = "create-order",
                .protocol = Protocol::http,
                .method = HttpMethod::POST,
                .url = "{{baseUrl}}/orders",
                .body = Body{.content_type = "application/json",
                             .content = "{\"sku\": \"A-1\", \"qty\": 2}\n",
                             .kind = BodyKind::text},
                .auth = AuthRef{.provider = "shop-oauth", .sender = "alice"},
                .prerun_chain = "login",
                .tests = std::vector<Assertion>{},
                .settings = SendSettings{.timeout_ms = 5000,
                                         .follow_redirects = false,
                                         .http_version = HttpVersion::http2},
                .scripts = RequestScripts{.pre = "vars.set(\"ts\", Date.now());"}},
        Request{.name = "upload-invoice",
                .method = HttpMethod::PUT,
                .url = "{{baseUrl}}/invoices/7",
                .body = Body{.content_type = "multipart/form-data",
                             .content = "",
                             .kind = BodyKind::multipart,
                             .parts = {{.name = "meta",
                                        .kind = BodyPartKind::text,
                                        .value = "{\"id\": 7}",
                                        .content_type = "application/json"},
                                       {.name = "file",
                                        .kind = BodyPartKind::file,
                                        .file_path = "fixtures/invoice.pdf",
                                        .file_name = "invoice.pdf"}}}},
        Request{.name = "greet",
                .protocol = Protocol::grpc,
                .method = HttpMethod::POST,
                .url = "grpc://localhost:50051",
                .grpc = GrpcCall{.descriptor_source = GrpcDescriptorSource::proto,
                                 .proto_path = "protos/greeter.proto",
                                 .service = "demo.Greeter",
                                 .method = "SayHello",
                                 .message = "{\"name\": \"world\"}"}},
        Request{.name = "me",
                .protocol = Protocol::graphql,
                .method = HttpMethod::POST,
                .url = "{{baseUrl}}/graphql",
                .graphql = GraphqlCall{.query = "query Me { me { id } }",
                                       .variables = "{}",
                                       .operation_name = "Me"},
                .route_matcher = RouteMatcherRef{.matcher = "edge", .upstream = "users"}},
        Request{.name = "search-tool",
                .protocol = Protocol::mcp,
                .method = HttpMethod::POST,
                .url = "{{baseUrl}}/mcp",
                .auth = AuthRef{.inline_ = InlineAuth{.scheme = InlineAuthScheme::apiKey,
                                                      .placement = InjectTarget::header,
                                                      .name = "X-Api-Key",
                                                      .value_ref = "SHOP_API_KEY"}},
                .mcp = McpCall{.tool = "search", .arguments = "{\"q\": \"shoes\"}"}},
    };
    expect_each(c.requests, requests, "requests");

    // Variable values are text as well, so the port is the string "8080" and not a number.
    expect_each(c.environments,
                {{"local", {{"baseUrl", "http://127.0.0.1:8080"}, {"port", "8080"}}},
                 {"staging", {{"baseUrl", "https://staging.example.test"}}}},
                "environments");
    // The steps name requests from the list above, in the order create-order then list-orders. An
    // extraction from the body has a path, `$.id`, while the one from the status has none and
    // expects nullopt. The second step extracts nothing and expects an empty list.
    expect_each(c.pipelines,
                {Pipeline{"order-flow",
                          {{"create-order",
                            {{"orderId", ExtractSource::body, "$.id"},
                             {"code", ExtractSource::status, std::nullopt}}},
                           {"list-orders", {}}}}},
                "pipelines");
    // The fourth value is the key `pollIntervalSecs`, so 300 means five minutes here, whereas the
    // API provider's poll interval further down is in milliseconds. The second source leaves out
    // both the interval and the route matcher.
    expect_each(c.spec_sources,
                {{"shop-api", "https://staging.example.test/openapi.json", SpecSourceKind::openapi,
                  300u, RouteMatcherRef{.matcher = "edge"}},
                 {"greeter", "grpc://localhost:50051", SpecSourceKind::grpcReflection, std::nullopt,
                  std::nullopt}},
                "specSources");
    // The size is asserted because the next line takes the first element, which would be undefined
    // behaviour on an empty vector.
    ASSERT_EQ(c.auth_providers.size(), 1u);
    const AuthProvider& p = c.auth_providers[0];
    EXPECT_EQ(p.name, "shop-oauth");
    EXPECT_EQ(p.kind, AuthProviderKind::oauth2);
    // The extra parentheses are needed: the preprocessor splits macro arguments at commas inside
    // braces, and would otherwise see more than two arguments for EXPECT_EQ.
    EXPECT_EQ(p.oauth, (OAuthConfig{.grant = OAuthGrant::clientCredentials,
                                    .token_url = "https://auth.example.test/token",
                                    .client_id = "shop-cli",
                                    .client_secret_ref = "SHOP_CLIENT_SECRET",
                                    .scopes = {"orders.read", "orders.write"}}));
    // The two senders differ in what they leave out: alice has a label but no tenant or secret
    // reference, bob the reverse.
    expect_each(p.senders,
                {{.id = "alice", .label = "Alice"},
                 {.id = "bob", .tenant = "acme", .secret_ref = "BOB_PASSWORD"}},
                "senders");
    // The gateway's configuration is kept as one piece of text, with its line breaks and inner
    // quotes, and is not read into records.
    expect_each(c.route_matchers,
                {{.name = "edge",
                  .kind = RouteMatcherKind::kong,
                  .config = "_format_version: \"3.0\"\nservices: []\n"}},
                "routeMatchers");
    // RequestDefaults also knows `query` and `settings`. They are not in the expected value, so
    // they must come back as defaults.
    EXPECT_EQ(c.defaults,
              (RequestDefaults{.headers = {{"User-Agent", "quorvel-tests"}},
                               .variables = {{"region", "eu"}},
                               .auth = AuthRef{.provider = "shop-oauth"},
                               .scripts = RequestScripts{.post = "log(response.status);"}}));
}

// Compares the records of a chain only; no node is run. The expected nodes still fit together as a
// small flow, which makes a wrong value easier to recognise.
TEST(Fixtures, ChainWithEveryNodeKind) {
    const Chain c = read_both<Chain>(fixture("chain.yaml"));
    EXPECT_EQ(c.format_version, 3u);
    EXPECT_EQ(c.name, "checkout");
    // Sets the parts that the nodes below have in common. Whatever else a node holds is added
    // after it has been pushed, so a node with no further lines must have defaults everywhere
    // else.
    auto node = [](std::string id, ChainNodeKind kind, double x, double y) {
        return ChainNode{.id = std::move(id), .type = kind, .position = {x, y}};
    };
    // The list is built in pairs of steps: push_back adds a node and want.back() then fills in
    // that same node. Keep the lines for a node directly after its push_back, or its parts land on
    // another node and the order no longer matches the file.
    std::vector<ChainNode> want;
    want.push_back(node("start", ChainNodeKind::input, 0, 0));
    want.back().config = {{"vars", "user,sku"}};
    want.push_back(node("env", ChainNodeKind::environment, 120, 0));
    want.back().config = {{"name", "local"}};
    // A negative and fractional coordinate shows that positions are read as doubles. The value
    // -40.5 has an exact binary form, so comparing with plain equality is sound.
    want.push_back(node("login", ChainNodeKind::request, 240, -40.5));
    // A request node can point to a saved request by collection and name, as here, or carry the
    // whole request itself, as the node `inline` does.
    want.back().request = ChainRequestRef{.collection = "shop", .name = "create-order"};
    want.back().extract = {{"token", ExtractSource::header, "X-Token"}};
    // The retry delay is in milliseconds, from the key `retryDelayMs`. The parts of the ports that
    // are not named here stay at their defaults.
    want.back().ports = NodePorts{
        .outputs = {{"orderId", "{{response.body.id}}"}}, .retry = 2u, .retry_delay_ms = 250u};
    want.push_back(node("inline", ChainNodeKind::request, 360, 0));
    want.back().request = ChainRequestRef{
        .inline_ =
            Request{.name = "ping", .method = HttpMethod::HEAD, .url = "{{baseUrl}}/health"}};
    // The enumerator ends in an underscore because `continue` is a C++ keyword; the name in the
    // file is plain `continue`. The members and enumerators `inline_` and `assert_` differ from
    // their file names in the same way.
    want.back().on_error = NodeErrorPolicy::continue_;
    want.push_back(node("total", ChainNodeKind::math, 480, 0));
    want.back().config = {{"expr", "qty * price"}, {"var", "total"}};
    want.push_back(node("upper", ChainNodeKind::transform, 600, 0));
    want.back().config = {{"op", "upper"}, {"var", "sku"}};
    want.push_back(node("nonce", ChainNodeKind::generator, 720, 0));
    // The values stand in the order function, variable, arguments. The bounds are text, so 10 and
    // 1 are expected as strings.
    want.back().utility = UtilityNode{UtilityFn::randomInt, "n", {{"max", "10"}, {"min", "1"}}};
    want.push_back(node("mark", ChainNodeKind::set, 840, 0));
    // The value `paid` set here for `status` is the one that the assertion in `check` and the
    // expression in `paid` refer to.
    want.back().fields = {{"status", "paid"}};
    want.push_back(node("sum", ChainNodeKind::aggregate, 960, 0));
    want.back().config = {{"var", "totals"}};
    want.push_back(node("sign", ChainNodeKind::script, 1080, 0));
    // The trailing line break belongs to the script and must be kept by both roads.
    want.back().script = "vars.set(\"sig\", qv.hmac(\"sha256\", \"k\", vars.get(\"orderId\")));\n";
    want.push_back(node("check", ChainNodeKind::assert_, 1200, 0));
    want.back().assertions = {
        {.source = AssertSource::var, .path = "status", .op = AssertOp::eq, .expected = "paid"}};
    want.push_back(node("paid", ChainNodeKind::condition, 1320, 0));
    want.back().config = {{"expr", "status == 'paid'"}};
    want.push_back(node("route", ChainNodeKind::router, 1440, 0));
    // Each rule is expression, port and label. The second has an empty expression and an empty
    // label, both expected as empty strings, and the rules have to stay in this order.
    want.back().rules = {{"total > 100", "big", "Big order"}, {"", "fallback", ""}};
    want.push_back(node("each", ChainNodeKind::loop, 1560, 0));
    want.back().config = {{"over", "items"}};
    want.push_back(node("join", ChainNodeKind::merge, 1680, 0));
    // edit() gives write access to the ports, so one part can be changed without spelling out a
    // NodePorts; the other parts keep their defaults.
    want.back().ports.edit().input_enabled = false;
    want.push_back(node("fan", ChainNodeKind::split, 1800, 0));
    want.back().ports.edit().inputs = {{"items", "{{cart}}"}};
    want.push_back(node("cleanup", ChainNodeKind::delay, 0, 200));
    want.back().config = {{"ms", "100"}};
    want.back().region = ChainRegion::teardown;
    // This is the one node that names `abort` for itself, although the chain's settings name the
    // same policy.
    want.back().on_error = NodeErrorPolicy::abort;
    expect_each(c.nodes, want, "nodes");

    // Sixteen kinds, each once (the generator written as utility).
    std::set<ChainNodeKind> kinds;
    // There are seventeen nodes but sixteen kinds, because `login` and `inline` are both requests
    // and the set drops the repeat. A new kind needs a node in the fixture, an entry in the
    // expected list and a higher number here.
    for (const ChainNode& n : c.nodes)
        kinds.insert(n.type);
    EXPECT_EQ(kinds.size(), 16u);

    // The last value is the source handle. For e2 it is "big", the port of the first rule on
    // `route`; e1 leaves from a node without such a choice and has none.
    expect_each(c.edges, {{"e1", "start", "env", std::nullopt}, {"e2", "route", "join", "big"}},
                "edges");
    // By position these are the chain's time limit, the error policy and the teardown's time
    // limit, both limits in milliseconds. The limits differ, so swapping them would be noticed.
    EXPECT_EQ(c.settings, (ChainSettings{60000u, NodeErrorPolicy::abort, 5000u}));
}

// Here read_auth_provider_file takes the file's text straight to a provider, and the same text is
// then read by the two roads of read_both as well.
TEST(Fixtures, AuthProviderOfEveryKindThroughTheDirectRoad) {
    struct Case {
        std::string file;
        AuthProvider want;
    };
    // Five files cover the five provider kinds, each filling the part that belongs to its kind.
    // Some details are deliberate traps for a reader: the repeated scope `openid` must stay twice
    // and in place, a port is a number while variables such as "3600" are text, and the nested
    // request has an auth part of its own. Designated members have to follow the order of
    // declaration, or the initializer does not compile.
    const std::vector<Case> cases = {
        {"auth/script.yaml",
         {.name = "hmac-script",
          .kind = AuthProviderKind::script,
          .script = "auth/hmac.js",
          .config = {{"algorithm", "sha256"}, {"keyId", "k-1"}},
          .secret_refs = {"HMAC_KEY"},
          .senders = {{.id = "service",
                       .label = "Service account",
                       .vars = {{"audience", "api"}, {"scope", "admin"}}}},
          .inject = AuthInject{InjectTarget::header, "X-Signature", "{{signature}}"}}},
        {"auth/integration.yaml",
         {.name = "keycloak-dev",
          .kind = AuthProviderKind::integration,
          .integration = AuthIntegration::keycloak,
          .config = {{"baseUrl", "http://127.0.0.1:8081"}, {"clientId", "cli"}, {"realm", "dev"}},
          .secret_refs = {"KC_CLIENT_SECRET"},
          .senders = {{"alice", "Alice", "dev", "ALICE_PASSWORD", {}}, {.id = "bob"}}}},
        {"auth/request.yaml",
         {.name = "token-endpoint",
          .kind = AuthProviderKind::request,
          .request = Request{.name = "fetch-token",
                             .method = HttpMethod::POST,
                             .url = "http://127.0.0.1:8082/token",
                             .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                             .body = Body{.content_type = "application/x-www-form-urlencoded",
                                          .content = "grant_type=password&username={{sender.id}}"},
                             .auth = AuthRef{.provider = "@none",
                                             .inject = AuthInject{.target = InjectTarget::body,
                                                                  .name = "auth.token"}}},
          .extract = Extraction{"token", ExtractSource::body, "$.access_token"},
          .inject = AuthInject{.target = InjectTarget::query, .name = "access_token"}}},
        {"auth/oauth2.yaml",
         {.name = "github-oauth",
          .kind = AuthProviderKind::oauth2,
          .oauth = OAuthConfig{.grant = OAuthGrant::refreshToken,
                               .issuer = "https://issuer.example.test",
                               .authorization_url = "https://issuer.example.test/authorize",
                               .token_url = "https://issuer.example.test/token",
                               .device_authorization_url = "https://issuer.example.test/device",
                               .userinfo_url = "https://issuer.example.test/userinfo",
                               .senders_url = "https://issuer.example.test/senders",
                               .client_id = "quorvel-cli",
                               .client_secret_ref = "OAUTH_CLIENT_SECRET",
                               .refresh_token_ref = "OAUTH_REFRESH_TOKEN",
                               .scopes = {"openid", "profile", "openid"},
                               .audience = "https://api.example.test",
                               .redirect_port = 8765,
                               .redirect_path = "/callback",
                               .pkce = true,
                               .client_auth = OAuthClientAuth::basic,
                               .extra_params = {{"prompt", "consent"},
                                                {"resource", "https://api.example.test"}},
                               .token_field = "id_token"}}},
        {"auth/aws_sigv4.yaml",
         {.name = "aws-prod",
          .kind = AuthProviderKind::awsSigV4,
          .aws = AwsSigV4Config{"eu-west-1", "execute-api", "AWS_ACCESS_KEY_ID",
                                "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN",
                                "https://sts.eu-west-1.amazonaws.com"},
          .senders = {{.id = "deployer",
                       .vars = {{"durationSeconds", "3600"},
                                {"roleArn", "arn:aws:iam::123456789012:role/deployer"},
                                {"sessionName", "quorvel"}}}}}},
    };
    for (const Case& c : cases) {
        const std::string text = fixture(c.file);
        auto got = read_auth_provider_file(text);
        // The result is dereferenced right below, so a failed read must stop here. This ends the
        // whole test, and the files after the failing one are not tried.
        ASSERT_TRUE(got) << c.file << ": " << got.error().display();
        // One check for each of the provider's twelve keys lets a failure name the part. The
        // whole-record comparison at the end of the loop would also notice a new field, but would
        // not say which one; give such a field its own line here.
        EXPECT_EQ(got->name, c.want.name) << c.file;
        EXPECT_EQ(got->kind, c.want.kind) << c.file;
        EXPECT_EQ(got->script, c.want.script) << c.file;
        EXPECT_EQ(got->integration, c.want.integration) << c.file;
        EXPECT_EQ(got->request, c.want.request) << c.file;
        EXPECT_EQ(got->extract, c.want.extract) << c.file;
        EXPECT_EQ(got->oauth, c.want.oauth) << c.file;
        EXPECT_EQ(got->aws, c.want.aws) << c.file;
        EXPECT_EQ(got->config, c.want.config) << c.file;
        EXPECT_EQ(got->secret_refs, c.want.secret_refs) << c.file;
        expect_each(got->senders, c.want.senders, c.file);
        EXPECT_EQ(got->inject, c.want.inject) << c.file;
        // The same provider as a collection entry reads the same.
        EXPECT_EQ(read_both<AuthProvider>(text), c.want) << c.file;
    }
}

TEST(Fixtures, RouteMatcherOfEveryGatewayKindThroughTheDirectRoad) {
    struct Case {
        std::string file;
        RouteMatcher want;
    };
    // The three files between them cover `transcodes` as false, left out and true, so a reader
    // that turned a missing key into false would fail on nginx. The envoy file has two overrides
    // that agree in upstream and source path and differ in the target; both must be kept, in
    // order. Adjacent string literals join into one configuration text, so line ends in the code
    // mean nothing and those in the text are the written \n.
    const std::vector<Case> cases = {
        {"route-matchers/kong.yaml",
         {"kong-edge",
          RouteMatcherKind::kong,
          "_format_version: \"3.0\"\nservices:\n  - name: users\n    url: "
          "http://users.internal:8080\n    routes:\n      - name: users-route\n        paths: "
          "[/api/users]\n        strip_path: true\n",
          {{"users", "/api/users/me", "/v2/me"}},
          false}},
        {"route-matchers/nginx.yaml",
         {"nginx-front",
          RouteMatcherKind::nginx,
          "upstream orders { server 127.0.0.1:9001; }\nserver {\n  listen 80;\n  location "
          "/orders/ { proxy_pass http://orders/; }\n}\n",
          {},
          std::nullopt}},
        {"route-matchers/envoy.yaml",
         {"envoy-grpc",
          RouteMatcherKind::envoy,
          "static_resources:\n  listeners: []\n",
          {{"greeter", "/v1/greet", "/demo.Greeter/SayHello"},
           {"greeter", "/v1/greet", "/demo.Greeter/SayHelloAgain"}},
          true}},
    };
    for (const Case& c : cases) {
        const std::string text = fixture(c.file);
        auto got = read_route_matcher_file(text);
        // As with the auth providers, a failed read ends the test, because the result is
        // dereferenced next.
        ASSERT_TRUE(got) << c.file << ": " << got.error().display();
        EXPECT_EQ(got->name, c.want.name) << c.file;
        EXPECT_EQ(got->kind, c.want.kind) << c.file;
        EXPECT_EQ(got->config, c.want.config) << c.file;
        expect_each(got->overrides, c.want.overrides, c.file);
        EXPECT_EQ(got->transcodes, c.want.transcodes) << c.file;
        EXPECT_EQ(read_both<RouteMatcher>(text), c.want) << c.file;
    }
}

TEST(Fixtures, ApiProviderWithAuthRulesAndEverySetting) {
    const ApiProvider p = read_both<ApiProvider>(fixture("api_provider.yaml"));
    EXPECT_EQ(p.format_version, 2u);
    EXPECT_EQ(p.id, "shop-api");
    EXPECT_EQ(p.name, "Shop API");
    EXPECT_EQ(p.url, "https://staging.example.test/openapi.json");
    EXPECT_EQ(p.kind, ApiProviderKind::openapi);
    EXPECT_EQ(p.target, "staging");
    // The unit is milliseconds, from the key `pollMs`, so this is 30 seconds.
    EXPECT_EQ(p.poll_ms, 30000u);
    EXPECT_EQ(p.group_by, EndpointGroupBy::tag);
    ASSERT_TRUE(p.auth);
    EXPECT_EQ(p.auth->provider, "shop-oauth");
    EXPECT_EQ(p.auth->default_sender, "alice");
    // Rules are compared in file order, and two with the same pattern must both survive. The last
    // one has `none` written as false, while the middle one leaves it out.
    expect_each(p.auth->rules,
                {{.match = "/public/**", .none = true},
                 {.match = "/admin/**", .provider = "admin-oauth", .sender = "root"},
                 {.match = "/admin/**", .none = false}},
                "rules");
    EXPECT_EQ(p.route_matcher,
              (RouteMatcherRef{.matcher = "kong-edge", .gateway_url = "http://127.0.0.1:8000"}));
    // The settings are optional, and the reference below needs them to be there.
    ASSERT_TRUE(p.settings);
    const SendSettings& s = *p.settings;
    EXPECT_EQ(s.timeout_ms, 10000u);
    EXPECT_EQ(s.insecure, true);
    // Expecting nullopt means that the key is left out. A filled-in default would fail, just as it
    // would for the HTTP version below.
    EXPECT_EQ(s.follow_redirects, std::nullopt);
    EXPECT_EQ(s.max_redirects, 3u);
    EXPECT_EQ(s.max_response_bytes, 1048576u);
    EXPECT_EQ(s.http_version, std::nullopt);
    EXPECT_EQ(s.proxy, (ProxySettings{"http://127.0.0.1:3128", "localhost,127.0.0.1",
                                      ProxyAuth{"proxy-user", "PROXY_PASSWORD"}}));
    // In order: references to the client certificate and key, the path of the CA bundle, and the
    // use of the system's trust store, which is switched off explicitly.
    EXPECT_EQ(s.tls, (TlsSettings{"CLIENT_CERT", "CLIENT_KEY", "certs/ca.pem", false}));
    // The decoding limit comes first, 4194304 bytes or 4 MiB, then the encoding limit of 1 MiB.
    // Limits and compressions differ between the two directions, so a mix-up of send and receive
    // would show.
    EXPECT_EQ(s.grpc,
              (GrpcSettings{4194304u, 1048576u, GrpcCompression::gzip, GrpcCompression::zstd}));
}

// An overlay entry tells apart a key that is absent, one that is cleared by being written without
// a value, and one that is set. The three entries below use all three states, often on the same
// field.
TEST(Fixtures, OverlayWithAllThreeStates) {
    const OverlayDocument d = read_both<OverlayDocument>(fixture("overlay.yaml"));
    EXPECT_EQ(d.format_version, 2u);
    std::vector<std::string> ids;
    for (const auto& [id, _] : d.overlays)
        ids.push_back(id);
    // The ids are compared before the entries are looked up, so a lost or misspelt id appears as a
    // readable list. The expected order is that of iterating over the overlays.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"DELETE /orders/{id}", "GET /users/{id}", "POST /orders"}));

    const EndpointOverlay& del = d.overlays.at("DELETE /orders/{id}");
    EXPECT_EQ(del.base_signature, "sig-orders-delete");
    EXPECT_TRUE(del.body.is_cleared());  // written with nothing after it
    // Empty settings are set, not cleared: compare `body` above, which has no value at all.
    EXPECT_EQ(del.settings, set(SendSettings{}));
    EXPECT_TRUE(del.query.is_absent());
    EXPECT_TRUE(del.examples.empty());

    const EndpointOverlay& get = d.overlays.at("GET /users/{id}");
    EXPECT_EQ(get.base_signature, "sig-users-get");
    // Three kinds of nothing stand side by side here: headers are cleared, the query is set to an
    // empty map and the chain name is set to an empty string. None of them may be read as another,
    // or as absent.
    EXPECT_EQ(get.headers, cleared<TextMap>());
    EXPECT_EQ(get.query, set(TextMap{}));
    EXPECT_EQ(get.prerun_chain, set(std::string{}));
    EXPECT_TRUE(get.body.is_absent());
    EXPECT_TRUE(get.auth.is_absent());
    EXPECT_TRUE(get.settings.is_absent());
    // The saved times do not fit in 32 bits, so the field has to be wider. The second example has
    // no content type but an empty body, which shows that the two are told apart from each other.
    expect_each(get.examples,
                {{"found", 1765843200000u, 200, "application/json", "{\"id\": 1}"},
                 {"missing", 1765843300000u, 404, std::nullopt, ""}},
                "examples");

    const EndpointOverlay& post = d.overlays.at("POST /orders");
    // The body's kind is not named, so the default kind is expected.
    EXPECT_EQ(post.body,
              set(Body{.content_type = "application/json", .content = "{\"sku\": \"B-2\"}"}));
    EXPECT_EQ(post.query, set(TextMap{{"dryRun", "true"}}));
    EXPECT_TRUE(post.headers.is_absent());
    EXPECT_EQ(post.auth, cleared<AuthRef>());
    EXPECT_EQ(post.grpc, cleared<GrpcCall>());
    // The variables and the operation name are left at their defaults, unlike the fully written
    // call in the collection fixture.
    EXPECT_EQ(post.graphql, set(GraphqlCall{.query = "{ me { id } }"}));
    EXPECT_EQ(post.prerun_chain, set(std::string("login")));
    EXPECT_EQ(post.route_matcher, set(RouteMatcherRef{.matcher = "edge"}));
    // A timeout of zero is a written value and must arrive as zero inside settings that are set.
    EXPECT_EQ(post.settings, set(SendSettings{.timeout_ms = 0u}));
}

}  // namespace
}  // namespace quorvel::schema
