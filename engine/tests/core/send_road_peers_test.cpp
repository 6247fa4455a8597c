// The send road end to end against the echo peer: what the Engine places
// and resolves is what arrives on the wire.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <quorvel/testing/peer_test.hpp>

#include "quorvel/engine/base/header_lookup.hpp"
#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"

namespace quorvel::engine {
namespace {

class SendRoadPeers : public quorvel::testing::PeerTest {
  protected:
    SendRoadPeers() : PeerTest(quorvel::testing::PeerLog::emptied) {}

    void SetUp() override {
        PeerTest::SetUp();
        if (peer == nullptr) return;
        variables.variables["base"] = peer->url("http", "/");
    }

    nlohmann::json echo(const schema::Request& request) {
        const auto done = engine.send(request, variables, context, {}, layers);
        EXPECT_TRUE(done) << (done ? "" : done.error().display());
        if (!done) return {};
        EXPECT_EQ(done->response.status, 200) << done->response.body;
        return nlohmann::json::parse(done->response.body, nullptr, false);
    }

    static schema::Request request(schema::AuthRef auth) {
        schema::Request r;
        r.name = "echo";
        r.method = schema::HttpMethod::POST;
        r.url = "{{base}}echo/{{$randomInt 1 9}}";
        r.headers = {{"X-Trace", "{{$uuid}}"}};
        r.auth = std::move(auth);
        return r;
    }

    Engine engine{{.send_options = {.strict_variables = true}}};
    SecretValues secrets{{"tok", "s3cr3t-token"}, {"pw", "pa ss"}};
    EngineContextRefs context{nullptr, &secrets, std::nullopt};
    SettingsLayerRefs layers;
    schema::Environment variables{"dev", {}};
};

TEST_F(SendRoadPeers, InlineCredentialsArriveInEveryTarget) {
    using schema::InjectTarget;
    using schema::InlineAuthScheme;
    const auto inline_auth = [](InlineAuthScheme scheme, std::optional<InjectTarget> placement,
                                std::optional<std::string> name = {}) {
        return schema::InlineAuth{scheme, placement, std::move(name), std::string("ann"), "tok"};
    };

    auto bearer = echo(request({"", {}, {}, inline_auth(InlineAuthScheme::bearer, {})}));
    EXPECT_EQ(bearer["headers"]["authorization"], "Bearer s3cr3t-token");
    EXPECT_EQ(bearer["headers"]["x-trace"].get<std::string>().size(), 36u);
    const auto path = bearer["path"].get<std::string>();
    EXPECT_TRUE(path.size() == 7 && path.starts_with("/echo/")) << path;

    auto basic = echo(request({"", {}, {}, inline_auth(InlineAuthScheme::basic, {})}));
    EXPECT_EQ(basic["headers"]["authorization"], "Basic YW5uOnMzY3IzdC10b2tlbg==");

    auto header = echo(request({"", {}, {}, inline_auth(InlineAuthScheme::apiKey, {})}));
    EXPECT_EQ(header["headers"]["x-api-key"], "s3cr3t-token");

    auto query = echo(
        request({"", {}, {}, inline_auth(InlineAuthScheme::apiKey, InjectTarget::query, "key")}));
    EXPECT_EQ(query["query"]["key"], "s3cr3t-token");

    auto with_cookie =
        request({"", {}, {}, inline_auth(InlineAuthScheme::apiKey, InjectTarget::cookie, "sid")});
    with_cookie.headers["Cookie"] = "a=1";
    auto cookie = echo(with_cookie);
    EXPECT_EQ(cookie["headers"]["cookie"], "a=1; sid=s3cr3t-token");

    auto body_rule = request({"",
                              {},
                              schema::AuthInject{InjectTarget::body, "auth.token", "{{token}}"},
                              inline_auth(InlineAuthScheme::bearer, {})});
    body_rule.body = schema::Body{"application/json", R"({"id":"{{$randomInt 5 5}}"})", {}, {}, {}};
    auto body = echo(body_rule);
    EXPECT_EQ(nlohmann::json::parse(body["body"].get<std::string>()),
              nlohmann::json::parse(R"({"id":"5","auth":{"token":"s3cr3t-token"}})"));
    EXPECT_TRUE(body["headers"]["authorization"].is_null());
}

TEST_F(SendRoadPeers, ARequestsOwnHeaderInAnotherCaseIsTheOnlyOneSent) {
    using schema::InjectTarget;
    using schema::InlineAuthScheme;
    const struct {
        InlineAuthScheme scheme;
        std::optional<InjectTarget> placement;
        const char* own_name;
        const char* own_value;
        const char* expected;  // the one value of that header on the wire
    } cases[] = {
        {InlineAuthScheme::bearer, {}, "authorization", "Bearer mine", "Bearer mine"},
        {InlineAuthScheme::basic, {}, "AUTHORIZATION", "Basic bWluZQ==", "Basic bWluZQ=="},
        {InlineAuthScheme::apiKey, {}, "x-api-key", "mine", "mine"},
        {InlineAuthScheme::apiKey, InjectTarget::cookie, "cookie", "a=1",
         "a=1; X-API-Key=s3cr3t-token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own_name);
        auto r = request(
            {"", {}, {}, schema::InlineAuth{c.scheme, c.placement, {}, std::string("ann"), "tok"}});
        r.headers[c.own_name] = c.own_value;
        const auto echo = this->echo(r);
        std::vector<std::string> sent;
        for (const auto& [name, value] : echo["headerList"].items()) {
            if (engine::equals_ignoring_ascii_case(value[0].get<std::string>(), c.own_name))
                sent.push_back(value[1].get<std::string>());
        }
        EXPECT_EQ(sent, std::vector<std::string>{c.expected});
    }
}

TEST_F(SendRoadPeers, AParameterOfTheUrlsOwnQueryIsTheOnlyOneSent) {
    using schema::InjectTarget;
    variables.variables["own"] = "key=mine";
    variables.variables["name"] = "key";
    const struct {
        const char* url;
        std::optional<schema::AuthInject> rule;  // none: the inline API key's own rule
        const char* raw_query;                   // as it arrived
    } cases[] = {
        {"{{base}}echo/q?key=mine", {}, "key=mine"},
        {"{{base}}echo/q?a=1&k%65y=mine&b=2", {}, "a=1&k%65y=mine&b=2"},
        {"{{base}}echo/q?{{own}}", {}, "key=mine"},
        {"{{base}}echo/q?{{name}}={{$randomInt 5 5}}", {}, "key=5"},
        {"{{base}}echo/q?key", {}, "key"},
        // Another name in exact case, a longer name, or one in the fragment
        // leaves the credential its own parameter.
        {"{{base}}echo/q?KEY=mine", {}, "KEY=mine&key=s3cr3t-token"},
        {"{{base}}echo/q?keys=1#key=x", {}, "keys=1&key=s3cr3t-token"},
        // A rule of the request's own, on another name.
        {"{{base}}echo/q?api_key=mine",
         schema::AuthInject{InjectTarget::query, "api_key", "{{token}}"}, "api_key=mine"},
        {"{{base}}echo/q", schema::AuthInject{InjectTarget::query, "api_key", "T-{{token}}"},
         "api_key=T-s3cr3t-token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = request({"",
                          {},
                          c.rule,
                          schema::InlineAuth{schema::InlineAuthScheme::apiKey, InjectTarget::query,
                                             std::string("key"), std::string("ann"), "tok"}});
        r.url = c.url;
        EXPECT_EQ(echo(r)["rawQuery"].get<std::string>(), c.raw_query);
    }
}

TEST_F(SendRoadPeers, CookiesOfTheSharedJar) {
    EXPECT_TRUE(engine.cookies().empty());
    schema::Request r;
    r.name = "set";
    r.url = "{{base}}cookies/set?sid=abc";
    ASSERT_TRUE(engine.send(r, variables, context, {}, layers));
    const auto cookies = engine.cookies();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].name, "sid");
    EXPECT_EQ(cookies[0].value, "abc");

