// The Engine's send road over a recording handler: credential placement in
// every target, strict-variable errors, hooks, body tokens, route matchers,
// protocol dispatch and the drop-and-resend-once rule.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/reauthentication.hpp"
#include "core/send_fixtures.hpp"
#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/protocol/protocol_traits.hpp"

namespace quorvel::engine {
namespace {

using route::RouteRewrite;
using script::HookCall;
using script::HookResult;

using schema::InjectTarget;
using testing::RecordingHttp;
using testing::reply;

// Stands in for a JavaScript runtime without running any script. Each call is recorded in `seen`
// and answered from `logs`, `set_vars` and `fail` as they stand at that moment, so a test sets the
// next hook's effect by changing these fields between sends.
class ScriptedHooks final : public script::NoScriptRuntime {
  public:
    struct Seen {
        std::string label, script;
        std::optional<std::string> request_view, response_view;
        std::map<std::string, std::string> variables;
    };
    std::vector<Seen> seen;
    std::map<std::string, std::string> set_vars;
    std::vector<std::string> logs;
    // Checked only after the call is recorded, so a failing hook still leaves its entry in `seen`.
    bool fail = false;
    bool last_had_secrets = false;

    std::expected<script::HookResult, EngineError> run_hook(const HookCall& call) override {
        seen.push_back({std::string(call.label), std::string(call.script), call.request_view,
                        call.response_view, call.variables});
        last_had_secrets = call.secrets != nullptr;
        if (fail) return std::unexpected(EngineError::script("boom"));
        return script::HookResult{logs, set_vars};
    }
};

// The number in each token counts the resolutions so far. Seeing "tok-1" on two sends therefore
// means that the cached credential was used, and "tok-2" means that the provider was asked again.
class TokenResolver final : public auth::AuthResolver {
  public:
    int calls = 0;
    std::expected<auth::AuthOutcome, EngineError> resolve(const schema::AuthProvider&,
                                                          const auth::AuthContext&) override {
        auth::AuthOutcome outcome;
        outcome.values["token"] = "tok-" + std::to_string(++calls);
        return outcome;
    }
};

// Route rewriting driven by three switches, which lets a test pick each branch of
// apply_route_matcher without a real gateway configuration. A successful rewrite shows in the
// request as an X-Routed header naming the matcher.
class RecordingRoutes final : public route::GatewayRoutes {
  public:
    bool transcoding = false;
    bool transcode_ok = true;
    bool match_transcoded = false;
    std::vector<schema::RouteMatcherRef> references;

    bool transcodes(const schema::RouteMatcher&) override { return transcoding; }
    // Copies the request, so headers and the other fields carry over, and replaces just the
    // protocol and URL. An empty optional means that transcoding failed.
    std::optional<schema::Request> transcode(const schema::Request& request,
                                             const std::filesystem::path*) override {
        if (!transcode_ok) return std::nullopt;
        auto http = request;
        http.protocol = schema::Protocol::http;
        http.url = "http://grpc.internal/items/7?id=3";
        return http;
    }
    // The reference is recorded before the match is decided, so unmatched calls can be examined
    // too. Without a match the request comes back unchanged with false.
    RouteRewrite rewrite(const schema::Request& request, const schema::RouteMatcher&,
                         const schema::RouteMatcherRef& reference) override {
        references.push_back(reference);
        auto rewritten = request;
        if (request.protocol == schema::Protocol::http && !match_transcoded &&
            request.url.starts_with("http://grpc.internal")) {
            return {rewritten, false};
        }
        rewritten.headers["X-Routed"] = reference.matcher;
        return {rewritten, true};
    }
};

// Holds all that a send needs, and lets a test change it between sends. The engine is rebuilt by
// `remake` when its parts must differ, while the handler, hooks and resolver are shared pointers
// that outlive each engine and keep their records.
struct SendRoadTest : ::testing::Test {
    std::shared_ptr<RecordingHttp> http = std::make_shared<RecordingHttp>();
    std::optional<Engine> engine;
    std::shared_ptr<ScriptedHooks> hooks = std::make_shared<ScriptedHooks>();
    std::shared_ptr<TokenResolver> resolver = std::make_shared<TokenResolver>();
    std::vector<schema::AuthProvider> providers{
        {.name = "idp", .kind = schema::AuthProviderKind::script}};
    SecretValues secrets{{"api-key", "K3Y"}, {"pw", "hunter2"}};
    // Takes the addresses of `providers` and `secrets`, so it must be declared after them, and a
    // test's later edits to either are seen by the next send. Relative file paths are joined to
    // "/ws".
    EngineContextRefs context{&providers, &secrets, std::filesystem::path("/ws")};
    std::vector<schema::RouteMatcher> matchers;
    SettingsLayerRefs layers;
    schema::Environment variables{"dev", {{"host", "http://127.0.0.1:1"}}};

