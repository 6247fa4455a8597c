// A `request` provider without the network: its variables and their
// precedence, the copy that goes out, where the token is read, its lifetime,
// and the bound on the exchange's time.

#include <gtest/gtest.h>

#include "auth/request/request_auth_resolver.hpp"
#include "auth/request/token_extraction.hpp"
#include "auth/request/token_request.hpp"
#include "codec/base64.hpp"
#include "core/send_fixtures.hpp"
#include "quorvel/engine/protocol/protocol_traits.hpp"

namespace quorvel::engine::auth::request {
namespace {

using namespace std::chrono_literals;

std::string jwt_with_payload(std::string_view payload) {
    using codec::Base64Alphabet, codec::Base64Padding;
    return "eyJhbGciOiJub25lIn0." +
           codec::base64_encode(payload, Base64Alphabet::url_safe, Base64Padding::unpadded) +
           ".sig";
}

struct Resolution {
    schema::Environment environment;
    SecretValues secrets;
    std::filesystem::path root = "/ws";
    std::optional<std::string> sender;
    std::optional<Clock::time_point> deadline;

    AuthContext context() const { return {environment, secrets, root, sender, deadline}; }
};

schema::AuthProvider provider_with_senders() {
    schema::AuthProvider provider{.name = "login", .kind = schema::AuthProviderKind::request};
    provider.senders = {
        {.id = "first@example.test", .secret_ref = "first-pass", .vars = {{"tenant", "t1"}}},
        {.id = "second@example.test",
         .secret_ref = "second-pass",
         .vars = {{"email", "from-vars"}, {"region", "eu"}}},
        {.id = "third", .secret_ref = "not-in-the-store"},
    };
    return provider;
}

TEST(TokenRequestVariables, PrecedenceFromSenderSecretDownToTheSecretValues) {
    const auto provider = provider_with_senders();
    Resolution r;
    r.environment.variables = {{"email", "env-email"}, {"region", "env-region"}, {"base", "b"}};
    r.secrets = {{"first-pass", "pw1"},
                 {"second-pass", "pw2"},
                 {"region", "secret-region"},
                 {"only-secret", "s"},
                 {"password", "store-password"}};
    struct Case {
        std::optional<std::string> sender;
        std::map<std::string, std::string> expected;  // a selection of the variables
    };
    const Case cases[] = {
        // No sender named: the first one; its id replaces the environment's email.
        {std::nullopt,
         {{"email", "first@example.test"},
          {"username", "first@example.test"},
          {"userId", "first@example.test"},
          {"tenant", "t1"},
          {"password", "pw1"},
          {"region", "env-region"},
          {"only-secret", "s"},
          {"base", "b"}}},
        // The sender's vars win over its id; a secret never replaces a variable.
        {"second@example.test",
         {{"email", "from-vars"},
          {"username", "second@example.test"},
          {"region", "eu"},
          {"password", "pw2"}}},
        // An undeclared id falls back to the first sender.
        {"nobody", {{"email", "first@example.test"}, {"password", "pw1"}}},
        // A secretRef without a value sets no password; the store's own
        // `password` then fills in, being no variable yet.
        {"third", {{"email", "third"}, {"password", "store-password"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sender.value_or("(none)"));
        r.sender = c.sender;
        const auto variables = token_request_variables(provider, r.context());
        for (const auto& [name, value] : c.expected) {
            EXPECT_EQ(variables.count(name) ? variables.at(name) : "(absent)", value) << name;
        }
    }
}

TEST(TokenRequestVariables, NoSendersLeavesTheEnvironmentAndAnAbsentPasswordStaysLiteral) {
    const schema::AuthProvider provider{.name = "p", .kind = schema::AuthProviderKind::request};
    Resolution r;
    r.environment.variables = {{"email", "env"}};
    r.sender = "anyone";
    const auto variables = token_request_variables(provider, r.context());
    EXPECT_EQ(variables, (VariableMap{{"email", "env"}}));

    schema::Request request;
    request.url = "http://h/{{email}}/{{password}}";
    EXPECT_EQ(prepare_token_request(request, variables, r.root).url, "http://h/env/{{password}}");
}

TEST(PrepareTokenRequest, FillsValuesButNeverNamesAndJoinsARelativeProtoPath) {
    const VariableMap variables{{"host", "127.0.0.1"}, {"user", "ann"}, {"name", "X-Who"}};
    schema::Request request;
    request.url = "http://{{host}}/t?u={{user}}&{{ user }}&{{$uuid}}";
    request.query = {{"{{name}}", "{{user}}"}};
    request.headers = {{"{{name}}", "Bearer {{user}}"}};
    request.body = schema::Body{.content_type = "application/json",
                                .content = R"({"u":"{{user}}"})",
                                .file_path = "{{user}}.json"};
    const auto copy = prepare_token_request(request, variables, "/ws");
    EXPECT_EQ(copy.url, "http://127.0.0.1/t?u=ann&{{ user }}&{{$uuid}}");
    EXPECT_EQ(copy.query, (schema::TextMap{{"{{name}}", "ann"}}));
    EXPECT_EQ(copy.headers, (schema::TextMap{{"{{name}}", "Bearer ann"}}));
    EXPECT_EQ(copy.body->content, R"({"u":"ann"})");
    EXPECT_EQ(copy.body->file_path, "{{user}}.json");

    schema::Request call;
    call.protocol = schema::Protocol::grpc;
    call.grpc = schema::GrpcCall{.proto_path = "protos/echo.proto",
                                 .descriptor_set_path = "set.pb",
                                 .service = "{{user}}",
                                 .message = R"({"text":"{{user}}"})"};
    const auto grpc = prepare_token_request(call, variables, "/ws").grpc;
    EXPECT_EQ(grpc->proto_path, "/ws/protos/echo.proto");
    EXPECT_EQ(grpc->descriptor_set_path, "set.pb");
    EXPECT_EQ(grpc->service, "{{user}}");
    EXPECT_EQ(grpc->message, R"({"text":"ann"})");
    call.grpc->proto_path = "/abs/echo.proto";
    EXPECT_EQ(prepare_token_request(call, variables, "/ws").grpc->proto_path, "/abs/echo.proto");
}

TEST(ExchangeTimeout, TheRequestsOwnUnderTheCeilingAndTheDeadline) {
    const auto now = Clock::now();
    struct Case {
        std::uint64_t own;
        std::optional<Clock::time_point> deadline;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {0, std::nullopt, 120'000},        // no time-out of its own: the ceiling
        {5'000, std::nullopt, 5'000},      // shorter than the ceiling
        {600'000, std::nullopt, 120'000},  // never longer
        {0, now + 2s, 2'000},              // the chain's budget
        {1'000, now + 2s, 1'000},
        {0, now - 1s, 1},  // already past: fails as a time-out at once
        {0, now + 1h, 120'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchange_timeout_ms(c.own, c.deadline, now), c.expected) << c.own;
    }
}

using engine::testing::reply;

TEST(ExtractToken, WellKnownMembersInOrderTopLevelStringsOnly) {
    const schema::AuthProvider provider{.name = "p", .kind = schema::AuthProviderKind::request};
    const std::string not_found =
        "auth failed: provider 'p': couldn't find a token in the auth response — set an "
        "extraction (token path)";
    struct Case {
        std::uint16_t status;
        const char* body;
        const char* expected;  // the token, or the error's display
    };
    const Case cases[] = {
        {500, R"({"token":"t500"})", "t500"},  // the status is not looked at
        {200, R"({"jwt":"j","access_token":"a"})", "a"},
        {200, R"({"token":7,"jwt":"j"})", "j"},  // a number is passed over
        {200, R"({"id_token":"i","idToken":"I"})", "I"},
        {200, R"({"token":""})", ""},
        {401, R"({"error":"invalid_client"})", not_found.c_str()},
        {200, R"([{"token":"t"}])", not_found.c_str()},
        {200, R"({"data":{"token":"deep"}})", not_found.c_str()},
        {200, "tok-abc not json",
         "auth failed: provider 'p': auth response wasn't JSON — configure an extraction (token "
         "path)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto got = extract_token(provider, reply(c.status, c.body));
        EXPECT_EQ(got ? got->token : got.error().display(), c.expected);
        if (got) {
            EXPECT_EQ(got->name, "token");
        }
    }
}

TEST(ExtractToken, ByExtractionFromStatusHeaderOrBodyPath) {
    schema::AuthProvider provider{.name = "p", .kind = schema::AuthProviderKind::request};
    const auto body = R"({"data":{"items":[{"token":"first","n":1.5,"o":{"k":[1]},"z":null}]},
                          "":{"":"empty-names"},"token":"top","access_token":"other"})";
    const auto no_path = [](std::string_view path) {
        return fmt::format("auth failed: provider 'p': no token at body path '{}' in auth response",
                           path);
    };
    struct Case {
        schema::Extraction extract;
        const char* expected_name;
        std::string expected;  // the token, or the error's display
    };
    const Case cases[] = {
        {{.var = "", .from = schema::ExtractSource::status}, "token", "201"},
        {{.var = "code", .from = schema::ExtractSource::status}, "code", "201"},
        {{.var = "", .from = schema::ExtractSource::header, .path = "x-token"}, "token", "hv"},
        // Exact, case-sensitive: headers are reported in lower case.
        {{.var = "", .from = schema::ExtractSource::header, .path = "X-Token"},
         "",
         "auth failed: provider 'p': no header 'X-Token' in auth response"},
        {{.var = "", .from = schema::ExtractSource::header},
         "",
         "auth failed: provider 'p': no header '' in auth response"},
        {{.var = "", .from = schema::ExtractSource::body, .path = "data.items.0.token"},
         "token",
         "first"},
        {{.var = "", .from = schema::ExtractSource::body, .path = "data.items.+0.token"},
         "token",
         "first"},
        {{.var = "", .from = schema::ExtractSource::body, .path = "data.items.0.n"},
         "token",
         "1.5"},
        {{.var = "", .from = schema::ExtractSource::body, .path = "data.items.0.o"},
         "token",
         R"({"k":[1]})"},
        {{.var = "", .from = schema::ExtractSource::body, .path = "."}, "token", "empty-names"},
        // No path: the member `token` only, never the other well-known ones.
        {{.var = "t", .from = schema::ExtractSource::body}, "t", "top"},
        {{.var = "", .from = schema::ExtractSource::body, .path = "data.items.0.z"},
         "",
         no_path("data.items.0.z")},
        {{.var = "", .from = schema::ExtractSource::body, .path = "data.items.1.token"},
         "",
         no_path("data.items.1.token")},
        {{.var = "", .from = schema::ExtractSource::body, .path = "data.items.x"},
         "",
         no_path("data.items.x")},
        {{.var = "", .from = schema::ExtractSource::body, .path = "data.items.-0"},
         "",
         no_path("data.items.-0")},
        {{.var = "",
          .from = schema::ExtractSource::body,
          .path = "data.items.99999999999999999999999"},
         "",
         no_path("data.items.99999999999999999999999")},
        {{.var = "", .from = schema::ExtractSource::body, .path = "token.more"},
         "",
         no_path("token.more")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extract.path.value_or("(no path)"));
        provider.extract = c.extract;
        const auto got = extract_token(provider, reply(201, body, {{"x-token", "hv"}}));
        EXPECT_EQ(got ? got->token : got.error().display(), c.expected);
        if (got) {
            EXPECT_EQ(got->name, c.expected_name);
        }
    }
}

TEST(ExtractToken, ABodyThatIsNoJsonIsReportedWithoutQuotingIt) {
    schema::AuthProvider provider{.name = "p", .kind = schema::AuthProviderKind::request};
    provider.extract = schema::Extraction{.var = "", .from = schema::ExtractSource::body};
    const auto got = extract_token(provider, reply(200, "secret-tok-123 trailing"));
    ASSERT_FALSE(got);
    const auto text = got.error().display();
    EXPECT_TRUE(text.starts_with("auth failed: provider 'p': auth response wasn't JSON: ")) << text;
    EXPECT_EQ(text.find("secret-tok"), std::string::npos) << text;
}

TEST(TokenLifetime, FromTheJwtExpOrAnHour) {
    const std::uint64_t now = 1'700'000'000;
    struct Case {
        std::string token;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {jwt_with_payload(R"({"exp":1700000100})"), 100},
        {jwt_with_payload(R"({"exp":1700000000})"), 0},
        {jwt_with_payload(R"({"exp":1600000000})"), 0},
        {jwt_with_payload(R"({"exp":1700000100.0})"), 3600},  // a float
        {jwt_with_payload(R"({"exp":"1700000100"})"), 3600},  // text
        {jwt_with_payload(R"({"exp":-5})"), 3600},
        {jwt_with_payload(R"({"exp":18446744073709551616})"), 3600},  // beyond 64 bits
        {jwt_with_payload(R"({"iat":1})"), 3600},
        {jwt_with_payload(R"([1])"), 3600},
        {jwt_with_payload("not json"), 3600},
        {"opaque-token", 3600},
        {"a.!!!.c", 3600},  // not Base64
        // Padding the issuer should not have written is taken off first.
        {"h." + codec::base64_encode(R"({"exp":1700000060})", codec::Base64Alphabet::url_safe,
                                     codec::Base64Padding::padded),
         60},
        {"h." + codec::base64_encode(R"({"exp":1700000060})", codec::Base64Alphabet::url_safe,
                                     codec::Base64Padding::unpadded),
         60},  // two segments are enough
    };
    for (const auto& c : cases) {
        EXPECT_EQ(token_lifetime_seconds(c.token, now), c.expected) << c.token;
    }
    EXPECT_EQ(token_lifetime_seconds(jwt_with_payload(R"({"exp":1700000100})"), std::nullopt),
              3600u);
}

// Records what it is asked to send and answers with a fixed response.
class RecordingHandler final : public ProtocolHandler {
  public:
    EngineResponse answer;
    std::optional<schema::Request> sent;
    std::uint64_t sent_timeout_ms = 0;
    const std::filesystem::path* sent_root = nullptr;

    SendResult send(const schema::Request& request) override {
        sent = request;
        return answer;
    }
    SendResult send_with(const schema::Request& request, const SendContext& context) override {
        sent = request;
        sent_timeout_ms = context.settings.timeout_ms.value;
        sent_root = context.root;
        return answer;
    }
};

struct ResolverTest : ::testing::Test {
    std::shared_ptr<RecordingHandler> http = std::make_shared<RecordingHandler>();
    std::shared_ptr<RecordingHandler> grpc = std::make_shared<RecordingHandler>();
    RequestAuthResolver resolver{protocol::make_handlers()
                                     .with(schema::Protocol::http, http)
                                     .with(schema::Protocol::grpc, grpc)};
    schema::AuthProvider provider{.name = "login", .kind = schema::AuthProviderKind::request};
    Resolution resolution;

    std::expected<AuthOutcome, EngineError> resolve() {
        return resolver.resolve(provider, resolution.context());
    }
};

TEST_F(ResolverTest, WithoutARequestOrOverAnotherProtocolNothingIsSent) {
    EXPECT_EQ(resolve().error().display(),
              "auth failed: request provider 'login' has no `request` set");
    const struct {
        schema::Protocol protocol;
        const char* name;
    } refused[] = {{schema::Protocol::graphql, "Graphql"},
                   {schema::Protocol::websocket, "Websocket"},
                   {schema::Protocol::langgraph, "Langgraph"},
                   {schema::Protocol::mcp, "Mcp"}};
    for (const auto& c : refused) {
        provider.request = schema::Request{.name = "t", .protocol = c.protocol, .url = "http://h"};
        EXPECT_EQ(resolve().error().display(),
                  fmt::format("auth failed: request provider 'login' uses protocol {}, which "
                              "can't fetch a token yet",
                              c.name));
    }
    EXPECT_FALSE(http->sent);
    EXPECT_FALSE(grpc->sent);
}

// The resolver's own set holds handlers only for the protocols it sends
// token requests of; a set given without one of those refuses plainly.
TEST(RequestProviderHandlers, OnlyTheProtocolsOfTokenRequestsHaveAHandler) {
    const auto own = protocol::make_handlers({.token_requests_only = true});
    for (std::size_t i = 0; i < protocol::kProtocolCount; ++i) {
        const auto kind = static_cast<schema::Protocol>(i);
        SCOPED_TRACE(std::string(protocol::display_name(kind)));
        EXPECT_EQ(own.of(kind) != nullptr, protocol::Handlers::carries_token_requests(kind));
    }
    EXPECT_NE(own.of(schema::Protocol::http), nullptr);
    EXPECT_NE(own.of(schema::Protocol::grpc), nullptr);

    RequestAuthResolver without_http{
        protocol::make_handlers().with(schema::Protocol::http, nullptr)};
    schema::AuthProvider provider{.name = "login", .kind = schema::AuthProviderKind::request};
    provider.request = schema::Request{.name = "t", .url = "http://h"};
    Resolution resolution;
    const auto refused = without_http.resolve(provider, resolution.context());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              EngineError::not_implemented(protocol::Handlers::missing(schema::Protocol::http)));
}

TEST_F(ResolverTest, SendsTheFilledCopyBoundedByTheDeadlineAndStoresTheTokenWithItsLifetime) {
    provider.request = schema::Request{.name = "t", .url = "http://h/{{who}}"};
    provider.extract = schema::Extraction{.var = "session", .from = schema::ExtractSource::body};
    resolution.environment.variables = {{"who", "ann"}};
    resolution.deadline = Clock::now() + 5s;
    const auto exp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count() +
                     100;
    const std::string token = jwt_with_payload(fmt::format(R"({{"exp":{}}})", exp));
    http->answer = reply(200, fmt::format(R"({{"token":"{}"}})", token));

    const auto before = Clock::now();
    const auto outcome = resolve();
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->values, (std::map<std::string, std::string>{{"session", token}}));
    ASSERT_TRUE(outcome->expiry);
    // exp 100 s ahead: renewed 30 s early.
    EXPECT_GT(*outcome->expiry, before + 68s);
    EXPECT_LT(*outcome->expiry, before + 71s);
    EXPECT_EQ(http->sent->url, "http://h/ann");
    EXPECT_GT(http->sent_timeout_ms, 4'000u);
    EXPECT_LE(http->sent_timeout_ms, 5'000u);
    ASSERT_TRUE(http->sent_root);
    EXPECT_EQ(*http->sent_root, "/ws");
    EXPECT_EQ(*provider.request, (schema::Request{.name = "t", .url = "http://h/{{who}}"}));
}

TEST_F(ResolverTest, GrpcGoesToTheGrpcHandlerAndAnOpaqueTokenLivesAnHour) {
    provider.request = schema::Request{.name = "t", .protocol = schema::Protocol::grpc};
    provider.extract = schema::Extraction{.var = "", .from = schema::ExtractSource::status};
    grpc->answer = reply(200, "{}");
    const auto before = Clock::now();
    const auto outcome = resolve();
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->values.at("token"), "200");
    EXPECT_GE(*outcome->expiry, before + 3570s);
    EXPECT_LT(*outcome->expiry, before + 3571s);
    EXPECT_EQ(grpc->sent_timeout_ms, 120'000u);
    EXPECT_FALSE(http->sent);
}

}  // namespace
}  // namespace quorvel::engine::auth::request