    // The GraphQL handler sends through the same jar.
    r.protocol = schema::Protocol::graphql;
    r.url = "{{base}}echo";
    r.graphql = schema::GraphqlCall{"{ a }", {}, {}};
    const auto sent = engine.send(r, variables, context, {}, layers);
    ASSERT_TRUE(sent);
    EXPECT_EQ(nlohmann::json::parse(sent->response.body)["headers"]["cookie"], "sid=abc");
}

TEST_F(SendRoadPeers, StrictErrorsAreLabelledAndNothingIsSent) {
    auto r = request({});
    r.query = {{"page", "{{page}}"}};
    const auto done = engine.send(r, variables, context, {}, layers);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().display(),
              "unresolved variable {{page}} in query page — not defined in the environment");
    const auto log = quorvel::testing::shared_peer()->log("http");
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->empty());
}

// The texts of one request share one ceiling: a long value in many
// multipart parts fails the request before anything goes out, while parts
// that stay just under it are sent whole.
TEST_F(SendRoadPeers, TheRequestsTextsTogetherStayUnderTheirCeiling) {
    constexpr std::size_t kMiB = std::size_t{1024} * 1024;
    struct Case {
        const char* what;
        std::size_t part_bytes;
        int parts;
        bool sent;
    };
    for (const Case& c : {Case{"three parts of 50 MiB", 50 * kMiB, 3, false},
                          Case{"two parts just under half the ceiling",
                               kMaxRequestSubstitutedBytes / 2 - 4096, 2, true}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(quorvel::testing::shared_peer()->reset_log());
        schema::Request r;
        r.name = "parts";
        r.method = schema::HttpMethod::POST;
        r.url = "{{base}}sink";
        r.body = schema::Body{"", "", schema::BodyKind::multipart, {}, {}};
        for (int i = 0; i < c.parts; ++i)
            r.body->parts.push_back(
                {"p" + std::to_string(i + 1), {}, std::string("{{part}}"), {}, {}, {}});
        schema::Environment big = variables;
        big.variables["part"] = std::string(c.part_bytes, 'x');
        const auto done = engine.send(r, big, context, {}, layers);
        const auto log = quorvel::testing::shared_peer()->log("http");
        ASSERT_TRUE(log);
        if (!c.sent) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().display(),
                      "body failed: request 'parts': body part p3: the request's substituted "
                      "texts would together grow past 134217728 bytes, the most one request may "
                      "hold — a long value taken by many of its texts multiplies it; nothing was "
                      "sent");
            EXPECT_TRUE(log->empty()) << log->dump();
            continue;
        }
        ASSERT_TRUE(done) << done.error().display();
        EXPECT_EQ(done->response.status, 200) << done->response.body;
        ASSERT_EQ(log->size(), 1U);
        EXPECT_GT((*log)[0]["bodyBytes"].get<std::size_t>(), c.part_bytes * c.parts);
    }
}

}  // namespace
}  // namespace quorvel::engine
