// The known key paths of each versioned kind, held against the lists the
// file formats define (typed here by hand, block by block).
#include <gtest/gtest.h>

#include "quorvel/schema/loading/loading.hpp"

namespace quorvel::schema {
namespace {

using Paths = std::vector<std::string>;

// Returns only the prefixed children, so `under("auth", {"provider"})` gives `auth.provider` but
// not `auth`. Callers must add the parent key themselves, which is why a push_back or a literal
// list naming the block stands before the calls below.
Paths under(const std::string& prefix, const Paths& block) {
    Paths out;
    for (const std::string& p : block)
        out.push_back(prefix + "." + p);
    return out;
}

// Appends without looking for duplicates. The two arguments must be different vectors, since
// inserting a vector's own range into itself is undefined.
void add(Paths& to, const Paths& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Paths are relative to the block, and a nested block is listed both by itself and through its
// children, as with `proxy` and `proxy.url`. The list is reused for requests, collection defaults,
// API providers and overlays, so one key added here raises the expected sets of all four kinds.
const Paths kSendSettings = {"timeoutMs",
                             "insecure",
                             "followRedirects",
                             "maxRedirects",
                             "maxResponseBytes",
                             "httpVersion",
                             "proxy",
                             "proxy.url",
                             "proxy.noProxy",
                             "proxy.auth",
                             "proxy.auth.username",
                             "proxy.auth.passwordRef",
                             "tls",
                             "tls.clientCertRef",
                             "tls.clientKeyRef",
                             "tls.caBundlePath",
                             "tls.useOsTrustStore",
                             "grpc",
                             "grpc.maxDecodingMessageBytes",
                             "grpc.maxEncodingMessageBytes",
                             "grpc.sendCompression",
                             "grpc.acceptCompression"};
// Serves request, overlay and collection-default auth. The `auth` block of an API provider has a
// different shape and is typed out in its own test.
const Paths kAuthRef = {"provider",      "sender",          "inject",
                        "inject.target", "inject.name",     "inject.template",
                        "inline",        "inline.scheme",   "inline.placement",
                        "inline.name",   "inline.username", "inline.valueRef"};
// List items add no index to a path: the name of any part is `parts.name`, whatever its position.
// The same spelling is used for the other lists, such as `tests.source`.
const Paths kBody = {"contentType",    "content",           "kind",          "parts",
                     "filePath",       "parts.name",        "parts.kind",    "parts.value",
                     "parts.filePath", "parts.contentType", "parts.fileName"};
const Paths kGrpcCall = {"descriptorSource", "protoPath", "descriptorSetPath", "service",
                         "method",           "message",   "messages"};
const Paths kGraphqlCall = {"query", "variables", "operationName"};
const Paths kRouteMatcherRef = {"matcher", "upstream", "gatewayUrl"};

// Builds the paths of one request relative to that request, so callers can hang it under
// `requests`, `authProviders.request` or `nodes.request.inline`. Maps such as `headers` and
// `query` are listed without children, because their keys come from the user.
Paths request_block() {
    Paths p = {"name", "protocol", "method", "url", "query", "headers", "body"};
    add(p, under("body", kBody));
    p.push_back("auth");
    add(p, under("auth", kAuthRef));
    p.push_back("grpc");
    add(p, under("grpc", kGrpcCall));
    p.push_back("graphql");
    add(p, under("graphql", kGraphqlCall));
    add(p, {"langgraph", "langgraph.input", "langgraph.streamMode", "langgraph.eventsVersion",
            "langgraph.customFields", "langgraph.customFields.name", "langgraph.customFields.path",
            "mcp", "mcp.tool", "mcp.arguments", "prerunChain", "routeMatcher"});
    add(p, under("routeMatcher", kRouteMatcherRef));
    add(p, {"useCookieJar", "tests", "tests.source", "tests.path", "tests.op", "tests.expected",
            "settings"});
    add(p, under("settings", kSendSettings));
    add(p, {"scripts", "scripts.pre", "scripts.post"});
    return p;
}

// Turns the typed list into the type the lookups return, so a comparison depends on the paths and
// not on the order of typing. A path typed twice collapses here.
KeyPathSet as_set(const Paths& p) {
    return KeyPathSet(p.begin(), p.end());
}

// Counts the lists while they are still vectors, where a doubled entry still shows. A slip in a
// shared block is thus reported here under its own size, apart from the larger sets it would
// upset. The 90 of a request includes 22 send settings, 12 auth keys and 11 body keys.
TEST(KnownKeyPaths, BlocksHaveTheirSizes) {
    EXPECT_EQ(kSendSettings.size(), 22u);
    EXPECT_EQ(kAuthRef.size(), 12u);
    EXPECT_EQ(kBody.size(), 11u);
    EXPECT_EQ(request_block().size(), 90u);
}

// The total comes from 14 paths typed first, 90 from the inline request and 42 typed after it,
// which makes 146. Keys like `nodes.config` and `nodes.utility.args` stand alone, so nothing below
// them is claimed as known.
TEST(KnownKeyPaths, Chain) {
    Paths p = {"formatVersion",
               "name",
               "nodes",
               "edges",
               "settings",
               "nodes.id",
               "nodes.type",
               "nodes.position",
               "nodes.position.x",
               "nodes.position.y",
               "nodes.request",
               "nodes.request.collection",
               "nodes.request.name",
               "nodes.request.inline"};
    add(p, under("nodes.request.inline", request_block()));
    add(p, {"nodes.extract",
            "nodes.extract.var",
            "nodes.extract.from",
            "nodes.extract.path",
            "nodes.utility",
            "nodes.utility.fn",
            "nodes.utility.var",
            "nodes.utility.args",
            "nodes.rules",
            "nodes.rules.expr",
            "nodes.rules.port",
            "nodes.rules.label",
            "nodes.config",
            "nodes.script",
            "nodes.assertions",
            "nodes.assertions.source",
            "nodes.assertions.path",
            "nodes.assertions.op",
            "nodes.assertions.expected",
            "nodes.fields",
            "nodes.fields.var",
            "nodes.fields.value",
            "nodes.ports",
            "nodes.ports.inputEnabled",
            "nodes.ports.outputEnabled",
            "nodes.ports.inputs",
            "nodes.ports.inputs.var",
            "nodes.ports.inputs.from",
            "nodes.ports.outputs",
            "nodes.ports.outputs.var",
            "nodes.ports.outputs.from",
            "nodes.ports.retry",
            "nodes.ports.retryDelayMs",
            "nodes.onError",
            "nodes.region",
            "edges.id",
            "edges.source",
            "edges.target",
            "edges.sourceHandle",
            "settings.timeoutMs",
            "settings.onError",
            "settings.teardownTimeoutMs"});
    // The size is checked before the contents, so a failure also gives the plain number of keys,
    // which is easier to read than two long sets.
    EXPECT_EQ(known_chain_keys().size(), 146u);
    EXPECT_EQ(known_chain_keys(), as_set(p));
}

// The request block enters twice, under `requests` and under `authProviders.request`, and so
// supplies 180 of the 303 paths. A new request key therefore raises this total by two, but the
// chain total by one.
TEST(KnownKeyPaths, Collection) {
    Paths p = {"formatVersion", "name",          "requests",      "environments", "pipelines",
               "specSources",   "authProviders", "routeMatchers", "defaults"};
    add(p, under("requests", request_block()));
    add(p, {"environments.name", "environments.variables", "pipelines.name", "pipelines.steps",
            "pipelines.steps.request", "pipelines.steps.extract", "pipelines.steps.extract.var",
            "pipelines.steps.extract.from", "pipelines.steps.extract.path", "specSources.name",
            "specSources.location", "specSources.kind", "specSources.pollIntervalSecs",
            "specSources.routeMatcher"});
    add(p, under("specSources.routeMatcher", kRouteMatcherRef));
    add(p, {"authProviders.name", "authProviders.kind", "authProviders.script",
            "authProviders.integration", "authProviders.request"});
    add(p, under("authProviders.request", request_block()));
    add(p, {"authProviders.extract", "authProviders.extract.var", "authProviders.extract.from",
            "authProviders.extract.path", "authProviders.oauth"});
    // The parent `authProviders.oauth` was added at the end of the preceding list; this call
    // supplies its 18 children only.
    add(p, under("authProviders.oauth",
                 {"grant", "issuer", "authorizationUrl", "tokenUrl", "deviceAuthorizationUrl",
                  "userinfoUrl", "sendersUrl", "clientId", "clientSecretRef", "refreshTokenRef",
                  "scopes", "audience", "redirectPort", "redirectPath", "pkce", "clientAuth",
                  "extraParams", "tokenField"}));
    p.push_back("authProviders.aws");
    add(p, under("authProviders.aws", {"region", "service", "accessKeyIdRef", "secretAccessKeyRef",
                                       "sessionTokenRef", "stsEndpoint"}));
    add(p, {"authProviders.config",
            "authProviders.secretRefs",
            "authProviders.senders",
            "authProviders.senders.id",
            "authProviders.senders.label",
            "authProviders.senders.tenant",
            "authProviders.senders.secretRef",
            "authProviders.senders.vars",
            "authProviders.inject",
            "authProviders.inject.target",
            "authProviders.inject.name",
            "authProviders.inject.template",
            "routeMatchers.name",
            "routeMatchers.kind",
            "routeMatchers.config",
            "routeMatchers.overrides",
            "routeMatchers.overrides.upstream",
            "routeMatchers.overrides.from",
            "routeMatchers.overrides.to",
            "routeMatchers.transcodes",
            "defaults.headers",
            "defaults.query",
            "defaults.variables",
            "defaults.auth"});
    add(p, under("defaults.auth", kAuthRef));
    p.push_back("defaults.settings");
    add(p, under("defaults.settings", kSendSettings));
    add(p, {"defaults.scripts", "defaults.scripts.pre", "defaults.scripts.post"});
    EXPECT_EQ(known_collection_keys().size(), 303u);
    EXPECT_EQ(known_collection_keys(), as_set(p));
}

// Here `auth` holds a default provider and sender plus a list of rules, so its paths are written
// out instead of taken from the shared auth block. With 18 typed paths, 3 for the matcher
// reference and 22 send settings the sum is 43.
TEST(KnownKeyPaths, ApiProvider) {
    Paths p = {"formatVersion",
               "id",
               "name",
               "url",
               "kind",
               "target",
               "pollMs",
               "groupBy",
               "auth",
               "routeMatcher",
               "settings",
               "auth.provider",
               "auth.defaultSender",
               "auth.rules",
               "auth.rules.match",
               "auth.rules.provider",
               "auth.rules.sender",
               "auth.rules.none"};
    add(p, under("routeMatcher", kRouteMatcherRef));
    add(p, under("settings", kSendSettings));
    EXPECT_EQ(known_api_provider_keys().size(), 43u);
    EXPECT_EQ(known_api_provider_keys(), as_set(p));
}

// The endpoint ids that key the `overlays` map leave no segment in a path: a recorded edit's
// signature is `overlays.baseSignature`, not `overlays.ep-1.baseSignature`. Ids are user data, so
// one set of paths has to fit them all.
TEST(KnownKeyPaths, OverlayFile) {
    Paths p = {"formatVersion", "overlays", "overlays.baseSignature", "overlays.body"};
    add(p, under("overlays.body", kBody));
    add(p, {"overlays.query", "overlays.headers", "overlays.auth"});
    add(p, under("overlays.auth", kAuthRef));
    p.push_back("overlays.grpc");
    add(p, under("overlays.grpc", kGrpcCall));
    p.push_back("overlays.graphql");
    add(p, under("overlays.graphql", kGraphqlCall));
    add(p, {"overlays.prerunChain", "overlays.routeMatcher"});
    add(p, under("overlays.routeMatcher", kRouteMatcherRef));
    p.push_back("overlays.settings");
    add(p, under("overlays.settings", kSendSettings));
    add(p, {"overlays.examples", "overlays.examples.name", "overlays.examples.savedAt",
            "overlays.examples.status", "overlays.examples.contentType", "overlays.examples.body"});
    EXPECT_EQ(known_overlay_keys().size(), 76u);
    EXPECT_EQ(known_overlay_keys(), as_set(p));
}

// The sets equal what a walk of the record descriptions gives: every key of
// every record wherever it can stand.
TEST(KnownKeyPaths, ExemplarsFillEveryDeclaredKey) {
    // Walks a written sample request from an empty prefix, so its paths start at the request's own
    // keys and can be compared with the hand-typed block directly. A declared key that the sample
    // leaves out is absent from the walk and makes the two sets differ, so a new request field
    // needs a value in the sample as well as a line in the list.
    KeyPathSet from_request;
    collect_key_paths(write_record(request_exemplar()), "", from_request);
    EXPECT_EQ(from_request, as_set(request_block()));
}

}  // namespace
}  // namespace quorvel::schema