    void SetUp() override { remake(parts()); }

    // The usual engine: over the recording handler, without a gRPC handler,
    // strict.
    EngineParts parts() const {
        return {.handlers =
                    protocol::make_handlers({.http = http}).with(schema::Protocol::grpc, nullptr),
                .send_options = {.strict_variables = true}};
    }
    // A new engine made of `made`, with the test's script resolver.
    void remake(EngineParts made) {
        // The old engine is destroyed here, so the script resolver has to be registered again on
        // the new engine's authenticator. The resolver itself is the same object and goes on
        // counting.
        engine.emplace(std::move(made));
        engine->authenticator().set_resolver(schema::AuthProviderKind::script, resolver);
    }
    EngineParts parts_with(std::shared_ptr<script::ScriptRuntime> runtime) const {
        auto made = parts();
        made.script_runtime = std::move(runtime);
        return made;
    }

    static schema::Request request(std::string url = "{{host}}/echo") {
        schema::Request r;
        r.name = "req";
        r.url = std::move(url);
        return r;
    }

    // Passes the fixture's current variables, context, matchers and layers, so changes to them
    // take effect without a new engine.
    std::expected<SendOutcome, EngineError> send(const schema::Request& r) {
        return engine->send(r, variables, context, matchers, layers);
    }
    // Call this only after a request has reached the recording handler: back() on an empty
    // container is undefined.
    const schema::Request& last() const { return http->sent.back(); }
};

TEST_F(SendRoadTest, PlainRequestIsResolvedStrictlyAndSent) {
    auto r = request();
    // The generated value is not known beforehand, so the test checks its length instead: 32
    // hexadecimal digits and 4 hyphens make 36.
    r.headers["X-Id"] = "{{$uuid}}";
    const auto done = send(r);
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->source);
    EXPECT_TRUE(done->response.logs.empty());
    EXPECT_EQ(last().url, "http://127.0.0.1:1/echo");
    EXPECT_EQ(last().headers.at("X-Id").size(), 36u);
    // The response carries the request as it went out, with its variables filled in, not the
    // template that was passed to `send`.
    EXPECT_EQ(done->response.request, last());

    r.headers["X-Missing"] = "{{nope}}";
    EXPECT_EQ(send(r).error().display(),
              "unresolved variable {{nope}} in header X-Missing — not defined in the environment");

