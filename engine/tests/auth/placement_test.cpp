/*
 * Puts credentials onto requests and checks where they land, from the single placement steps up to
 * the whole `authorize()` call. The early tests call the free functions directly: a rule is
 * chosen, checked, and then applied to headers, query, cookies or a JSON body. The later ones go
 * through an Authenticator with a scripted resolver, so the same steps run in their real order
 * along with caching, signing and redaction. Header, query and cookie targets receive the template
 * text unexpanded, with the values handed back beside the request, while a body target is filled
 * in by a separate call that expands the template itself. Refusals are mostly compared as full
 * messages, so a change of wording there fails these tests.
 */
#include "auth/placement.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "auth/inline_auth.hpp"
#include "quorvel/engine/auth/authenticator.hpp"
#include "quorvel/testing/error_text.hpp"

namespace quorvel::engine::auth {
namespace {

using schema::InjectTarget;

// The name matters because the error texts quote it. The URL only fills the field, as the tests
// here never send the request.
schema::Request named(std::string name, schema::Protocol protocol = schema::Protocol::http) {
    schema::Request r;
    r.name = std::move(name);
    r.protocol = protocol;
    r.url = "http://127.0.0.1/x";
    return r;
}

using quorvel::testing::error_text;

// Precedence is request, then provider, then the built-in bearer header. Each step adds a stronger
// source while the weaker one is still in place, so a swapped order would show.
TEST(ChooseInject, RequestThenProviderThenDefault) {
    schema::AuthProvider provider;
    EXPECT_EQ(choose_inject(std::nullopt, provider),
              (schema::AuthInject{InjectTarget::header, "Authorization", "Bearer {{token}}"}));
    provider.inject = schema::AuthInject{InjectTarget::query, "key", "{{token}}"};
    EXPECT_EQ(choose_inject(std::nullopt, provider), *provider.inject);
    // The provider still carries its query rule here, so this proves that the request's rule
    // replaces it instead of merely filling a gap.
    const schema::AuthInject own{InjectTarget::cookie, "sid", "{{token}}"};
    EXPECT_EQ(choose_inject(own, provider), own);
}

// The provider name `p` is passed only for the messages. A variable target passes with no name at
// all, header and cookie names must not be blank, and a body target also depends on what kind of
// body the request can carry.
TEST(ValidateInject, NamesTargetsAndBodyRefusals) {
    // Used with two rules below: the body rule is refused and the header rule accepted, which
    // shows that a multipart body rules out only injection into the body itself.
    auto multipart = named("up");
    multipart.body = schema::Body{"multipart/form-data", "", schema::BodyKind::multipart, {}, {}};
    const struct {
        schema::Request request;
        schema::AuthInject rule;
        std::string expected;
    } cases[] = {
        {named("r"), {InjectTarget::variable, "", ""}, "(ok)"},
        {named("r"),
         {InjectTarget::header, "  ", ""},
         "auth failed: auth provider 'p': the header injection needs a name"},
        {named("r"),
         {InjectTarget::cookie, "", ""},
         "auth failed: auth provider 'p': the cookie injection needs a name"},
        {named("r"),
         {InjectTarget::body, "", ""},
         "auth failed: auth provider 'p': the body injection needs a name (a JSON path such as "
         "`auth.token`)"},
        {named("ws", schema::Protocol::websocket),
         {InjectTarget::body, "a", ""},
         "auth failed: auth provider 'p' injects the token into the JSON body, but request 'ws' "
         "is a WebSocket session with no body — use a header/query/cookie or `variable` target"},
        {multipart,
         {InjectTarget::body, "a", ""},
         "auth failed: auth provider 'p' injects the token into the JSON body, but request 'up' "
         "has a multipart/file body — use a header/query/cookie or `variable` target"},
        {multipart, {InjectTarget::header, "X", ""}, "(ok)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text(validate_inject(c.request, c.rule, "p")), c.expected) << c.rule.name;
    }
}

// A cookie counts as present only when its whole name stands before an equals sign. So `sidecar=1`
// does not hide `sid`, and neither does a bare `sid` with no value; in both cases `sid=T` is
// appended after `; `. When the name is found, the string stays exactly as it was, extra spaces
// included.
TEST(MergeCookie, TheRequestsOwnCookieWins) {
    const struct {
        std::string existing, name, expected;
    } cases[] = {
        {"a=1", "sid", "a=1; sid=T"},
        {"sid=x; a=1", "sid", "sid=x; a=1"},
        {"a=1;  sid=old", "sid", "a=1;  sid=old"},
        {"a=1; sidecar=1", "sid", "a=1; sidecar=1; sid=T"},
        {"a=1; sid", "sid", "a=1; sid; sid=T"},
    };
    for (const auto& c : cases) {
        std::string value = c.existing;
        // The second argument is only the name to look for; the third is the complete pair to
        // append. The header value is edited in place.
        merge_cookie(value, c.name, c.name + "=T");
        EXPECT_EQ(value, c.expected) << c.existing;
    }
}

// Header names match without regard to case, and the entry keeps the spelling the request gave it.
// A cookie is merged into whichever spelling of the cookie header exists, and a `Cookie` header is
// created only when there is none. Adding a second entry in another spelling would send the header
// twice.
TEST(Place, WhatTheRequestHasWinsInAnyLetterCase) {
    const struct {
        const char* label;
        schema::TextMap headers;
        schema::AuthInject rule;
        schema::TextMap expected;
    } cases[] = {
        {"no header yet",
         {},
         {InjectTarget::header, "Authorization", "B"},
         {{"Authorization", "B"}}},
        {"same spelling",
         {{"Authorization", "mine"}},
         {InjectTarget::header, "Authorization", "B"},
         {{"Authorization", "mine"}}},
        {"lower-case authorization",
         {{"authorization", "mine"}},
         {InjectTarget::header, "Authorization", "B"},
         {{"authorization", "mine"}}},
        {"upper-case api key",
         {{"X-API-KEY", "mine"}},
         {InjectTarget::header, "x-api-key", "K"},
         {{"X-API-KEY", "mine"}}},
        {"another header only",
         {{"X-Other", "1"}},
         {InjectTarget::header, "X-API-Key", "K"},
         {{"X-API-Key", "K"}, {"X-Other", "1"}}},
        {"cookie into a lower-case cookie header",
         {{"cookie", "a=1"}},
         {InjectTarget::cookie, "sid", "T"},
         {{"cookie", "a=1; sid=T"}}},
        {"the request's cookie of that name wins",
         {{"COOKIE", "sid=mine"}},
         {InjectTarget::cookie, "sid", "T"},
         {{"COOKIE", "sid=mine"}}},
        {"cookie without a cookie header",
         {},
         {InjectTarget::cookie, "sid", "T"},
         {{"Cookie", "sid=T"}}},
    };
    for (const auto& c : cases) {
        // Each case starts from a new request, since `place()` changes its argument and leftovers
        // would count as the request's own headers.
        auto r = named("r");
        r.headers = c.headers;
        place(r, c.rule);
        EXPECT_EQ(r.headers, c.expected) << c.label;
    }
}

// Query parameters follow the same rule that the request's value wins, but their names are
// compared exactly. The template goes in as written, with `{{token}}` still unexpanded.
TEST(Place, QueryNamesAndOtherTargets) {
    auto r = named("r");
    r.query["key"] = "mine";
    place(r, {InjectTarget::query, "key", "{{token}}"});
    EXPECT_EQ(r.query.at("key"), "mine");
    // Query names are case-sensitive: "KEY" is another parameter.
    place(r, {InjectTarget::query, "KEY", "{{token}}"});
    EXPECT_EQ(r.query.at("KEY"), "{{token}}");

    // `place()` has nothing to do for these two targets: a variable rule puts nothing on the
    // request, and a body rule is the work of `inject_body()`. Comparing with the whole earlier
    // request catches a stray write to any compared field.
    const auto before = r;
    place(r, {InjectTarget::variable, "x", "y"});
    place(r, {InjectTarget::body, "x", "y"});
    EXPECT_EQ(r, before);
}

// One row of the body table. No content and blank content are separate cases, because the first
// has to create a body and the second has to treat whitespace as an empty object.
struct InjectBodyCase {
    std::string label;
    std::optional<std::string> content;  // none: the request has no body
    std::string path;
    std::string expected;  // the content after, or the error text
};

// The path is split at dots and missing objects are created on the way, so `a..b` gives three
// keys, the middle one empty. New members go last and the rest of the text is kept: member order,
// number forms such as `1.0` and `1e100`, and the line layout. A path that runs into a value that
// is not an object is refused, and the message names the prefix reached, such as `a.b` for
// `a.b.c`.
TEST(InjectBody, WritesAtTheDottedPath) {
    const schema::Environment variables{"env", {{"token", "T"}}};
    const InjectBodyCase cases[] = {
        {"no body", std::nullopt, "auth.token", R"({"auth":{"token":"T"}})"},
        {"blank body", "  ", "t", R"({"t":"T"})"},
        {"appended last", R"({"b":1,"a":2})", "tok", R"({"b":1,"a":2,"tok":"T"})"},
        {"existing member wins", R"({"auth": {"token": "mine"}})", "auth.token",
         R"({"auth": {"token": "mine"}})"},
        {"empty segment", "{}", "a..b", R"({"a":{"":{"b":"T"}}})"},
        {"multi-line body", "{\n  \"a\": 1\n}", "auth.token",
         "{\n  \"a\": 1,\n  \"auth\": {\n    \"token\": \"T\"\n  }\n}"},
        {"numbers keep their form", R"({"n":1.0,"e":1e100})", "t",
         R"({"n":1.0,"e":1e100,"t":"T"})"},
        {"array", "[1]", "t",
         "auth failed: auth body injection needs a JSON object body (request 'r'), got an array"},
        {"string on the path", R"({"auth":"x"})", "auth.token",
         "auth failed: auth body injection: 'auth' in request 'r' is a string — cannot set "
         "'auth.token' inside it"},
        {"deeper prefix", R"({"a":{"b":[]}})", "a.b.c",
         "auth failed: auth body injection: 'a.b' in request 'r' is an array — cannot set "
         "'a.b.c' inside it"},
    };
    for (const auto& c : cases) {
        auto r = named("r");
        // Left unset for the first case, so the content type checked below must then come from
        // `inject_body()` itself.
        if (c.content) r.body = schema::Body{"application/json", *c.content, {}, {}, {}};
        // The final `true` asks for the strict check, under which a template variable without a
        // value is an error. `token` is defined here, so each failure in this table comes from the
        // body or the path.
        const auto done =
            inject_body(r, {InjectTarget::body, c.path, "{{token}}"}, variables, true);
        // The outcome, not the table, selects the comparison. A case that succeeds when it should
        // fail is still caught, because its content is then compared with the error text.
        if (done) {
            // Stops the test before the optional body is dereferenced in the next two checks.
            ASSERT_TRUE(r.body) << c.label;
            EXPECT_EQ(r.body->content, c.expected) << c.label;
            EXPECT_EQ(r.body->content_type, "application/json") << c.label;
        } else {
            EXPECT_EQ(done.error().display(), c.expected) << c.label;
        }
    }
}

// The JSON object to write into depends on the protocol: GraphQL uses its variables, MCP its tool
// arguments, and other requests their body. A request that lacks the call its protocol needs is
// refused, since there is nowhere to write.
TEST(InjectBody, ProtocolSlotsAndRefusals) {
    const schema::Environment variables{"env", {{"token", "T"}}};
    const schema::AuthInject rule{InjectTarget::body, "auth", "{{token}}"};

    auto graphql = named("g", schema::Protocol::graphql);
    EXPECT_EQ(inject_body(graphql, rule, variables, true).error().display(),
              "auth failed: request 'g' is GraphQL but has no graphql call to inject into");
    // The call starts without variables, so the object `{"auth":"T"}` has to be created.
    graphql.graphql = schema::GraphqlCall{"{ a }", {}, {}};
    ASSERT_TRUE(inject_body(graphql, rule, variables, true));
    EXPECT_EQ(graphql.graphql->variables, std::optional<std::string>(R"({"auth":"T"})"));
    // The token must not also appear in a plain body, which would be a second copy outside the
    // GraphQL call.
    EXPECT_FALSE(graphql.body);

    auto mcp = named("m", schema::Protocol::mcp);
    mcp.mcp = schema::McpCall{"echo", R"({"x":1})"};
    ASSERT_TRUE(inject_body(mcp, rule, variables, true));
    // Arguments that already exist are extended at the end, as with a body: `x` stays first and
    // `auth` follows.
    EXPECT_EQ(mcp.mcp->arguments, std::optional<std::string>(R"({"x":1,"auth":"T"})"));

    auto grpc = named("c", schema::Protocol::grpc);
    EXPECT_EQ(inject_body(grpc, rule, variables, true).error().display(),
              "auth failed: request 'c' is gRPC but has no grpc call to inject into");

    // A file body takes its bytes from the named file, so there is no JSON text in the request to
    // edit, whatever its content type.
    auto file = named("f");
    file.body = schema::Body{"text/plain", "", schema::BodyKind::file, {}, std::string("a.txt")};
    EXPECT_EQ(
        inject_body(file, rule, variables, true).error().display(),
        "auth failed: request 'f' has a multipart/file body — cannot inject the token into it");

    auto broken = named("b");
    broken.body = schema::Body{"application/json", "{oops", {}, {}, {}};
    // Only the start is compared, because the text after the colon is the parser's own account of
    // the syntax error.
    EXPECT_TRUE(inject_body(broken, rule, variables, true)
                    .error()
                    .display()
                    .starts_with("auth failed: auth body injection needs a JSON body (request "
                                 "'b', path 'auth'): "));
}

// The same rule and empty environment are tried twice. The strict call reports the missing
// variable together with the injection path, so the user can find the template; the lenient call
// succeeds and writes the placeholder unchanged.
TEST(InjectBody, StrictTemplateCheckNamesThePath) {
    auto r = named("r");
    const schema::AuthInject rule{InjectTarget::body, "a.b", "{{missing}}"};
    const auto strict = inject_body(r, rule, {}, true);
    EXPECT_EQ(strict.error(),
              (EngineError::unresolved_variable("missing", "auth inject body a.b")));
    ASSERT_TRUE(inject_body(r, rule, {}, false));
    EXPECT_EQ(r.body->content, R"({"a":{"b":"{{missing}}"}})");
}

// Each row gives an inline auth and either the token with the rule it yields, or the error. Bearer
// ignores the placement and name it is given. An API key goes to a header named `X-API-Key` unless
// told otherwise; a blank name falls back to that default, but a name such as ` k ` is kept with
// its spaces.
TEST(InlineAuth, SchemesPlacementsAndMessages) {
    // The second entry has spaces in its name on purpose. References are matched exactly, so `
    // padded ` is found while ` api` is not.
    const SecretValues secrets{{"api", "s3cret"}, {" padded ", "p"}};
    using schema::InlineAuthScheme;
    struct Case {
        // The fields in order are scheme, placement, name, user and secret reference. In the last
        // row both the placement and the secret are unusable and the secret is what gets reported,
        // so the lookup comes before the placement check.
        schema::InlineAuth auth;
        // For the basic scheme this is the encoded form of user and secret together, not the bare
        // secret. A missing user is accepted and changes the encoded value.
        std::string token_or_error;
        // Left empty in the error rows, where the loop moves on before comparing it.
        schema::AuthInject rule;
    };
    const Case cases[] = {
        {{InlineAuthScheme::bearer, InjectTarget::query, std::string("n"), {}, "api"},
         "s3cret",
         {InjectTarget::header, "Authorization", "Bearer {{token}}"}},
        {{InlineAuthScheme::basic, {}, {}, std::string("ann"), "api"},
         "YW5uOnMzY3JldA==",
         {InjectTarget::header, "Authorization", "Basic {{token}}"}},
        {{InlineAuthScheme::basic, {}, {}, {}, "api"},
         "OnMzY3JldA==",
         {InjectTarget::header, "Authorization", "Basic {{token}}"}},
        {{InlineAuthScheme::apiKey, InjectTarget::query, {}, {}, "api"},
         "s3cret",
         {InjectTarget::query, "X-API-Key", "{{token}}"}},
        {{InlineAuthScheme::apiKey, {}, std::string("  "), {}, "api"},
         "s3cret",
         {InjectTarget::header, "X-API-Key", "{{token}}"}},
        {{InlineAuthScheme::apiKey, InjectTarget::cookie, std::string(" k "), {}, " padded "},
         "p",
         {InjectTarget::cookie, " k ", "{{token}}"}},
        {{InlineAuthScheme::bearer, {}, {}, {}, "  "},
         "auth failed: request 'r' has inline auth with no `valueRef` — name the OS-keychain "
         "entry holding the credential (the value itself is never stored in a collection)",
         {}},
        {{InlineAuthScheme::bearer, {}, {}, {}, " api"},
         "auth failed: request 'r': inline auth needs secret ' api' — add it to the keychain "
         "(Settings → Security) and it will be supplied at send time",
         {}},
        {{InlineAuthScheme::apiKey, InjectTarget::body, {}, {}, "api"},
         "auth failed: request 'r': an inline API key can go in a header, query parameter or "
         "cookie — not `Body`. For a credential inside the body, use an auth provider with "
         "`inject.target: body`",
         {}},
        {{InlineAuthScheme::apiKey, InjectTarget::variable, {}, {}, "missing"},
         "auth failed: request 'r': inline auth needs secret 'missing' — add it to the keychain "
         "(Settings → Security) and it will be supplied at send time",
         {}},
    };
    for (const auto& c : cases) {
        const auto resolved = resolve_inline_auth(c.auth, secrets, "r");
        if (!resolved) {
            EXPECT_EQ(resolved.error().display(), c.token_or_error);
            continue;
        }
        // Exactly one value comes out, under the name `token`, which is the variable the rule's
        // template refers to.
        EXPECT_EQ(resolved->first.values,
                  (std::map<std::string, std::string>{{"token", c.token_or_error}}));
        // An inline credential comes straight from the stored secrets, so it has no lifetime of
        // its own.
        EXPECT_FALSE(resolved->first.expiry);
        EXPECT_EQ(resolved->second, c.rule) << c.token_or_error;
    }
}

// authorize() on the paths that need no network.
struct AuthorizeTest : ::testing::Test {
    Authenticator authenticator;
    std::vector<schema::AuthProvider> providers;
    SecretValues secrets{{"key", "K"}};
    // Holds pointers to the two members above, so a provider that a test adds or edits later is
    // seen by the next call without building the context again.
    EngineContextRefs context{&providers, &secrets, std::nullopt};
    // `region` is there for the AWS test, whose provider names its region through a template.
    schema::Environment environment{"env", {{"region", "eu-west-1"}}};

    std::expected<AuthorizedRequest, EngineError> authorize(const schema::Request& r) {
        return authenticator.authorize(r, environment, context);
    }
};

// Returns the same outcome on each call and counts the calls, which lets a test tell a cached
// credential from a fetched one and prove that a refusal came before any fetch. With the outcome
// left at its default it supplies no values at all.
struct FixedResolver final : AuthResolver {
    AuthOutcome outcome;
    int calls = 0;
    std::expected<AuthOutcome, EngineError> resolve(const schema::AuthProvider&,
                                                    const AuthContext&) override {
        ++calls;
        return outcome;
    }
};

TEST_F(AuthorizeTest, NoAuthAndInjectAloneLeaveTheRequestAlone) {
    auto r = named("r");
    auto done = authorize(r);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->request, r);
    EXPECT_TRUE(done->extra_vars.empty());
    EXPECT_FALSE(done->source);

    // An injection rule says where a credential goes but supplies none. With no provider named and
    // no inline auth, the rule is ignored and the query stays empty.
    r.auth = schema::AuthRef{"", {}, schema::AuthInject{InjectTarget::query, "q", "x"}, {}};
    done = authorize(r);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->request.query.empty());
}

// The request's own rule replaces the one the bearer scheme would use, so the token goes to the
// query and no Authorization header is added.
TEST_F(AuthorizeTest, InlineWithRequestInjectGoesWhereTheRuleSays) {
    auto r = named("r");
    r.auth =
        schema::AuthRef{"",
                        {},
                        schema::AuthInject{InjectTarget::query, "access", "{{token}}"},
                        schema::InlineAuth{schema::InlineAuthScheme::bearer, {}, {}, {}, "key"}};
    const auto done = authorize(r);
    ASSERT_TRUE(done);
    // The request holds only the placeholder; the secret `K` travels separately in `extra_vars`.
    EXPECT_EQ(done->request.query.at("access"), "{{token}}");
    EXPECT_TRUE(done->request.headers.empty());
    EXPECT_EQ(done->extra_vars.at("token"), "K");
    EXPECT_FALSE(done->source);

    r.auth->inject = schema::AuthInject{InjectTarget::header, " ", "x"};
    // Inline auth has no provider, so the message uses the word `inline` in place of a provider
    // name.
    EXPECT_EQ(error_text(authorize(r)),
              "auth failed: auth provider 'inline': the header injection needs a name");
}

// Inline and provider credentials follow one rule: a header the request
// already carries, in any letter case, is never sent a second time.
TEST_F(AuthorizeTest, ARequestsOwnHeaderWinsOnBothPaths) {
    // This resolver supplies no token, yet the provider cases still pass: placement copies the
    // template and does not need the value.
    authenticator.set_resolver(schema::AuthProviderKind::script, std::make_shared<FixedResolver>());
    providers.push_back({.name = "idp", .kind = schema::AuthProviderKind::script});
    using schema::InlineAuthScheme;
    // With no placement given, the scheme decides, which for an API key means a header.
    const auto inline_ = [](InlineAuthScheme scheme, std::optional<InjectTarget> placement = {}) {
        return schema::AuthRef{"", {}, {}, schema::InlineAuth{scheme, placement, {}, {}, "key"}};
    };
    const schema::AuthRef provider{"idp", {}, {}, {}};
    const schema::AuthRef provider_cookie{
        "idp", {}, schema::AuthInject{InjectTarget::cookie, "X-API-Key", "{{token}}"}, {}};
    const struct {
        const char* label;
        schema::AuthRef auth;
        std::pair<std::string, std::string> own;
        schema::TextMap expected;
    } cases[] = {
        {"inline bearer",
         inline_(InlineAuthScheme::bearer),
         {"authorization", "mine"},
         {{"authorization", "mine"}}},
        {"inline basic",
         inline_(InlineAuthScheme::basic),
         {"AUTHORIZATION", "mine"},
         {{"AUTHORIZATION", "mine"}}},
        {"inline API key",
         inline_(InlineAuthScheme::apiKey),
         {"x-api-key", "mine"},
         {{"x-api-key", "mine"}}},
        {"inline API-key cookie",
         inline_(InlineAuthScheme::apiKey, InjectTarget::cookie),
         {"cookie", "a=1"},
         {{"cookie", "a=1; X-API-Key={{token}}"}}},
        {"provider", provider, {"authorization", "mine"}, {{"authorization", "mine"}}},
        {"provider cookie",
         provider_cookie,
         {"cookie", "a=1"},
         {{"cookie", "a=1; X-API-Key={{token}}"}}},
    };
    for (const auto& c : cases) {
        auto r = named("r");
        r.headers.insert(c.own);
        r.auth = c.auth;
        const auto done = authorize(r);
        // The message after `<<` is evaluated only when the assertion fails, so `error()` is not
        // called on a result that holds a value.
        ASSERT_TRUE(done) << c.label << ": " << done.error().display();
        EXPECT_EQ(done->request.headers, c.expected) << c.label;
    }
}

// Follows one provider through lookup, caching and placement. The resolver returns two values, so
// the test can also show that members other than the token become variables.
TEST_F(AuthorizeTest, ProviderPathFindsCachesAndNamesTheSource) {
    auto resolver = std::make_shared<FixedResolver>();
    resolver->outcome.values = {{"token", "T"}, {"idToken", "I"}};
    authenticator.set_resolver(schema::AuthProviderKind::script, resolver);
    providers.push_back({.name = "idp", .kind = schema::AuthProviderKind::script});

    auto r = named("r");
    r.auth = schema::AuthRef{"nope", {}, {}, {}};
    // The lookup fails before any resolver runs, so this call leaves the count checked below at
    // zero.
    EXPECT_EQ(error_text(authorize(r)), "auth failed: unknown auth provider 'nope'");

    // A provider beside inline auth wins.
    r.auth =
        schema::AuthRef{"idp",
                        std::string("s1"),
                        {},
                        schema::InlineAuth{schema::InlineAuthScheme::bearer, {}, {}, {}, "key"}};
    auto done = authorize(r);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->request.headers.at("Authorization"), "Bearer {{token}}");
    // Both values come from the provider; the inline secret `K` appears nowhere.
    EXPECT_EQ(done->extra_vars,
              (std::map<std::string, std::string>{{"idToken", "I"}, {"token", "T"}}));
    EXPECT_EQ(done->source, (CredentialSource{"idp", std::string("s1")}));
    ASSERT_TRUE(authorize(r));
    // Two calls with the same provider and sender made one fetch, so the second was served from
    // the cache.
    EXPECT_EQ(resolver->calls, 1);

