// `request` providers against the peers' token scenarios: a scenario's
// token endpoint counts what it issues and its protected route says where
// the newest token arrived, so each test sees how many token requests the
// Engine really made.

#include <gtest/gtest.h>

#include <barrier>
#include <nlohmann/json.hpp>
#include <quorvel/testing/peer_test.hpp>
#include <quorvel/testing/temp_folder.hpp>
#include <thread>

#include "quorvel/engine/core/engine.hpp"

namespace quorvel::engine::auth {
namespace {

using namespace std::chrono_literals;
using schema::InjectTarget;

// Shared set-up for the tests below. `provider()` registers a token source, `protected_request()`
// builds a request that refers to it by the scenario's name, `placed()` sends it and reports where
// the token arrived, and `issued()` asks the peer how many tokens it gave out. Tokens are counted
// by scenario, so tests use a different scenario name wherever counts must not mix.
class RequestProviderPeers : public quorvel::testing::PeerTest {
  protected:
    void SetUp() override {
        PeerTest::SetUp();
        // The pointer can still be null after the base set-up, and the next line would dereference
        // it.
        if (peer == nullptr) return;
        // The base URL ends in a slash, which is why the URLs below continue directly after
        // `{{base}}`.
        variables.variables["base"] = peer->url("http", "/");
    }

    // A provider named after its scenario, fetching from the scenario's
    // token route with the given query knobs.
    schema::AuthProvider& provider(const std::string& scenario, std::string knobs = "") {
        // `knobs` is appended to the URL as it is, so it must bring its own question mark.
        schema::AuthProvider p{.name = scenario, .kind = schema::AuthProviderKind::request};
        p.request = schema::Request{.name = "token",
                                    .method = schema::HttpMethod::POST,
                                    .url = "{{base}}scenario/" + scenario + "/token" + knobs};
        providers.push_back(std::move(p));
        return providers.back();
    }

    // A request of the scenario's protected route authenticated by its provider.
    static schema::Request protected_request(const std::string& scenario,
                                             std::optional<schema::AuthInject> inject = {},
                                             std::string knobs = "") {
        schema::Request r{.name = "use",
                          .url = "{{base}}scenario/" + scenario + "/protected" + knobs};
        // Without a rule here the choice falls to the provider and then to the default bearer
        // header.
        r.auth = schema::AuthRef{.provider = scenario, .inject = std::move(inject)};
        return r;
    }

    std::expected<SendOutcome, EngineError> send(
        const schema::Request& request, std::optional<SendDeadline> deadline = std::nullopt) {
        return send_through(engine, request, deadline);
    }
    // Takes the Engine as an argument so that a test can use one with other options, and therefore
    // another token cache, against the same providers. The context is built anew for each call, so
    // secrets or a root set midway through a test take effect.
    std::expected<SendOutcome, EngineError> send_through(
        Engine& through, const schema::Request& request,
        std::optional<SendDeadline> deadline = std::nullopt) {
        const EngineContextRefs context{&providers, &secrets, root};
        return through.send_reauthenticating(request, variables, context, {}, layers, deadline);
    }

    // The protected route's answer: where the token arrived.
    std::string placed(const schema::Request& request) { return placed_through(engine, request); }
    // Folds each outcome into one string: the place reported by the route, `status 401` for
    // another answer, or the error text. A failed comparison then shows what really happened.
    std::string placed_through(Engine& through, const schema::Request& request) {
        const auto sent = send_through(through, request);
        if (!sent) return "error: " + sent.error().display();
        if (sent->response.status != 200) return fmt::format("status {}", sent->response.status);
        return nlohmann::json::parse(sent->response.body).value("placed", "(none)");
    }

    // Gives -1 when the peer does not reply or reports no count, which no expected count equals.
    // The second check of `reply` is needed because EXPECT_TRUE does not end the function.
    int issued(const std::string& scenario) const {
        const auto reply = peer->admin("GET", "/__admin/scenario/" + scenario);
        EXPECT_TRUE(reply && reply->status == 200);
        return reply ? nlohmann::json::parse(reply->body).value("issued", -1) : -1;
    }