    // A request's variables come from the environment, whatever its field
    // names say.
    r.headers.erase("X-Missing");
    for (const std::string name : {"chain node a", "node b", "pipeline step 3"}) {
        auto named = r;
        named.query[name] = "{{nope}}";
        // In a fmt format string a doubled brace prints one brace, so the four braces on each side
        // of nope come out as two.
        EXPECT_EQ(send(named).error().display(),
                  fmt::format("unresolved variable {{{{nope}}}} in query {} — not defined in the "
                              "environment",
                              name));
    }
}

// Without a timeout and with both flags off, variables are strict. With both flags on, `insecure`
// is set and strictness is turned off. Comparing whole SendOptions values also catches a change in
// another field.
TEST(SendOptionsFromCommandLine, OnlyTheThreeFlagsDiffer) {
    SendOptions expected;
    expected.strict_variables = true;
    EXPECT_EQ(send_options_from_command_line(std::nullopt, false, false), expected);
    expected.timeout_ms = 2500;
    expected.insecure = true;
    expected.strict_variables = false;
    EXPECT_EQ(send_options_from_command_line(2500, true, true), expected);
}

TEST_F(SendRoadTest, OptionsAndEffectiveSettings) {
    EXPECT_TRUE(engine->strict_variables());
    auto made = parts();
    // A fresh SendOptions replaces the one from `parts`, so strictness falls back to its default,
    // which is off.
    made.send_options = SendOptions{.timeout_ms = 1234};
    remake(std::move(made));
    EXPECT_FALSE(engine->strict_variables());
    ASSERT_TRUE(send(request()));
    ASSERT_EQ(http->settings.size(), 1u);
    EXPECT_EQ(http->settings[0].timeout_ms.value, 1234u);
    // The timeout came from the engine's own options and no request or layer overrode it, so its
    // origin is Global.
    EXPECT_EQ(http->settings[0].timeout_ms.origin.kind, SettingOrigin::Kind::Global);

    auto r = request();
    r.settings = schema::SendSettings{};
    r.settings->tls = schema::TlsSettings{};
    r.settings->tls->ca_bundle_path = "certs/ca.pem";
    ASSERT_TRUE(send(r));
    // Index 1 is the second send. The relative bundle path has been joined to the context's
    // directory, giving /ws/certs/ca.pem.
    EXPECT_EQ(http->settings[1].tls.value->ca_bundle_path,
              std::optional<std::string>("/ws/certs/ca.pem"));
}

// Inline bearer, basic and API key in every target reach the wire filled.
TEST_F(SendRoadTest, InlineCredentialsInEveryTarget) {
    using schema::InlineAuthScheme;
    // One placement to check: `auth` is the inline credential, `inject` optionally overrides where
    // it goes, and `read` takes the result from the sent request for comparison with `expected`.
    struct Case {
        std::string label;
        schema::InlineAuth auth;
        std::optional<schema::AuthInject> inject;
        std::function<std::string(const schema::Request&)> read;
        std::string expected;
    };
    // The inner lambda copies `name` because it is called after this function has returned. A
    // missing header reads as "(none)", so it shows as a failed comparison instead of an exception
    // from at().
    const auto header = [](std::string name) {
        return [name](const schema::Request& r) {
            return r.headers.count(name) ? r.headers.at(name) : "(none)";
        };
    };
    // Without an explicit target, bearer and basic use Authorization and an API key uses
    // X-API-Key. A cookie is appended to the existing header, giving "a=1; k=K3Y". An `inject`
    // with the bare template {{token}} drops the "Bearer " prefix, and the body target creates a
    // JSON body although the request has none.
    const Case cases[] = {
        {"bearer",
         {InlineAuthScheme::bearer, {}, {}, {}, "api-key"},
         {},
         header("Authorization"),
         "Bearer K3Y"},
        {"basic",
         {InlineAuthScheme::basic, {}, {}, std::string("ann"), "pw"},
         {},
         header("Authorization"),
         "Basic YW5uOmh1bnRlcjI="},
        {"api key header",
         {InlineAuthScheme::apiKey, {}, {}, {}, "api-key"},
         {},
         header("X-API-Key"),
         "K3Y"},
        {"api key query",
         {InlineAuthScheme::apiKey, InjectTarget::query, std::string("key"), {}, "api-key"},
         {},
         [](const schema::Request& r) { return r.query.at("key"); },
         "K3Y"},
        {"api key cookie",
         {InlineAuthScheme::apiKey, InjectTarget::cookie, std::string("k"), {}, "api-key"},
         {},
         header("Cookie"),
         "a=1; k=K3Y"},
        {"bearer moved to query",
         {InlineAuthScheme::bearer, {}, {}, {}, "api-key"},
         schema::AuthInject{InjectTarget::query, "access_token", "{{token}}"},
         [](const schema::Request& r) { return r.query.at("access_token"); },
         "K3Y"},
        {"variable target",
         {InlineAuthScheme::bearer, {}, {}, {}, "api-key"},
         schema::AuthInject{InjectTarget::variable, "", ""},
         header("X-Use"),
         "K3Y"},
        {"body target",
         {InlineAuthScheme::bearer, {}, {}, {}, "api-key"},
         schema::AuthInject{InjectTarget::body, "auth.token", "{{token}}"},
         [](const schema::Request& r) { return r.body->content; },
         R"({"auth":{"token":"K3Y"}})"},
    };
    for (const auto& c : cases) {
        auto r = request();
        r.headers["Cookie"] = "a=1";
        // Set in each case, though only the variable case checks its value. As the engine is
        // strict, {{token}} has to resolve in the others as well, or their sends would fail.
        r.headers["X-Use"] = "{{token}}";
        r.auth = schema::AuthRef{"", {}, c.inject, c.auth};
        const auto done = send(r);
        ASSERT_TRUE(done) << c.label << ": " << done.error().display();
        // A source is reported for provider credentials; an inline credential has none to name.
        EXPECT_FALSE(done->source) << c.label;
        EXPECT_EQ(c.read(last()), c.expected) << c.label;
    }
    // The derived Basic token is hidden in reports like the secret itself.
    const auto hidden = engine->credential_values_to_redact();
    EXPECT_NE(std::find(hidden.begin(), hidden.end(), "YW5uOmh1bnRlcjI="), hidden.end());
}

TEST_F(SendRoadTest, ProviderCredentialIsCachedAndItsSourceReported) {
    auto r = request();
    // Neither the request nor the provider sets an inject here, so the token goes to the default
    // place, the Authorization header with "Bearer ".
    r.auth = schema::AuthRef{"idp", std::string("alice"), {}, {}};
    auto done = send(r);
    ASSERT_TRUE(done);
    EXPECT_EQ(last().headers.at("Authorization"), "Bearer tok-1");
    EXPECT_EQ(done->source, (auth::CredentialSource{"idp", std::string("alice")}));
    ASSERT_TRUE(send(r));
    // Two sends but one resolution: the second found alice's credential in the cache.
    EXPECT_EQ(resolver->calls, 1);
    EXPECT_EQ(engine->credential_values_to_redact(), (std::vector<std::string>{"tok-1"}));

    // A credential resolved before a later step failed stays cached.
    auto failing = r;
    // The sender is part of the cache key, so bob cannot be served from alice's entry and a new
    // resolution is forced.
    failing.auth->sender = "bob";
    failing.url = "{{nope}}";
    EXPECT_FALSE(send(failing));
    EXPECT_TRUE(engine->authenticator().cached(auth::cache_key("idp", std::string("bob"))));
}

TEST_F(SendRoadTest, BodyTargetTokenWithTheFinalVariables) {
    remake(parts_with(hooks));
    // Changes the provider in place, which the context sees through its pointer. The template
    // needs both the credential's token and an ordinary variable, so it can be filled only when
    // both are known.
    providers[0].inject =
        schema::AuthInject{InjectTarget::body, "auth.token", "{{token}}-{{suffix}}"};
    auto r = request();
    r.method = schema::HttpMethod::POST;
    r.body = schema::Body{"application/json", "{\"q\":\"{{host}}\"}", {}, {}, {}};
    r.auth = schema::AuthRef{"idp", {}, {}, {}};
    // No hook has supplied `suffix` yet, and the error names the inject target as the place. The
    // token was already resolved by then and stays cached, which is why the next send still
    // carries tok-1.
    EXPECT_EQ(send(r).error(),
              (EngineError::unresolved_variable("suffix", "auth inject body auth.token")));

    r.scripts = schema::RequestScripts{std::string("qv.setVar('suffix', 'x')"), {}};
    // The script text above is not executed by ScriptedHooks; this map is what supplies the
    // variable.
    hooks->set_vars = {{"suffix", "x"}};
    ASSERT_TRUE(send(r));
    // The injected member follows those already in the body, and {{token}}-{{suffix}} becomes
    // tok-1-x.
    EXPECT_EQ(last().body->content, R"({"q":"http://127.0.0.1:1","auth":{"token":"tok-1-x"}})");
    // The hook saw the resolved request, but not the body token.
    EXPECT_EQ(
        hooks->seen.back().request_view,
        R"({"name":"req","protocol":"http","method":"POST","url":"http://127.0.0.1:1/echo",)"
        R"("query":{},"headers":{},"body":"{\"q\":\"http://127.0.0.1:1\"}","contentType":"application/json"})");
}

TEST_F(SendRoadTest, PreRequestHookFillsWhatTheFirstResolutionLeft) {
    remake(parts_with(hooks));
    // `id` is missing from the environment, so the first resolution leaves {{id}} in the URL and
    // the hook's value fills it afterwards. `host` is already gone from the URL by then, so the
    // hook's value for it changes nothing.
    hooks->set_vars = {{"id", "from-hook"}, {"host", "http://ignored"}};
    hooks->logs = {"one"};
    auto r = request("{{host}}/items/{{id}}");
    r.scripts = schema::RequestScripts{std::string("hook()"), {}};
    const auto done = send(r);
    ASSERT_TRUE(done) << done.error().display();
    // host was replaced by the first resolution and keeps its value.
    EXPECT_EQ(last().url, "http://127.0.0.1:1/items/from-hook");
    // Each log line is tagged with the label of the hook that wrote it.
    EXPECT_EQ(done->response.logs, (std::vector<ScriptLog>{{"pre", "one"}}));
    ASSERT_EQ(hooks->seen.size(), 1u);
    EXPECT_EQ(hooks->seen[0].label, "pre");
    EXPECT_FALSE(hooks->seen[0].response_view);
    // The hook is given the environment's variables as they were before its own changes, so it
    // still sees the original host.
    EXPECT_EQ(hooks->seen[0].variables.at("host"), "http://127.0.0.1:1");

    hooks->set_vars.clear();
    // With no value from the hook, the resolution after it is strict and fails on what remains,
    // naming the url.
    EXPECT_EQ(send(r).error(), (EngineError::unresolved_variable("id", "url")));

    // Secrets are handed to the hook only when the run has them.
    EXPECT_TRUE(hooks->last_had_secrets);
    // The request has no auth and so needs no secrets; the send succeeds and the hook receives a
    // null pointer.
    context.secrets = nullptr;
    hooks->set_vars = {{"id", "1"}};
    ASSERT_TRUE(send(r));
    EXPECT_FALSE(hooks->last_had_secrets);

    hooks->fail = true;
    // A failing hook stops the send, and its message is passed on behind "script failed: ".
    EXPECT_EQ(send(r).error().display(), "script failed: boom");
}

TEST_F(SendRoadTest, ScriptsWithoutARuntimeFailInsteadOfBeingSkipped) {
    auto r = request();
    // The fixture's usual engine has no script runtime. Both scripts are set, but only the
    // pre-request one is reported by `send`.
    r.scripts = schema::RequestScripts{std::string("pre()"), std::string("post()")};
    EXPECT_EQ(send(r).error().display(),
              "script failed: the pre-request script cannot run: this engine was made without "
              "a JavaScript runtime");
    r.scripts->pre = "   ";  // blank: no hook, first resolution strict
    auto done = send(r);
    // The post-request script is still set, yet this send succeeds: `send` leaves it alone, and
    // the caller runs it separately with run_post_script.
    ASSERT_TRUE(done);
    EXPECT_EQ(
        engine->run_post_script(r, variables, context, layers, done->response).error().display(),
        "script failed: the post-request script cannot run: this engine was made without a "
        "JavaScript runtime");
}

TEST_F(SendRoadTest, PostScriptAppendsLogsAndReplacesVars) {
    remake(parts_with(hooks));
    const schema::RequestScripts defaults{std::string("pre()"), std::string("post()")};
    // The layer keeps a pointer to the local `defaults`, which must outlive each call that uses
    // it. The request has no scripts of its own, so both hooks come from here.
    layers.collection_scripts = &defaults;
    hooks->logs = {"p"};
    auto r = request();
    auto done = send(r);
    ASSERT_TRUE(done);
    // The pre-request hook has already run inside `send`; these new answers are for the
    // post-request hook only.
    hooks->logs = {"a", "b"};
    hooks->set_vars = {{"x", "1"}};
    done->response.vars = {{"old", "gone"}};
    const auto after = engine->run_post_script(r, variables, context, layers, done->response);
    ASSERT_TRUE(after);
    // The post-request lines come after the pre-request ones, which are kept. Variables behave
    // differently: the hook's map replaces the earlier one, so "old" disappears.
    EXPECT_EQ(after->logs, (std::vector<ScriptLog>{{"pre", "p"}, {"post", "a"}, {"post", "b"}}));
    EXPECT_EQ(after->vars, (std::map<std::string, std::string>{{"x", "1"}}));
    EXPECT_EQ(hooks->seen.back().label, "post");
    EXPECT_EQ(hooks->seen.back().response_view,
              R"({"status":200,"headers":{},"body":"{}","durationMs":0})");

    // The request's own blank script turns the defaults' off.
    r.scripts = schema::RequestScripts{{}, std::string(" ")};
    const auto untouched = engine->run_post_script(r, variables, context, layers, done->response);
    // An error would fail this comparison too, since an expected equals a plain value only when it
    // holds one. The hook's logs and variables are not added to the response.
    EXPECT_EQ(untouched, done->response);
}

TEST_F(SendRoadTest, ProtocolDispatch) {
    auto ws = request();
    ws.protocol = schema::Protocol::websocket;
    // The refusal points the caller to open_duplex, since a websocket exchange is not one request
    // and one answer.
    EXPECT_EQ(send(ws).error().display(),
              "not implemented: websocket has no single-shot send; use open_duplex");

    auto langgraph = request();
    langgraph.protocol = schema::Protocol::langgraph;
    ASSERT_TRUE(send(langgraph));
    EXPECT_EQ(last().protocol, schema::Protocol::langgraph);

    auto graphql = request();
    graphql.protocol = schema::Protocol::graphql;
    graphql.graphql = schema::GraphqlCall{"{ me }", {}, {}};
    ASSERT_TRUE(send(graphql));
    // A GraphQL call goes out as an ordinary HTTP request whose JSON body holds the query. Absent
    // variables are written as an empty object.
    EXPECT_EQ(last().protocol, schema::Protocol::http);
    EXPECT_EQ(last().body->content, R"({"query":"{ me }","variables":{}})");

    // MCP sessions go through the same HTTP handler, with the request's settings.
    auto mcp = request();
    mcp.protocol = schema::Protocol::mcp;
    mcp.mcp = schema::McpCall{"echo", {}};
    mcp.settings = schema::SendSettings{};
    mcp.settings->timeout_ms = 77;
    http->answer = [](const schema::Request& sent) {
        // A body that contains "initialize" anywhere counts, which takes in the protocol's
        // "notifications/initialized" message as well as the opening handshake. The tool call gets
        // the other reply.
        const bool init = sent.body && sent.body->content.find("initialize") != std::string::npos;
        return reply(200, init ? R"({"id":1,"result":{}})" : R"({"id":2,"result":{"ok":true}})",
                     {{"content-type", "application/json"}});
    };
    const auto before = http->sent.size();
    const auto called = send(mcp);
    ASSERT_TRUE(called) << called.error().display();
    // The tool's result, {"ok":true}, becomes the response body, indented by two spaces.
    EXPECT_EQ(called->response.body, "{\n  \"ok\": true\n}");
    // One MCP call costs three messages: the initialize request, the initialized notification and
    // the tool call itself.
    EXPECT_EQ(http->sent.size(), before + 3);  // no session id: no DELETE
    EXPECT_EQ(http->settings.back().timeout_ms.value, 77u);
    http->answer = nullptr;

    // This engine has no gRPC handler; the runner's engines always have one.
    auto grpc = request();
    grpc.protocol = schema::Protocol::grpc;
    const auto unsent = send(grpc);
    ASSERT_FALSE(unsent);
    EXPECT_EQ(unsent.error().kind(), EngineError::Kind::NotImplemented);
    EXPECT_EQ(unsent.error().display(),
              "not implemented: this engine was made without a gRPC handler, so it cannot send "
              "gRPC requests");
}

// Every protocol's request goes to the handler the Engine's set holds for
// it, whichever that is; every protocol with a single-shot send has one in a
// set made from the table.
TEST_F(SendRoadTest, EachProtocolGoesToItsOwnHandler) {
    // The index is cast straight to a Protocol, so the enumerators must run from 0 without gaps up
    // to kProtocolCount.
    for (std::size_t i = 0; i < protocol::kProtocolCount; ++i) {
        const auto kind = static_cast<schema::Protocol>(i);
        SCOPED_TRACE(std::string(protocol::protocol_traits(kind).label));
        // The default set holds a handler exactly for those protocols whose exchange is not
        // duplex.
        EXPECT_EQ(protocol::make_handlers().of(kind) != nullptr,
                  protocol::protocol_traits(kind).exchange != protocol::Exchange::duplex);

        // A second recorder for this protocol alone. The unchanged count in `http` then shows that
        // nothing slipped through to the shared handler.
        const auto own = std::make_shared<RecordingHttp>();
        auto made = parts();
        made.handlers = protocol::make_handlers({.http = http}).with(kind, own);
        remake(std::move(made));
        const auto before = http->sent.size();
        auto r = request();
        r.protocol = kind;
        // This holds for duplex protocols as well: once the set has a handler for one, `send` uses
        // it. What decides is whether a handler is present, not the protocol.
        ASSERT_TRUE(send(r));
        ASSERT_EQ(own->sent.size(), 1u);
        // The protocol arrives unchanged, even for GraphQL. Its turn into an HTTP request, seen in
        // ProtocolDispatch, is therefore the work of the handler in the set and not of the engine
        // before dispatch.
        EXPECT_EQ(own->sent[0].protocol, kind);
        EXPECT_EQ(own->sent[0].url, "http://127.0.0.1:1/echo");
        EXPECT_EQ(http->sent.size(), before);

        made = parts();
        // With the handler removed, the same request must be refused with the message that
        // Handlers::missing gives for that protocol.
        made.handlers = protocol::make_handlers({.http = http}).with(kind, nullptr);
        remake(std::move(made));
        const auto refused = send(r);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), EngineError::not_implemented(protocol::Handlers::missing(kind)));
    }
}