    // `authorize()` does not write the body itself. It hands the rule back in `body_inject` for
    // the caller to apply, and with this rule in force the default header is not placed either.
    r.auth->inject = schema::AuthInject{InjectTarget::body, "auth.token", "{{token}}"};
    done = authorize(r);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->body_inject, r.auth->inject);
    EXPECT_TRUE(done->request.headers.empty());
}

// A signature covers the finished request, so placing a credential as well is refused. The first
// half checks that this happens before the resolver is asked, the second that signing details come
// back once the rule is gone.
TEST_F(AuthorizeTest, AwsProviderRefusesInjectBeforeFetchingAndSignsOtherwise) {
    auto resolver = std::make_shared<FixedResolver>();
    resolver->outcome.signing = SigningCredentials{"AKID", "SECRET", {}};
    authenticator.set_resolver(schema::AuthProviderKind::awsSigV4, resolver);
    schema::AuthProvider aws{.name = "aws", .kind = schema::AuthProviderKind::awsSigV4};
    aws.aws = schema::AwsSigV4Config{"{{region}}", "execute-api", "a", "b", {}, {}};
    // A default rule is enough to cause the refusal: its presence counts, not its content.
    aws.inject = schema::AuthInject{};
    providers.push_back(aws);

    auto r = named("r");
    r.auth = schema::AuthRef{"aws", {}, {}, {}};
    EXPECT_EQ(error_text(authorize(r)),
              "auth failed: auth provider 'aws' signs the request with AWS SigV4, which covers "
              "the whole request (method, path, query, headers, body) — it cannot also place a "
              "templated credential. Remove the `inject`");
    EXPECT_EQ(resolver->calls, 0);

    // The vector holds a copy of `aws`, so the rule has to be cleared there and not on the local
    // variable.
    providers.back().inject.reset();
    const auto done = authorize(r);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->request, r);  // nothing placed
    ASSERT_TRUE(done->signing);
    // The provider's `{{region}}` has been expanded from the environment, so the signer gets a
    // usable region name.
    EXPECT_EQ(done->signing->region, "eu-west-1");
    EXPECT_EQ(done->signing->service, "execute-api");
    EXPECT_EQ(done->signing->credentials.access_key_id, "AKID");
}