    Engine engine;
    // The reserved room covers 16 providers. A test that adds more makes the vector move its
    // elements, and references from `provider()` would then dangle.
    std::vector<schema::AuthProvider> providers = [] {
        std::vector<schema::AuthProvider> v;
        v.reserve(16);  // references handed out by provider() stay valid
        return v;
    }();
    SecretValues secrets;
    // Empty unless a test needs files from a workspace.
    std::optional<std::filesystem::path> root;
    SettingsLayerRefs layers;
    schema::Environment variables{"dev", {}};
};

// Each target gets its own scenario, so each starts with no cached token and a count of zero. The
// variable target places nothing by itself; there the request's own URL carries `{{token}}`, which
// shows that the value is still available as a variable.
TEST_F(RequestProviderPeers, TheTokenArrivesWhereEachInjectTargetPutsIt) {
    struct Case {
        const char* scenario;
        std::optional<schema::AuthInject> inject;
        const char* knobs;  // of the protected request
        const char* expected;
    };
    const Case cases[] = {
        {"inject-default", std::nullopt, "", "header authorization"},
        {"inject-header", schema::AuthInject{InjectTarget::header, "X-Auth", "Token {{token}}"}, "",
         "header x-auth"},
        {"inject-query", schema::AuthInject{InjectTarget::query, "access", "{{token}}"}, "",
         "query access"},
        {"inject-cookie", schema::AuthInject{InjectTarget::cookie, "sid", "{{token}}"}, "",
         "cookie sid"},
        {"inject-body", schema::AuthInject{InjectTarget::body, "auth.token", "{{token}}"}, "",
         "body"},
        {"inject-variable", schema::AuthInject{InjectTarget::variable, "", ""}, "?t={{token}}",
         "query t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        provider(c.scenario);
        EXPECT_EQ(placed(protected_request(c.scenario, c.inject, c.knobs)), c.expected);
        EXPECT_EQ(placed(protected_request(c.scenario, c.inject, c.knobs)), c.expected);
        EXPECT_EQ(issued(c.scenario), 1);  // the second send used the cached token
    }
}

// The 300 ms delay holds the first token request open while the second send arrives and finds
// nothing cached yet. The second has to wait for that same fetch; if it started its own, the count
// would be 2.
TEST_F(RequestProviderPeers, TwoConcurrentSendsMakeOneTokenRequest) {
    provider("concurrent", "?delay=300");
    // Releases both threads together, so that neither finishes before the other has begun.
    std::barrier start(2);
    std::string first, second;
    std::thread a([&] {
        start.arrive_and_wait();
        first = placed(protected_request("concurrent"));
    });
    std::thread b([&] {
        start.arrive_and_wait();
        second = placed(protected_request("concurrent"));
    });
    // Both threads must have ended before their strings are read.
    a.join();
    b.join();
    EXPECT_EQ(first, "header authorization");
    EXPECT_EQ(second, "header authorization");
    EXPECT_EQ(issued("concurrent"), 1);
}

// The count tells the story: 1 after the first send, 2 after the revoked token is replaced, 3
// after a refusal that a fresh token cannot cure. A further retry in the last step would make it
// 4.
TEST_F(RequestProviderPeers, ARejectedTokenIsFetchedAgainOnceOnly) {
    provider("stale");
    EXPECT_EQ(placed(protected_request("stale")), "header authorization");
    // The peer now rejects the token while the Engine still has it cached, so the next send begins
    // with a stale credential.
    ASSERT_TRUE(peer->admin("POST", "/__admin/scenario/stale/revoke"));
    const auto again = send(protected_request("stale"));
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(again->response.status, 200);
    ASSERT_TRUE(again->response.reauth);
    // This is the status of the first, rejected answer; the response itself carries the 200 of the
    // second send.
    EXPECT_EQ(again->response.reauth->stale_status, 401);
    EXPECT_EQ(issued("stale"), 2);

    // A route that refuses every token so far: one fresh token, then the
    // second 401 is the answer.
    const auto refused = send(protected_request("stale", std::nullopt, "?min=99"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->response.status, 401);
    EXPECT_EQ(issued("stale"), 3);
}

TEST_F(RequestProviderPeers, TheJwtExpSetsHowLongTheTokenIsCached) {
    // This token expires 100 seconds ahead, and the bounds below centre on 70, so it leaves the
    // cache about 30 seconds before its real expiry. The margin on each side allows for rounding
    // and for the time the request takes.
    provider("jwt-ahead", "?jwt=100");
    provider("jwt-past", "?jwt=-10");
    const auto before = Clock::now();
    EXPECT_EQ(placed(protected_request("jwt-ahead")), "header authorization");
    // The key must be built from the same provider and sender as the send, and these requests name
    // no sender.
    const auto ahead = engine.authenticator().cached(cache_key("jwt-ahead", std::nullopt));
    ASSERT_TRUE(ahead && ahead->expiry);
    EXPECT_GT(*ahead->expiry, before + 68s);
    EXPECT_LT(*ahead->expiry, before + 72s);

    // An expired JWT is kept for one second, then fetched anew.
    EXPECT_EQ(placed(protected_request("jwt-past")), "header authorization");
    // Sent right after the first, within the second for which the expired token is kept, so the
    // count stays at 1.
    EXPECT_EQ(placed(protected_request("jwt-past")), "header authorization");
    EXPECT_EQ(issued("jwt-past"), 1);
    // Just longer than that second, so the entry has lapsed by the next send.
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(placed(protected_request("jwt-past")), "header authorization");
    EXPECT_EQ(issued("jwt-past"), 2);
}

// Follows one secret all the way round: `ann-password` fills `{{password}}` in the gRPC message,
// the peer echoes it in `text`, the extraction takes it as the token, and it arrives as the bearer
// header.
TEST_F(RequestProviderPeers, ATokenFromAGrpcCallWithTheSendersSecret) {
    schema::AuthProvider grpc{.name = "grpc-login", .kind = schema::AuthProviderKind::request};
    grpc.request =
        schema::Request{.name = "login",
                        .protocol = schema::Protocol::grpc,
                        .url = fmt::format("grpc://127.0.0.1:{}", peer->port("grpc")),
                        .grpc = schema::GrpcCall{.proto_path = "protos/echo.proto",
                                                 .service = "quorvel.peer.v1.Echo",
                                                 .method = "Say",
                                                 .message = R"({"text":"{{password}}"})"}};
    grpc.extract =
        schema::Extraction{.var = "", .from = schema::ExtractSource::body, .path = "text"};
    // The request below names no sender, and the only one listed is used.
    grpc.senders = {{.id = "ann", .secret_ref = "ann-password"}};
    providers.push_back(grpc);
    secrets = {{"ann-password", "grpc-issued-secret"}};
    // The relative protoPath is opened from the workspace root.
    quorvel::testing::TempFolder workspace;
    // Written before the send, because the call's message types are read from this file.
    workspace.write("protos/echo.proto", R"(syntax = "proto3";
package quorvel.peer.v1;
service Echo { rpc Say(SayRequest) returns (SayReply); }
message SayRequest { string text = 1; }
message SayReply { string text = 1; }
)");
    root = workspace.path();

    // This route answers with the headers it received, which is how the test sees the final value.
    schema::Request use{.name = "use", .url = "{{base}}echo/grpc-token"};
    use.auth = schema::AuthRef{.provider = "grpc-login"};
    const auto sent = send(use);
    ASSERT_TRUE(sent) << sent.error().display();
    EXPECT_EQ(nlohmann::json::parse(sent->response.body)["headers"]["authorization"],
              "Bearer grpc-issued-secret");
}

// Two limits are compared. A deadline handed to the send also covers the token request inside it,
// while the time-out option does not.
TEST_F(RequestProviderPeers, TheChainsDeadlineEndsASlowTokenRequestButTimeoutOptionsDoNotApply) {
    provider("slow", "?delay=3000");
    const auto started = Clock::now();
    const auto late = send(protected_request("slow"), Clock::now() + 300ms);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind(), EngineError::Kind::Http) << late.error().display();
    // Well under the 3 second delay, so the wait was cut short and did not simply run out.
    EXPECT_LT(Clock::now() - started, 2s);

    // `--timeout` is the user's requests' own: the token request ignores it.
    SendOptions options;
    // Shorter than the 400 ms delay of the token route, so the send would fail if this limit
    // applied to the token request.
    options.timeout_ms = 100;
    Engine timed{{.send_options = options}};
    provider("patient", "?delay=400");
    EXPECT_EQ(placed_through(timed, protected_request("patient")), "header authorization");
}

// A token request's body that carries a secret never goes to another
// origin: a 307 or 308 there ends the exchange, while a body without a
// secret, a redirect within the origin and a 303 (which drops the body)
// are followed as the settings say.
TEST_F(RequestProviderPeers, ABodyWithASecretIsNotSentToAnotherOriginOnARedirect) {
    secrets["pw"] = "pa55-w0rd";
    // Query for the redirect route that points it at a second listener, which stands for the other
    // origin.
    const std::string other = "listener=httpOtherHost&path=/echo/landed";
    struct Case {
        const char* name;
        std::string url;  // of the token request, after {{base}}
        const char* body;
        // Compared as a prefix, since the refusal goes on to name the origin.
        const char* expected;  // the token (the method that arrived), or the error
        bool reaches_other;
    };
    const Case cases[] = {
        {"307-other-origin", "redirect/307?" + other, R"({"p":"{{pw}}"})",
         "error: auth failed: request provider '307-other-origin': token endpoint returned 307 "
         "Temporary Redirect: it redirects to another origin (",
         false},
        {"308-other-origin", "redirect/308?" + other, R"({"p":"{{pw}}"})",
         "error: auth failed: request provider '308-other-origin': token endpoint returned 308 "
         "Permanent Redirect: it redirects to another origin (",
         false},
        {"no-secret", "redirect/307?" + other, R"({"p":"plain"})", "POST", true},
        {"same-origin", "redirect/307?path=/echo/here", R"({"p":"{{pw}}"})", "POST", false},
        {"see-other", "redirect/303?" + other, R"({"p":"{{pw}}"})", "GET", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the earlier cases' entries, so that anything found in the log below belongs to
        // this one.
        ASSERT_TRUE(peer->reset_log());
        schema::AuthProvider p{.name = c.name, .kind = schema::AuthProviderKind::request};
        p.request = schema::Request{
            .name = "token", .method = schema::HttpMethod::POST, .url = "{{base}}" + c.url};
        p.request->body = schema::Body{};
        p.request->body->content = c.body;
        // The echo route reports the method it saw, and that becomes the token. It shows that a
        // 307 kept the POST and a 303 turned it into a GET.
        p.extract = schema::Extraction{"", schema::ExtractSource::body, std::string("method")};
        providers.push_back(std::move(p));
        const EngineContextRefs context{&providers, &secrets, root};
        // Resolves the provider directly, so only the token exchange runs and no protected request
        // adds to the log.
        const auto outcome =
            engine.authenticator().resolve_provider(providers.back(), variables, context, {});
        const std::string got =
            outcome ? outcome->values.at("token") : "error: " + outcome.error().display();
        EXPECT_TRUE(got.starts_with(c.expected)) << got;
        const auto landed = peer->log("httpOtherHost");
        ASSERT_TRUE(landed);
        // The second listener's own log settles whether the request got there, whatever the
        // outcome says.
        EXPECT_EQ(!landed->empty(), c.reaches_other);
    }
}

}  // namespace
}  // namespace quorvel::engine::auth