TEST_F(SendRoadTest, AbsoluteBodyPathsAndConfinedSubstitutedPaths) {
    auto r = request();
    r.method = schema::HttpMethod::POST;
    r.body = schema::Body{
        "application/octet-stream", "", schema::BodyKind::file, {}, std::string("data/a.bin")};
    ASSERT_TRUE(send(r));
    // The relative file path reaches the handler joined to the context's directory.
    EXPECT_EQ(last().body->file_path, std::optional<std::string>("/ws/data/a.bin"));

    // Substituted into data/{{file}}, this gives /ws/data/../../etc/passwd, which is /etc/passwd
    // and lies outside /ws. The send must refuse it instead of reading a file there.
    variables.variables["file"] = "../../etc/passwd";
    r.body->file_path = "data/{{file}}";
    const auto refused = send(r);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().display().starts_with("body failed: body file path: the path '"));
}

TEST_F(SendRoadTest, RouteMatcherApplication) {
    auto r = request();
    // The variable `gateway` is not defined yet, but the strict send below still succeeds: the
    // gateway URL of a matcher that is not in the run is not resolved.
    r.route_matcher = schema::RouteMatcherRef{"kong-main", {}, std::string("{{gateway}}/")};
    ASSERT_TRUE(send(r));  // not among the run's matchers: unchanged
    EXPECT_FALSE(last().headers.count("X-Routed"));

    // An Engine made without routes of its own rewrites through the gateway
    // router all the same.
    matchers.push_back({.name = "edge",
                        .kind = schema::RouteMatcherKind::nginx,
                        .config = "location /api/ { proxy_pass http://svc/; }"});
    auto through = request("http://svc");
    through.route_matcher = schema::RouteMatcherRef{"edge", {}, std::string("{{host}}")};
    ASSERT_TRUE(send(through));
    EXPECT_EQ(last().url, "http://127.0.0.1:1/api/");

    matchers.push_back({.name = "kong-main", .kind = schema::RouteMatcherKind::kong});
    auto routes = std::make_shared<RecordingRoutes>();
    auto routed = parts();
    // Routes supplied in the engine's parts take the place of its built-in gateway router.
    routed.routes = routes;
    remake(std::move(routed));
    variables.variables["gateway"] = "http://gw:8000/api";
    ASSERT_TRUE(send(r));
    EXPECT_EQ(last().headers.at("X-Routed"), "kong-main");
    // The routes receive the gateway URL with its variable filled in. The trailing slash is still
    // there, so trimming it is left to later steps.
    EXPECT_EQ(routes->references.back().gateway_url,
              std::optional<std::string>("http://gw:8000/api/"));
}

