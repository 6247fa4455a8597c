/*
 * Feeds small Kong, Envoy and nginx configurations to their readers and compares the routes that
 * come out. Each parsed route is reduced to a small comparable record of kind, path, upstream name
 * and rewrite, while URLs, hosts, methods and upstream lists are checked separately. The recurring
 * question is when a regular expression can be reduced to a plain pair of prefixes and when it has
 * to stay a regex. The nginx lexer is tested on its own before the nginx reader, and the last test
 * covers the choice of reader by kind.
 */
#include <gtest/gtest.h>

#include "route/gateway_config.hpp"
#include "route/nginx_lexer.hpp"

namespace quorvel::engine::route {
namespace {

// The parts of a route that rewriting reads, plus the upstream URL, compactly.
struct Seen {
    RouteKind kind;
    std::string path;
    // The upstream's name, such as "api" or "other:81", and empty when the target is just a
    // variable. The full URL is checked through the route's upstream_url instead.
    std::string upstream;
    // Holds either a prefix replacement or a pattern with its substitution, so a comparison also
    // tells which of the two forms the reader chose.
    PathRewrite rewrite;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Keeps the order of the routes, so the expected lists check order as well as content.
std::vector<Seen> seen(const GatewayConfig& config) {
    std::vector<Seen> out;
    for (const auto& r : config.routes)
        out.push_back({r.kind, r.path, r.upstream, r.rewrite});
    return out;
}

PathRewrite prefix(std::string p) {
    return PrefixRewrite{std::move(p)};
}

// Reads the error only when there is no value, as std::expected requires. A successful parse gives
// "(parsed)", so a test that expects an error fails with readable text.
std::string error_of(const std::expected<GatewayConfig, EngineError>& parsed) {
    return parsed ? std::string("(parsed)") : parsed.error().display();
}

TEST(KongReader, ServicesRoutesAndBasePaths) {
    // The services cover the odd shapes: one without a name, one without routes, and a second
    // "api". At the top level a route may name its service by a mapping or by a plain string, or
    // name none at all.
    const auto parsed = parse_kong(R"(
services:
  - name: api
    host: backend
    port: 8080
    path: /core/
    routes:
      - paths: [/api/]
        methods: [GET, post]
        hosts: [a.example, b.example]
      - paths: [/raw]
        strip_path: false
  - name: bare
    url: http://bare:9000
    routes:
      - name: no-paths
  - host: nameless
    routes: [{paths: [/lost]}]
  - name: texts
    host: t
    port: "81"
    protocol: https
  - name: api
routes:
  - service: {name: api}
    paths: [/top]
  - service: extra
  - paths: [/orphan]
)");
    ASSERT_TRUE(parsed) << error_of(parsed);
    // Paths and base paths lose their trailing slash. With the default stripping, "/api/" becomes
    // "/core"; with strip_path off, "/raw" is appended and gives "/core/raw". A route without
    // paths matches "/". The routes of the nameless service and the one without a service are
    // missing here.
    EXPECT_EQ(seen(*parsed), (std::vector<Seen>{
                                 {RouteKind::Prefix, "/api", "api", prefix("/core")},
                                 {RouteKind::Prefix, "/raw", "api", prefix("/core/raw")},
                                 {RouteKind::Prefix, "/", "bare", prefix("")},
                                 {RouteKind::Prefix, "/top", "api", prefix("")},
                                 {RouteKind::Prefix, "/", "extra", prefix("")},
                             }));
    const auto& first = parsed->routes[0];
    // The URL keeps the configured path as written, including the slash that the rewrite drops,
    // and gets "http" when no protocol is given.
    EXPECT_EQ(first.upstream_url, "http://backend:8080/core/");
    EXPECT_EQ(first.methods, (std::vector<std::string>{"GET", "post"}));
    // Of several hosts the route keeps the first, whereas methods are all kept in their original
    // case.
    EXPECT_EQ(first.host, "a.example");
    // A top-level route does not take the URL of the service it names.
    EXPECT_EQ(parsed->routes[3].upstream_url, std::nullopt);
    // Declared services come first, with the repeated "api" listed twice and "texts" listed
    // although it has no routes. Top-level routes add just the names not yet present, here
    // "extra".
    EXPECT_EQ(parsed->upstreams,
              (std::vector<std::string>{"api", "bare", "texts", "api", "extra"}));
    EXPECT_FALSE(parsed->transcodes);
}

TEST(KongReader, JsonTextAndPortsWrittenAsText) {
    const auto parsed = parse_kong(
        R"({"services": [{"name": "s", "host": "h", "port": "81", "protocol": "https",
            "routes": [{"paths": ["/x"]}]}]})");
    ASSERT_TRUE(parsed) << error_of(parsed);
    EXPECT_EQ(parsed->routes.at(0).upstream_url, "https://h");
}

