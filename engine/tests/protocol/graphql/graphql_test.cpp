/*
 * Checks the GraphQL handler at two levels. The GraphqlHttpForm tests compare the plain HTTP
 * request built from a GraphQL call, and show that a call which cannot be built never reaches the
 * HTTP handler. The GraphqlPeers tests send the same kind of request over real HTTP to peer
 * servers and read the JSON that comes back. Both levels start from one shared request builder,
 * whose method and body are deliberately not what a GraphQL POST needs, so the conversion has
 * something to replace.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <quorvel/testing/peer_test.hpp>

#include "core/send_fixtures.hpp"
#include "protocol/graphql/graphql_protocol.hpp"
#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/protocol/http/http_protocol.hpp"

namespace quorvel::engine {
namespace {

using testing::RecordingHttp;

schema::Request graphql_request(std::string url, schema::GraphqlCall call) {
    schema::Request r;
    r.name = "gql";
    r.protocol = schema::Protocol::graphql;
    // GET and the text body below must not survive the conversion: the form test expects POST and
    // a JSON body in their place, while the Authorization header has to stay.
    r.method = schema::HttpMethod::GET;
    r.url = std::move(url);
    r.headers = {{"Authorization", "Bearer t"}};
    r.body = schema::Body{"text/plain", "saved body", schema::BodyKind::text, {}, {}};
    r.graphql = std::move(call);
    return r;
}

TEST(GraphqlHttpForm, BodyMembersInOrderAndVariablesAsWritten) {
    // Unset and blank variables both become {}, but a written null stays null. The last row shows
    // that the variables go in as text: a round trip through nlohmann::json, which sorts its keys,
    // would put "a" before "z". An empty operation name is still sent, and only an unset one
    // leaves the member out.
    const struct {
        std::optional<std::string> variables;
        std::optional<std::string> operation;
        std::string expected;
    } cases[] = {
        {{}, {}, R"({"query":"{ a }","variables":{}})"},
        {std::string("   "), {}, R"({"query":"{ a }","variables":{}})"},
        {std::string("[1,2]"), {}, R"({"query":"{ a }","variables":[1,2]})"},
        {std::string("null"), std::string("Op"),
         R"({"query":"{ a }","variables":null,"operationName":"Op"})"},
        {std::string(R"({"z":1.0,"a":"é"})"), std::string(""),
         R"({"query":"{ a }","variables":{"z":1.0,"a":"é"},"operationName":""})"},
    };
    for (const auto& c : cases) {
        const auto http = protocol::graphql::to_http_request(
            graphql_request("http://h/graphql", {"{ a }", c.variables, c.operation}));
        ASSERT_TRUE(http);
        EXPECT_EQ(http->body->content, c.expected);
        EXPECT_EQ(http->protocol, schema::Protocol::http);
        EXPECT_EQ(http->method, schema::HttpMethod::POST);
        EXPECT_EQ(http->body->content_type, "application/json");
        EXPECT_FALSE(http->body->kind);
        EXPECT_FALSE(http->graphql);
        EXPECT_EQ(http->headers.at("Authorization"), "Bearer t");
    }
}

TEST(GraphqlHttpForm, Errors) {
    // The broken variables hold a word that is easy to search for, so the check below can prove
    // that the error text does not repeat what the user wrote.
    auto r = graphql_request("http://h", {"{ a }", std::string("{oops"), {}});
    const auto bad = protocol::graphql::to_http_request(r);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), EngineError::Kind::Graphql);
    EXPECT_TRUE(bad.error().display().starts_with("GraphQL failed: invalid variables JSON: "));
    EXPECT_EQ(bad.error().display().find("oops"), std::string::npos);  // input not quoted

    // Without call details the handler must fail before it uses its HTTP handler, which the empty
    // list of sent requests confirms.
    r.graphql.reset();
    auto http = std::make_shared<RecordingHttp>();
    GraphqlProtocol handler(http);
    EXPECT_EQ(handler.send(r).error().display(),
              "GraphQL failed: request is missing GraphQL call details");
    EXPECT_TRUE(http->sent.empty());
}

class GraphqlPeers : public quorvel::testing::PeerTest {
  protected:
    nlohmann::json send(const std::string& url, schema::GraphqlCall call,
                        int expected_status = 200) {
        GraphqlProtocol handler(http);
        const auto response = handler.send(graphql_request(url, std::move(call)));
        EXPECT_TRUE(response) << (response ? "" : response.error().display());
        // EXPECT does not stop the helper, and ASSERT cannot be used in a function that returns a
        // value, so a failed send leaves here with a null JSON value.
        if (!response) return {};
        EXPECT_EQ(response->status, expected_status) << response->body;
        // With exceptions turned off, a body that is not JSON gives a discarded value, and the
        // caller's comparisons fail instead of the parse throwing.
        return nlohmann::json::parse(response->body, nullptr, false);
    }
    std::shared_ptr<HttpHandler> http = std::make_shared<protocol::http::HttpProtocol>();
};

TEST_F(GraphqlPeers, EchoPeerSeesThePostedMembers) {
    const auto echoed = send(peer->url("http", "/graphql"),
                             {"query Q { x }", std::string(R"({"id":7})"), std::string("Q")});
    const auto& echo = echoed["data"]["echo"];
    EXPECT_EQ(echo["query"], "query Q { x }");
    EXPECT_EQ(echo["variables"], nlohmann::json({{"id", 7}}));
    EXPECT_EQ(echo["operationName"], "Q");
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["contentType"], "application/json");
    // Arrays compare element by element, so this also fixes the order of the members on the wire.
    EXPECT_EQ(echo["members"], nlohmann::json({"query", "variables", "operationName"}));

    const auto without = send(peer->url("http", "/graphql"), {"{ x }", {}, {}});
    EXPECT_EQ(without["data"]["echo"]["hasOperationName"], false);
    EXPECT_EQ(without["data"]["echo"]["variables"], nlohmann::json::object());

    // A GraphQL error in a 200 answer is an ordinary response.
    const auto failed = send(peer->url("http", "/graphql"), {"{ __error }", {}, {}});
    EXPECT_TRUE(failed.contains("errors"));
}

TEST_F(GraphqlPeers, ReferenceServerAnswersTheQuery) {
    if (!peer->ready()["ports"].contains("libraries"))
        GTEST_SKIP() << "library peers not installed";
    const auto url = peer->url("libraries", "/graphql");
    const auto answer = send(url, {"query Sum($a: Int!) { add(a: $a, b: 2) hello }",
                                   std::string(R"({"a":40})"), std::string("Sum")});
    // The variable carries 40 and the query adds 2, so 42 shows that the variables reached the
    // resolver.
    EXPECT_EQ(answer, nlohmann::json::parse(R"({"data":{"add":42,"hello":"hello world"}})"));

    const auto failing = send(url, {"{ fail }", {}, {}});
    EXPECT_EQ(failing["errors"][0]["message"], "resolver failed");

    // The server picks the operation by operationName.
    const auto chosen = send(
        url,
        {"query A { hello(name: \"a\") } query B { hello(name: \"b\") }", {}, std::string("B")});
    EXPECT_EQ(chosen["data"]["hello"], "hello b");
}

}  // namespace
}  // namespace quorvel::engine