// Calls apply_route_matcher directly, changing one switch at a time on the same gRPC request. The
// protocol of the result tells which branch ran: http for a transcoded request, grpc for the
// original.
TEST(ApplyRouteMatcher, TranscodingBranchAndFallbacks) {
    const std::vector<schema::RouteMatcher> matchers{
        {.name = "m", .kind = schema::RouteMatcherKind::envoy}};
    const schema::Environment variables{"e", {{"gw", "http://gw/api"}}};
    schema::Request grpc;
    grpc.protocol = schema::Protocol::grpc;
    grpc.url = "http://svc:50051";
    grpc.grpc = schema::GrpcCall{{}, std::string("svc.proto"), {}, "S", "M", {}, {}};
    grpc.route_matcher = schema::RouteMatcherRef{"m", {}, std::string("{{gw}}//")};

    RecordingRoutes routes;
    routes.transcoding = true;
    // Transcoded, no route matched: rebased on the gateway URL.
    auto out = route::apply_route_matcher(grpc, matchers, variables, routes);
    EXPECT_EQ(out.url, "http://gw/api/items/7?id=3");
    EXPECT_EQ(out.protocol, schema::Protocol::http);

    // Now the transcoded request matches a route, so the rewritten HTTP request is returned as it
    // is and no rebasing takes place.
    routes.match_transcoded = true;
    out = route::apply_route_matcher(grpc, matchers, variables, routes);
    EXPECT_EQ(out.headers.at("X-Routed"), "m");
    EXPECT_EQ(out.protocol, schema::Protocol::http);

    // Transcoding fails: the gRPC request itself is rewritten.
    routes.transcode_ok = false;
    out = route::apply_route_matcher(grpc, matchers, variables, routes);
    EXPECT_EQ(out.protocol, schema::Protocol::grpc);
    EXPECT_EQ(out.headers.at("X-Routed"), "m");

    // No protoPath: no transcoding attempt.
    routes.transcode_ok = true;
    // Transcoding is switched on and would succeed, so a result that is still gRPC comes from the
    // missing proto path alone.
    grpc.grpc->proto_path.reset();
    out = route::apply_route_matcher(grpc, matchers, variables, routes);
    EXPECT_EQ(out.protocol, schema::Protocol::grpc);
}