TEST(KongReader, RegularExpressionPaths) {
    // From format 3 on, "~" marks a regular expression; before it, any
    // character outside letters, digits and "._~/%-" does. A regex reduces
    // to its literal part; one that does not, or whose match strip_path
    // would cut off whole, matches nothing.
    const auto routes_of = [](std::string version, std::string paths, std::string strip) {
        // The version line is put in front of a one-service document whose base path is "/base",
        // so a case needs to give just its version, its path list and its strip setting.
        const auto parsed =
            parse_kong(version + "services: [{name: s, url: \"http://s/base\", " +
                       "routes: [{paths: " + paths + ", strip_path: " + strip + "}]}]");
        // A failed parse gives an empty list, which then differs from the expected routes and
        // fails the case.
        return parsed ? seen(*parsed) : std::vector<Seen>{};
    };
    // An unreduced pattern keeps its text without the leading "~" and gets the bare base path as
    // its rewrite.
    const auto regex = [](std::string pattern) {
        return Seen{RouteKind::Regex, std::move(pattern), "s", prefix("/base")};
    };
    // In format 3.0, "~/items/(\d+)$" reduces to "/items" when the path is kept, but the same
    // pattern stays a regex when strip_path is on. "/v1/(a)" has no mark there and is literal,
    // while in 2.1 "/v1/(.*)" is a regex by its characters and "~/tilde" is an ordinary path.
    // Without a version line "~/items/(.*)" still reduces to "/items". The version may also be a
    // bare number, as in the last case.
    const struct {
        std::string version, paths, strip;
        std::vector<Seen> routes;
    } cases[] = {
        {"_format_version: \"3.0\"\n",
         R"yaml([~/items/(\d+)$, ~/status/\d+$, /plain/x.y, "/v1/(a)"])yaml",
         "false",
         {{RouteKind::Prefix, "/items", "s", prefix("/base/items")},
          regex("/status/\\d+$"),
          {RouteKind::Prefix, "/plain/x.y", "s", prefix("/base/plain/x.y")},
          {RouteKind::Prefix, "/v1/(a)", "s", prefix("/base/v1/(a)")}}},
        {"_format_version: \"3.0\"\n",
         R"yaml([~/items/(\d+)$])yaml",
         "true",
         {regex("/items/(\\d+)$")}},
        {"",
         R"yaml([~/items/(.*)])yaml",
         "false",
         {{RouteKind::Prefix, "/items", "s", prefix("/base/items")}}},
        {"_format_version: \"2.1\"\n",
         R"yaml([/status/\d+, "/v1/(.*)", /plain-x_y.z~/%20, ~/tilde])yaml",
         "false",
         {regex("/status/\\d+"),
          {RouteKind::Prefix, "/v1", "s", prefix("/base/v1")},
          {RouteKind::Prefix, "/plain-x_y.z~/%20", "s", prefix("/base/plain-x_y.z~/%20")},
          {RouteKind::Prefix, "~/tilde", "s", prefix("/base/~/tilde")}}},
        {"_format_version: 1.1\n",
         R"yaml(["/v1/(.*)"])yaml",
         "false",
         {{RouteKind::Prefix, "/v1", "s", prefix("/base/v1")}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(routes_of(c.version, c.paths, c.strip), c.routes) << c.version << c.paths;
}

TEST(KongReader, Failures) {
    // Only the start of each message is compared, because the details after "invalid YAML/JSON: "
    // are not part of what this test fixes. A service without a name counts as no service, so it
    // ends in the same error as a document without services.
    const struct {
        std::string_view text;
        std::string_view starts;
    } cases[] = {
        {"", "route matcher failed: kong: invalid YAML/JSON: "},
        {"services: [unclosed", "route matcher failed: kong: invalid YAML/JSON: "},
        {"plugins: []", "route matcher failed: kong: no services/routes found in config"},
        {"services: [{host: nameless}]",
         "route matcher failed: kong: no services/routes found in config"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(error_of(parse_kong(c.text)).starts_with(c.starts)) << c.text;
    // Services without routes are a configuration, just one without routes.
    const auto only_services = parse_kong("services: [{name: a}]");
    ASSERT_TRUE(only_services);
    EXPECT_TRUE(only_services->routes.empty());
}

TEST(EnvoyReader, VirtualHostsAtAnyDepth) {
    // The virtual hosts sit deep inside a listener, while the cluster list follows them in another
    // branch. Several entries must give no route: the weighted one, the one without a match and
    // the one that answers directly.
    const auto parsed = parse_envoy(R"(
static_resources:
  listeners:
    - filter_chains:
        - filters:
            - typed_config:
                route_config:
                  virtual_hosts:
                    - domains: ["api.example", "*"]
                      routes:
                        - match: {prefix: /users/}
                          route: {cluster: users, prefix_rewrite: /v2/users/}
                        - match: {path: /health/}
                          route: {cluster: ops}
                        - match: {safe_regex: {regex: "^/api/.*"}}
                          route: {cluster: ops}
                        - match: {safe_regex: {regex: "^/items/(.*)$"}}
                          route: {cluster: items}
                        - match: {prefix: /ignored}
                          route:
                            cluster: svc
                            prefix_rewrite: /not-used
                            regex_rewrite:
                              pattern: {regex: "^/service/([^/]+)(/.*)$"}
                              substitution: \2/instance/\1
                        - match: {prefix: /re}
                          route:
                            cluster: svc
                            regex_rewrite: {pattern: {regex: "^/re.v/(.*)$"}, substitution: /y}
                        - match: {prefix: /weighted}
                          route: {weighted_clusters: {clusters: [{name: w}]}}
                        - route: {cluster: no-match}
                        - match: {prefix: /}
                          direct_response: {status: 200}
                    - domains: ["*"]
                      routes:
                        - match: {prefix: /}
                          route: {cluster: fallback}
                  http_filters:
                    - name: envoy.filters.http.router
  clusters:
    - name: users
    - name: standby
)");
    ASSERT_TRUE(parsed) << error_of(parsed);
    // Prefix matches lose their trailing slash, but the exact path "/health/" keeps it. Where both
    // rewrites are given, regex_rewrite wins over prefix_rewrite. "^/items/(.*)$" reduces to a
    // prefix, whereas "^/re.v/(.*)$" cannot, since its dot is not literal text. An unreduced
    // rewrite also replaces the route's path with its pattern, so "/ignored" does not appear.
    EXPECT_EQ(seen(*parsed),
              (std::vector<Seen>{
                  {RouteKind::Prefix, "/users", "users", prefix("/v2/users")},
                  {RouteKind::Exact, "/health/", "ops", prefix("/health/")},
                  {RouteKind::Regex, "^/api/.*", "ops", prefix("")},
                  {RouteKind::Prefix, "/items", "items", prefix("/items")},
                  // Its groups come back reordered: no prefix pair undoes it.
                  {RouteKind::Regex, "^/service/([^/]+)(/.*)$", "svc",
                   RegexRewrite{"^/service/([^/]+)(/.*)$", "\\2/instance/\\1"}},
                  {RouteKind::Regex, "^/re.v/(.*)$", "svc", RegexRewrite{"^/re.v/(.*)$", "/y"}},
                  {RouteKind::Prefix, "/", "fallback", prefix("/")},
              }));
    // A concrete domain becomes the host; a virtual host that lists just "*" leaves it unset.
    EXPECT_EQ(parsed->routes[0].host, "api.example");
    EXPECT_EQ(parsed->routes.back().host, std::nullopt);
    // Names from cluster lists come before those found in routes, even though the routes stand
    // earlier in the text. That includes "w" from the weighted clusters, which has no route of its
    // own. "users" is both declared and routed to, yet appears once, and "no-match" is absent
    // because its entry has no match.
    EXPECT_EQ(parsed->upstreams, (std::vector<std::string>{"users", "standby", "w", "ops", "items",
                                                           "svc", "fallback"}));
    EXPECT_FALSE(parsed->transcodes);
}

TEST(EnvoyReader, RewritesWithinTheirMatch) {
    // Each route pairs a match with a rewrite whose pattern is equal to it, wider, narrower or
    // unrelated. Distinct cluster names tell the cases apart in the expected list.
    const auto parsed = parse_envoy(R"yaml(
virtual_hosts:
  - routes:
      - match: {prefix: /api/}
        route: {cluster: a, regex_rewrite: {pattern: {regex: "^/api/(.*)$"}, substitution: /v2/\1}}
      - match: {prefix: /api/v1}
        route: {cluster: b, regex_rewrite: {pattern: {regex: "^/api/(.*)$"}, substitution: /\1}}
      - match: {prefix: /}
        route: {cluster: c, regex_rewrite: {pattern: {regex: "^/legacy/(.*)"}, substitution: /\1}}
      - match: {prefix: /elsewhere}
        route: {cluster: d, regex_rewrite: {pattern: {regex: "^/api/(.*)$"}, substitution: /\1}}
      - match: {path: /svc/one}
        route: {cluster: e, regex_rewrite: {pattern: {regex: "^/svc/(.*)$"}, substitution: /x/\1}}
      - match: {path: /svc}
        route: {cluster: f, regex_rewrite: {pattern: {regex: "^/svc/(.*)$"}, substitution: /x/\1}}
      - match: {path: /health/}
        route: {cluster: g, prefix_rewrite: /status/}
)yaml");
    ASSERT_TRUE(parsed) << error_of(parsed);
    const auto regex = [](std::string cluster, std::string pattern, std::string substitution) {
        // The pattern is used twice, as path and inside the rewrite, so it is copied; moving it
        // into the first would leave nothing dependable for the second.
        return Seen{RouteKind::Regex, pattern, std::move(cluster),
                    RegexRewrite{pattern, std::move(substitution)}};
    };
    // The match and the pattern are combined into one prefix pair. For "b", "/api/v1" run through
    // "^/api/(.*)$" leaves "v1", so the target is "/v1". For "c" the match "/" is wider than the
    // pattern, so the route narrows to "/legacy". For "d" the two never meet, and the regex is
    // kept as it is.
    EXPECT_EQ(seen(*parsed), (std::vector<Seen>{
                                 {RouteKind::Prefix, "/api", "a", prefix("/v2")},
                                 {RouteKind::Prefix, "/api/v1", "b", prefix("/v1")},
                                 {RouteKind::Prefix, "/legacy", "c", prefix("/")},
                                 regex("d", "^/api/(.*)$", "/\\1"),
                                 {RouteKind::Exact, "/svc/one", "e", prefix("/x/one")},
                                 // "/svc" lacks the '/' the pattern needs.
                                 regex("f", "^/svc/(.*)$", "/x/\\1"),
                                 // An exact path is replaced whole, as written.
                                 {RouteKind::Exact, "/health/", "g", prefix("/status/")},
                             }));
}

TEST(EnvoyReader, LowerCamelCaseKeys) {
    // Protobuf's JSON names, as control planes write them.
    const auto parsed = parse_envoy(R"json({
      "staticResources": {"clusters": [{"name": "spare"}]},
      "routeConfig": {"virtualHosts": [{"domains": ["api.example"], "routes": [
        {"match": {"pathSeparatedPrefix": "/users"},
         "route": {"cluster": "users", "prefixRewrite": "/v2/users"}},
        {"match": {"safeRegex": {"regex": "^/items/(.*)$"}}, "route": {"cluster": "items"}},
        {"match": {"prefix": "/re"}, "route": {"cluster": "re",
         "regexRewrite": {"pattern": {"regex": "^/re/(.*)$"}, "substitution": "/\\1"}}},
        {"match": {"path_separated_prefix": "/snake/"}, "route": {"cluster": "snake"}}]}]},
      "httpFilters": [{"name": "t", "typedConfig": {
        "@type": "type.googleapis.com/envoy.extensions.filters.http.grpc_json_transcoder.v3.GrpcJsonTranscoder"}}]
    })json");
    ASSERT_TRUE(parsed) << error_of(parsed);
    // Camel-case and snake-case keys work side by side: the last route uses path_separated_prefix
    // in the same document and also loses its trailing slash.
    EXPECT_EQ(seen(*parsed), (std::vector<Seen>{
                                 {RouteKind::Prefix, "/users", "users", prefix("/v2/users")},
                                 {RouteKind::Prefix, "/items", "items", prefix("/items")},
                                 {RouteKind::Prefix, "/re", "re", prefix("/")},
                                 {RouteKind::Prefix, "/snake", "snake", prefix("/snake")},
                             }));
    EXPECT_EQ(parsed->routes[0].host, "api.example");
    EXPECT_EQ(parsed->upstreams,
              (std::vector<std::string>{"spare", "users", "items", "re", "snake"}));
    EXPECT_TRUE(parsed->transcodes);
}

TEST(EnvoyReader, TranscoderFilterAndFailures) {
    // The filter's name says nothing here, so it has to be recognised by its "@type". The next
    // document has the reverse: a telling name, no typed config, and a filter list under an
    // unrelated key.
    const auto by_type = parse_envoy(R"({
      "virtual_hosts": [{"routes": [{"match": {"prefix": "/"}, "route": {"cluster": "c"}}]}],
      "http_filters": [{"name": "f", "typed_config": {
        "@type": "type.googleapis.com/envoy.extensions.filters.http.grpc_json_transcoder.v3.GrpcJsonTranscoder"}}]
    })");
    ASSERT_TRUE(by_type) << error_of(by_type);
    EXPECT_TRUE(by_type->transcodes);
    const auto by_name = parse_envoy(R"(
virtual_hosts: [{routes: [{match: {prefix: /}, route: {cluster: c}}]}]
deep: {http_filters: [{name: envoy.filters.http.grpc_json_transcoder}]}
)");
    ASSERT_TRUE(by_name);
    EXPECT_TRUE(by_name->transcodes);

    // Clusters alone are an error for Envoy, unlike Kong, where services without routes still
    // parse.
    EXPECT_EQ(error_of(parse_envoy("clusters: [{name: a}]")),
              "route matcher failed: envoy: no virtual_hosts routes found in config");
    EXPECT_TRUE(
        error_of(parse_envoy("")).starts_with("route matcher failed: envoy: invalid YAML/JSON: "));
    // A repeated key is rejected as invalid input instead of letting one of the two values win.
    EXPECT_TRUE(error_of(parse_envoy("a: 1\na: 2"))
                    .starts_with("route matcher failed: envoy: invalid YAML/JSON: "));
}

TEST(NginxLexer, TokensCommentsAndBlocks) {
    // A quote does not protect a '#'; U+3000 is white space like any other.
    EXPECT_EQ(
        nginx_tokens("location /a{proxy_pass  http://h/;}# gone\r\n\u3000w\u3000v \"x#y\" z;"),
        (std::vector<std::string>{"location", "/a", "{", "proxy_pass", "http://h/", ";", "}", "w",
                                  "v", "\"x"}));
    // Nested blocks come after their parent; a stray "}" and an unclosed
    // block do no harm, and pending words at a "}" are dropped.
    const auto blocks =
        nginx_blocks("} top; http { server { listen 80; dangling } x; location /o {");
    // Stops the test before the indexing below if the count differs. The four blocks are the top
    // level, http, server and the unclosed location.
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].directives, (std::vector<NginxDirective>{{"top"}}));
    EXPECT_EQ(blocks[1].header, (std::vector<std::string>{"http"}));
    // "x" follows the closing brace of the server block, so it belongs to http again.
    EXPECT_EQ(blocks[1].directives, (std::vector<NginxDirective>{{"x"}}));
    EXPECT_EQ(blocks[2].header, (std::vector<std::string>{"server"}));
    // "dangling" has no ";" before the closing brace and is therefore not a directive.
    EXPECT_EQ(blocks[2].directives, (std::vector<NginxDirective>{{"listen", "80"}}));
    EXPECT_EQ(blocks[3].header, (std::vector<std::string>{"location", "/o"}));
}

TEST(NginxLexer, QuotedWordsEscapesAndVariables) {
    // Matching quotes are removed from a word, and escapes inside them are resolved only where
    // known: "\t" becomes a tab while "\d" keeps its backslash, which regular expressions rely on.
    // Outside quotes "a\;b" keeps its backslash, but an escaped quote loses it. The braces of
    // "${API_URL}" belong to the word and do not open a block.
    const struct {
        std::string_view text;
        std::vector<std::string> tokens;
    } cases[] = {
        {R"nginx(rewrite "^(.*)$" '$1' break;)nginx", {"rewrite", "^(.*)$", "$1", "break", ";"}},
        // Inside quotes, braces, ';' and white space are the word's own.
        {R"nginx(add_header X "a {b}; c" ;)nginx", {"add_header", "X", "a {b}; c", ";"}},
        {R"nginx(v "say \"hi\"" 'it\'s' "a\\b" "\t\d";)nginx",
         {"v", "say \"hi\"", "it's", "a\\b", "\t\\d", ";"}},
        // Outside quotes too, an escaped character belongs to the word.
        {R"nginx(v a\;b \"q ^/x/(\d+)$;)nginx", {"v", "a\\;b", "\"q", "^/x/(\\d+)$", ";"}},
        {"proxy_pass ${API_URL};", {"proxy_pass", "${API_URL}", ";"}},
        {"proxy_pass http://${host}:${port}/x/;", {"proxy_pass", "http://${host}:${port}/x/", ";"}},
        // A quote that does not close on its line stays as written.
        {"v \"open;", {"v", "\"open", ";"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nginx_tokens(c.text), c.tokens) << c.text;
}

TEST(NginxReader, RewritesAndTrailingSlashes) {
    const auto parsed = parse_nginx(R"nginx(
location /grafana/ { rewrite ^/grafana/(.*) /$1 break; proxy_pass http://grafana; }
location /grafana/api/live/ { rewrite ^/grafana/(.*) /$1 break; proxy_pass http://grafana; }
location / { rewrite ^/old/(.*)$ /new/$1 break; proxy_pass http://app; }
location /v2/ { proxy_pass http://registry; }
location /q { rewrite "^/q/(.*)$" "/echo/$1" break; proxy_pass ${API_URL}; }
location /swap { rewrite ^/swap/([^/]+)/(.*)$ /$2/$1 break; proxy_pass http://app; }
location /off { rewrite ^/elsewhere/(.*)$ /$1 break; proxy_pass http://app; }
)nginx");
    ASSERT_TRUE(parsed) << error_of(parsed);
    // Unlike in the other readers, a location keeps its trailing slash. "/grafana/api/live/" run
    // through "^/grafana/(.*)" gives "/api/live/", and the location "/" narrows to "/old" because
    // its rewrite covers just that part. Without a rewrite or a path in proxy_pass, "/v2/" is
    // passed on unchanged. An irreducible rewrite keeps the location's own path and prefix kind,
    // as "/swap" and "/off" show.
    EXPECT_EQ(
        seen(*parsed),
        (std::vector<Seen>{
            {RouteKind::Prefix, "/grafana/", "grafana", prefix("/")},
            {RouteKind::Prefix, "/grafana/api/live/", "grafana", prefix("/api/live/")},
            {RouteKind::Prefix, "/old", "app", prefix("/new")},
            {RouteKind::Prefix, "/v2/", "registry", prefix("/v2/")},
            {RouteKind::Prefix, "/q", "", prefix("/echo")},
            {RouteKind::Prefix, "/swap", "app", RegexRewrite{"^/swap/([^/]+)/(.*)$", "/$2/$1"}},
            {RouteKind::Prefix, "/off", "app", RegexRewrite{"^/elsewhere/(.*)$", "/$1"}},
        }));
    // A variable has no host to take a name from, so the upstream name is empty, but the URL text
    // is kept.
    EXPECT_EQ(parsed->routes[4].upstream_url, "${API_URL}");
}

TEST(NginxReader, LocationsAndTheirRewrites) {
    const auto parsed = parse_nginx(R"(
upstream backend { server 127.0.0.1:9000; }
server {
  listen 8080;
  location /api/ { proxy_pass http://backend/; }
  location /keep { proxy_pass http://backend; }
  location = /exact { proxy_pass http://other:81/inner/; }
  location ~ ^/regex/(.*)$ { proxy_pass http://backend; }
  location /a { rewrite ^/a/(.*)$ /next/$1 break; proxy_pass http://backend; }
  location /dot { rewrite ^/dot.x/(.*)$ /n/$1 break; proxy_pass http://backend; }
  location /short { rewrite ^/s; proxy_pass http://backend/s/; }
  location /nested { location /inner { proxy_pass http://deep/; } }
  location /none { proxy_pass; }
  location /later { return 200; proxy_pass http://backend/later/; }
}
)");
    ASSERT_TRUE(parsed) << error_of(parsed);
    // The "=" location comes out as a prefix route, and the regex location gives none. In "/short"
    // the rewrite has no replacement and is ignored, so the path in proxy_pass decides. "/nested"
    // yields just its inner location, "/none" lacks a target, and the return before proxy_pass in
    // "/later" does not suppress the route.
    EXPECT_EQ(seen(*parsed),
              (std::vector<Seen>{
                  {RouteKind::Prefix, "/api/", "backend", prefix("/")},
                  {RouteKind::Prefix, "/keep", "backend", prefix("/keep")},
                  {RouteKind::Prefix, "/exact", "other:81", prefix("/inner")},
                  {RouteKind::Prefix, "/a", "backend", prefix("/next")},
                  {RouteKind::Prefix, "/dot", "backend", RegexRewrite{"^/dot.x/(.*)$", "/n/$1"}},
                  {RouteKind::Prefix, "/short", "backend", prefix("/s")},
                  {RouteKind::Prefix, "/inner", "deep", prefix("/")},
                  {RouteKind::Prefix, "/later", "backend", prefix("/later")},
              }));
    EXPECT_EQ(parsed->routes[0].upstream_url, "http://backend/");
    // These names are in alphabetical order, not file order: "other:81" is used before "deep" but
    // listed after it.
    EXPECT_EQ(parsed->upstreams, (std::vector<std::string>{"backend", "deep", "other:81"}));

    // A location that serves files is no route, so this text ends in the same error as an empty
    // one.
    EXPECT_EQ(error_of(parse_nginx("server { location /x { root /srv; } }")),
              "route matcher failed: nginx: no proxy_pass locations found in config");
    EXPECT_EQ(error_of(parse_nginx("")),
              "route matcher failed: nginx: no proxy_pass locations found in config");
}

TEST(GatewayReaders, ChosenByKind) {
    // Each input fails in a way that names its reader, which shows which one was picked without
    // needing a full configuration.
    EXPECT_EQ(error_of(parse_gateway_config(schema::RouteMatcherKind::nginx, "")),
              "route matcher failed: nginx: no proxy_pass locations found in config");
    EXPECT_TRUE(
        error_of(parse_gateway_config(schema::RouteMatcherKind::kong, "x: 1")).find("kong:") !=
        std::string::npos);
    EXPECT_TRUE(
        error_of(parse_gateway_config(schema::RouteMatcherKind::envoy, "x: 1")).find("envoy:") !=
        std::string::npos);
}

}  // namespace
}  // namespace quorvel::engine::route