// What a template places on the request is a credential, whatever the
// member's name and length; the members it does not name keep the rule of
// their names and lengths, and a variable target places nothing.
TEST_F(AuthorizeTest, MembersAPlacedTemplateNamesJoinTheRedactionSet) {
    auto resolver = std::make_shared<FixedResolver>();
    // Only the long token is hidden by default. The other three are short and go unhidden unless a
    // placed template names them, which makes the effect of each template visible.
    resolver->outcome.values = {
        {"token", "long-token-value"}, {"sid", "Zq9"}, {"region", "eu"}, {"n", "7"}};
    providers.push_back({.name = "idp", .kind = schema::AuthProviderKind::script});

    const struct {
        InjectTarget target;
        const char* template_;
        // Listed in sorted order, with digits before capitals and capitals before small letters,
        // to match the sort below.
        std::vector<std::string> hidden;
    } cases[] = {
        {InjectTarget::cookie, "{{sid}}", {"Zq9", "long-token-value"}},
        {InjectTarget::header, "S {{ sid }}/{{n}}", {"7", "Zq9", "long-token-value"}},
        {InjectTarget::query, "{{region}}", {"eu", "long-token-value"}},
        {InjectTarget::body, "{{sid}}", {"Zq9", "long-token-value"}},
        {InjectTarget::variable, "{{sid}}", {"long-token-value"}},
        {InjectTarget::header, "{{elsewhere}}", {"long-token-value"}},
    };
    for (const auto& c : cases) {
        // A new Authenticator for each case, because values hidden for an earlier template would
        // otherwise still be in the set.
        Authenticator fresh;
        fresh.set_resolver(schema::AuthProviderKind::script, resolver);
        auto r = named("r");
        r.auth = schema::AuthRef{"idp", {}, schema::AuthInject{c.target, "x", c.template_}, {}};
        ASSERT_TRUE(fresh.authorize(r, environment, context)) << c.template_;
        auto hidden = fresh.values_to_redact();
        // Sorted so that the comparison does not depend on the order in which the values are
        // returned.
        std::sort(hidden.begin(), hidden.end());
        EXPECT_EQ(hidden, c.hidden) << c.template_;
    }
}

}  // namespace
}  // namespace quorvel::engine::auth