// Trailing slashes are trimmed from the gateway, and then everything from the first slash after
// the host is added, query included. A URL with no path adds nothing, while a bare "/" is kept.
// Text without a scheme counts as having no path, so "no-scheme/items" gives just the gateway.
TEST(RebaseOnGateway, PathPartAfterTheHost) {
    const struct {
        std::string url, gateway, expected;
    } cases[] = {
        {"http://svc/items/7?id=3", "https://gw/api/", "https://gw/api/items/7?id=3"},
        {"http://svc", "https://gw/api///", "https://gw/api"},
        {"no-scheme/items", "https://gw", "https://gw"},
        {"http://svc/", "https://gw", "https://gw/"},
    };
    for (const auto& c : cases) {
        schema::Request r;
        r.url = c.url;
        EXPECT_EQ(route::rebase_on_gateway(r, c.gateway).url, c.expected) << c.url;
    }
}

TEST_F(SendRoadTest, StaleCredentialIsDroppedAndTheRequestSentOnceMore) {
    auto r = request();
    r.auth = schema::AuthRef{"idp", {}, {}, {}};
    // Queued replies are handed out in order: the first attempt gets the 401 and the re-send gets
    // the 200.
    http->replies.push_back(reply(401, "expired"));
    http->replies.push_back(reply(200, "fresh"));
    const auto done = engine->send_reauthenticating(r, variables, context, matchers, layers);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->response.body, "fresh");
    // The first token was dropped from the cache, so the re-send had to resolve a second one.
    // Without the drop it would have repeated tok-1.
    EXPECT_EQ(resolver->calls, 2);
    ASSERT_EQ(http->sent.size(), 2u);
    EXPECT_EQ(http->sent[0].headers.at("Authorization"), "Bearer tok-1");
    EXPECT_EQ(http->sent[1].headers.at("Authorization"), "Bearer tok-2");
    ASSERT_TRUE(done->response.reauth);
    EXPECT_EQ(done->response.reauth->provider, "idp");
    EXPECT_EQ(done->response.reauth->stale_status, 401);
    EXPECT_TRUE(done->response.reauth->retry_ok);
    // TokenResolver states no expiry, so there is none to report.
    EXPECT_FALSE(done->response.reauth->expires_in_ms);

    // A second stale answer is returned as it is: one re-send only.
    http->replies.push_back(reply(401));
    http->replies.push_back(
        reply(403, "", {{"www-authenticate", "Bearer error=\"invalid_token\""}}));
    const auto twice = engine->send_reauthenticating(r, variables, context, matchers, layers);
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->response.status, 403);
    // The 403 carries an invalid_token challenge, which would itself count as stale, but the
    // single re-send has been used. The total is four requests: two for each call.
    EXPECT_FALSE(twice->response.reauth->retry_ok);
    EXPECT_EQ(http->sent.size(), 4u);
}

TEST_F(SendRoadTest, NoResendWithoutAProviderCredential) {
    auto r = request();
    // An inline bearer token is read from a stored secret, so resolving it again would give the
    // same value. The 401 is therefore returned at once, without a re-send.
    r.auth = schema::AuthRef{
        "", {}, {}, schema::InlineAuth{schema::InlineAuthScheme::bearer, {}, {}, {}, "api-key"}};
    http->replies.push_back(reply(401));
    const auto done = engine->send_reauthenticating(r, variables, context, matchers, layers);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->response.status, 401);
    EXPECT_FALSE(done->response.reauth);
    EXPECT_EQ(http->sent.size(), 1u);
}

// A 401 is enough by itself. A 403 needs a sign, either in the challenge header, where case is
// ignored, or in the body, where case matters and only the first 4096 bytes count. "token_expired"
// has 13 bytes, so after 4083 others it ends exactly at the limit and is found; after 4096 it lies
// wholly beyond.
TEST(ShouldReauthenticate, StatusChallengeAndBodySigns) {
    const struct {
        std::uint16_t status;
        std::string body;
        std::map<std::string, std::string> headers;
        bool expected;
    } cases[] = {
        {401, "anything", {}, true},
        {403, "", {{"WWW-Authenticate", "Bearer error=\"invalid_token\""}}, true},
        {403, "", {{"www-authenticate", "BEARER ERROR=\"INVALID_TOKEN\""}}, true},
        {403, R"({"code":"ExpiredToken"})", {}, true},
        {403, R"({"code":"expiredtoken"})", {}, false},
        {403, std::string(4096, 'x') + "token_expired", {}, false},
        {403, std::string(4083, 'x') + "token_expired", {}, true},
        {500, "ExpiredToken", {}, false},
        {200, "", {}, false},
    };
    for (const auto& c : cases) {
        EngineResponse response = reply(c.status, c.body, c.headers);
        EXPECT_EQ(auth::should_reauthenticate(response), c.expected)
            << c.status << " " << c.body.size();
    }
    // A two-byte character across byte 4096 moves the cut back to 4095.
    EngineResponse split =
        reply(403, std::string(4090, 'x') + "token" + "\xC3\xA9" + std::string(900, 'y'));
    // 4090 + 5 = 4095 bytes come before the two-byte character. Dropping it whole leaves "token",
    // which is no sign of expiry.
    EXPECT_FALSE(auth::should_reauthenticate(split));
    // 4082 + 13 = 4095, so the sign ends just where the shortened cut falls and must still be
    // found.
    split.body = std::string(4082, 'x') + "token_expired" + "\xC3\xA9";
    EXPECT_TRUE(auth::should_reauthenticate(split));
}

TEST(ScriptViews, RequestViewWithoutBody) {
    schema::Request r;
    r.name = "del";
    r.method = schema::HttpMethod::DELETE;
    r.protocol = schema::Protocol::mcp;
    r.url = "http://h";
    // Given as b then a, but written as a then b: the view lists query members by key. A missing
    // body gives empty strings for both body and contentType, so the members stay the same for
    // each request.
    r.query = {{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(
        script::request_json(r),
        R"({"name":"del","protocol":"mcp","method":"DELETE","url":"http://h","query":{"a":"1","b":"2"},)"
        R"("headers":{},"body":"","contentType":""})");
}

}  // namespace
}  // namespace quorvel::engine
