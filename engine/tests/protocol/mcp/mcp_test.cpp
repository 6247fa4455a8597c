#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <quorvel/testing/peer_test.hpp>

#include "core/send_fixtures.hpp"
#include "protocol/mcp/mcp_protocol.hpp"
#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/protocol/http/http_protocol.hpp"

namespace quorvel::engine {
namespace {

using nlohmann::ordered_json;
using testing::RecordingHttp;
using testing::reply;

schema::Request mcp_request(std::string url, std::string tool,
                            std::optional<std::string> arguments = {}) {
    schema::Request r;
    r.name = "tool";
    r.protocol = schema::Protocol::mcp;
    r.method = schema::HttpMethod::GET;
    r.url = std::move(url);
    r.headers = {{"Accept", "text/html"}, {"Authorization", "Bearer t"}};
    r.mcp = schema::McpCall{std::move(tool), std::move(arguments)};
    return r;
}

EngineResponse json_reply(std::uint16_t status, std::string body,
                          std::map<std::string, std::string> extra = {}) {
    extra.emplace("content-type", "application/json");
    return reply(status, std::move(body), std::move(extra));
}

// The whole session as sent, against scripted answers.
TEST(McpSession, MessagesHeadersAndSessionEnd) {
    auto http = std::make_shared<RecordingHttp>();
    http->replies.push_back(
        json_reply(200, R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-03-26"}})",
                   {{"Mcp-Session-Id", "s-1"}}));
    http->replies.push_back(reply(202));
    http->replies.push_back(
        json_reply(200, R"({"jsonrpc":"2.0","id":2,"result":{"content":[],"n":1.5}})"));
    http->replies.push_back(reply(204));
    McpProtocol handler(http);
    const auto response =
        handler.send(mcp_request("http://h/mcp", "echo", std::string(R"({"x":1})")));
    ASSERT_TRUE(response) << response.error().display();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "{\n  \"content\": [],\n  \"n\": 1.5\n}");
    EXPECT_FALSE(response->timing);

    ASSERT_EQ(http->sent.size(), 4u);
    const auto& init = http->sent[0];
    EXPECT_EQ(init.method, schema::HttpMethod::POST);
    EXPECT_EQ(init.protocol, schema::Protocol::http);
    EXPECT_FALSE(init.mcp);
    EXPECT_EQ(
        init.body->content,
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
        R"("capabilities":{},"clientInfo":{"name":"quorvel","version":"0.18.0"}}})");
    EXPECT_EQ(init.headers, (schema::TextMap{{"Authorization", "Bearer t"},
                                             {"accept", "application/json, text/event-stream"},
                                             {"mcp-protocol-version", "2025-06-18"}}));
    EXPECT_EQ(http->sent[1].body->content,
              R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_EQ(
        http->sent[2].body->content,
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"x":1}}})");
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(http->sent[i].headers.at("mcp-session-id"), "s-1");
        EXPECT_EQ(http->sent[i].headers.at("mcp-protocol-version"), "2025-03-26");
    }
    EXPECT_EQ(http->sent[3].method, schema::HttpMethod::DELETE);
    EXPECT_FALSE(http->sent[3].body);
}

TEST(McpSession, ArgumentsAreCheckedBeforeAnythingIsSent) {
    const struct {
        std::optional<std::string> arguments;
        std::string error;
    } cases[] = {
        {std::string("[1,2]"), "MCP failed: tool arguments must be a JSON object, got an array"},
        {std::string("null"), "MCP failed: tool arguments must be a JSON object, got null"},
        {std::string("\"s\""), "MCP failed: tool arguments must be a JSON object, got a string"},
    };
    for (const auto& c : cases) {
        auto http = std::make_shared<RecordingHttp>();
        McpProtocol handler(http);
        EXPECT_EQ(handler.send(mcp_request("http://h", "t", c.arguments)).error().display(),
                  c.error);
        EXPECT_TRUE(http->sent.empty());
    }
    auto http = std::make_shared<RecordingHttp>();
    McpProtocol handler(http);
    EXPECT_TRUE(handler.send(mcp_request("http://h", "t", std::string("{x")))
                    .error()
                    .display()
                    .starts_with("MCP failed: invalid tool arguments JSON: "));
    EXPECT_EQ(handler.send(mcp_request("http://h", "  ")).error().display(),
              "MCP failed: the MCP call names no tool");
    auto none = mcp_request("http://h", "t");
    none.mcp.reset();
    EXPECT_EQ(handler.send(none).error().display(),
              "MCP failed: request is missing MCP call details (no tool named)");
    EXPECT_EQ(protocol::mcp::parse_arguments(std::string(" \n ")), ordered_json::object());
}

TEST(McpReplies, EventStreamsBatchesAndIds) {
    const auto sse = [](std::string body) {
        return reply(200, std::move(body), {{"Content-Type", "Text/Event-Stream; charset=utf-8"}});
    };
    const struct {
        std::string label;
        EngineResponse response;
        std::string expected;  // the compact reply, or the error
    } cases[] = {
        {"progress first",
         sse("event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"p\"}\n\ndata: "
             "{\"id\":2,\"result\":1}\n\n"),
         R"({"id":2,"result":1})"},
        {"split data lines, CRLF", sse(": comment\r\ndata: {\"id\":2,\r\ndata:\"result\":[1]}\r\n"),
         R"({"id":2,"result":[1]})"},
        {"not JSON skipped", sse("data: nope\n\ndata: {\"id\":2,\"result\":0}"),
         R"({"id":2,"result":0})"},
        {"batch", json_reply(200, R"([{"id":9999,"result":0},{"id":2,"result":"b"}])"),
         R"({"id":2,"result":"b"})"},
        {"string id never matches", json_reply(200, R"({"id":"2","result":0})"),
         "MCP failed: the MCP response carried no reply to request 2 — got: "
         "{\"id\":\"2\",\"result\":0}"},
        {"fraction never matches", json_reply(200, R"({"id":2.5,"result":0})"),
         "MCP failed: the MCP response carried no reply to request 2 — got: "
         "{\"id\":2.5,\"result\":0}"},
        {"empty body", json_reply(200, ""), "MCP failed: the MCP response is not JSON: "},
    };
    for (const auto& c : cases) {
        const auto message = protocol::mcp::rpc_message(c.response, 2);
        if (message) {
            EXPECT_EQ(message->dump(), c.expected) << c.label;
        } else {
            EXPECT_TRUE(message.error().display().starts_with(c.expected))
                << c.label << ": " << message.error().display();
        }
    }
    const auto empty = protocol::mcp::rpc_message(json_reply(200, ""), 2);
    EXPECT_TRUE(empty.error().display().ends_with(" — the response body was empty"));

    EXPECT_EQ(
        protocol::mcp::rpc_outcome(ordered_json::parse(R"({"error":null,"result":1})"))->first,
        true);
    EXPECT_EQ(protocol::mcp::rpc_outcome(ordered_json::parse(R"({"id":2})")).error().display(),
              "MCP failed: the MCP reply carried neither `result` nor `error` — got: {\"id\":2}");
}

TEST(McpReplies, ExcerptIsOneLineOf160Characters) {
    EXPECT_EQ(protocol::mcp::reply_excerpt(" \r\n "), "the response body was empty");
    EXPECT_EQ(protocol::mcp::reply_excerpt("a\r\nb"), "got: a  b");
    // Characters, not bytes: 160 two-byte characters are kept whole.
    std::string wide;
    for (int i = 0; i < 200; ++i)
        wide += "é";
    std::string expected = "got: ";
    for (int i = 0; i < 160; ++i)
        expected += "é";
    EXPECT_EQ(protocol::mcp::reply_excerpt(wide), expected);
}

// The raw peer's edge cases and the SDK's server, through the engine's HTTP
// handler; what arrived is read from the peers' request log.
class McpPeers : public quorvel::testing::PeerTest {
  protected:
    McpPeers() : PeerTest(quorvel::testing::PeerLog::emptied) {}

    SendResult call(const std::string& url, std::string tool,
                    std::optional<std::string> arguments = {}) {
        McpProtocol handler(http);
        return handler.send(mcp_request(url, std::move(tool), std::move(arguments)));
    }
    // The requests the listener received since the last call, emptying the log.
    std::vector<nlohmann::json> arrived(std::string_view listener = "http") {
        std::vector<nlohmann::json> out;
        if (auto log = peer->log(listener)) {
            for (auto& entry : *log)
                out.push_back(std::move(entry));
        }
        EXPECT_TRUE(peer->reset_log());
        return out;
    }
    std::vector<std::string> methods(std::string_view listener = "http") {
        std::vector<std::string> out;
        for (const auto& entry : arrived(listener))
            out.push_back(entry["method"]);
        return out;
    }
    std::shared_ptr<HttpHandler> http = std::make_shared<protocol::http::HttpProtocol>();
};

TEST_F(McpPeers, RawPeerReplyModes) {
    for (const std::string mode : {"json", "sse", "batch", "sse&progress=1", "sse&split=1"}) {
        const auto response =
            call(peer->url("http", "/mcp?reply=" + mode), "add", std::string(R"({"a":2,"b":3})"));
        ASSERT_TRUE(response) << mode << ": " << response.error().display();
        EXPECT_EQ(response->status, 200) << mode;
        EXPECT_NE(response->body.find("5"), std::string::npos) << mode << ": " << response->body;
        EXPECT_FALSE(response->timing) << mode;
        EXPECT_EQ(methods(), (std::vector<std::string>{"POST", "POST", "POST", "DELETE"})) << mode;
    }
}

TEST_F(McpPeers, RawPeerErrorsAndStatuses) {
    // Tool failure and JSON-RPC error: responses with status 500.
    auto failed = call(peer->url("http", "/mcp"), "fail");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_TRUE(nlohmann::json::parse(failed->body)["isError"].get<bool>());
    auto rpc_error = call(peer->url("http", "/mcp"), "rpc-error");
    ASSERT_TRUE(rpc_error);
    EXPECT_EQ(rpc_error->status, 500);
    EXPECT_TRUE(nlohmann::json::parse(rpc_error->body).contains("code"));
    arrived();

    // A 401 to initialize is the answer; nothing further is sent.
    auto refused = call(peer->url("http", "/mcp?initStatus=401"), "echo");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(methods(), (std::vector<std::string>{"POST"}));

    // A 404 to the tool call is returned, and the session is still ended.
    auto missing = call(peer->url("http", "/mcp?toolStatus=404"), "echo");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(methods(), (std::vector<std::string>{"POST", "POST", "POST", "DELETE"}));

    // Without a session id: no session header and no DELETE.
    auto sessionless =
        call(peer->url("http", "/mcp?session=0"), "echo", std::string(R"({"text":"hi"})"));
    ASSERT_TRUE(sessionless) << sessionless.error().display();
    EXPECT_EQ(sessionless->status, 200);
    const auto entries = arrived();
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& entry : entries)
        EXPECT_FALSE(entry["headers"].contains("mcp-session-id"));

    // The server's protocol version is used after initialize.
    ASSERT_TRUE(call(peer->url("http", "/mcp?version=2025-03-26"), "echo"));
    const auto versioned = arrived();
    ASSERT_EQ(versioned.size(), 4u);
    EXPECT_EQ(versioned[0]["headers"]["mcp-protocol-version"], "2025-06-18");
    EXPECT_EQ(versioned[2]["headers"]["mcp-protocol-version"], "2025-03-26");
    EXPECT_EQ(versioned[3]["headers"]["mcp-protocol-version"], "2025-03-26");

    // An empty 200 body to the tool call.
    const auto empty = call(peer->url("http", "/mcp?empty=1"), "echo");
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().display().ends_with(" — the response body was empty"))
        << empty.error().display();

    // The user's Accept header was replaced by the MCP one.
    ASSERT_TRUE(call(peer->url("http", "/mcp"), "headers"));
    for (const auto& entry : arrived()) {
        EXPECT_EQ(entry["headers"]["accept"], "application/json, text/event-stream");
        EXPECT_EQ(entry["headers"]["authorization"], "Bearer t");
    }
}

TEST_F(McpPeers, SdkServerInEveryMode) {
    if (!peer->ready()["ports"].contains("libraries"))
        GTEST_SKIP() << "library peers not installed";
    for (const std::string mode :
         {"json/session", "sse/session", "json/stateless", "sse/stateless"}) {
        const auto url = peer->url("libraries", "/mcp/" + mode);
        const auto sum = call(url, "add", std::string(R"({"a":40,"b":2})"));
        ASSERT_TRUE(sum) << mode << ": " << sum.error().display();
        EXPECT_EQ(sum->status, 200) << mode << ": " << sum->body;
        EXPECT_EQ(nlohmann::json::parse(sum->body)["content"][0]["text"], "42") << mode;
        const bool session = mode.ends_with("/session");
        const auto entries = arrived("libraries");
        ASSERT_EQ(entries.size(), session ? 4u : 3u) << mode;
        EXPECT_EQ(entries[2]["headers"].contains("mcp-session-id"), session) << mode;

        const auto failed = call(url, "fail");
        ASSERT_TRUE(failed) << mode;
        EXPECT_EQ(failed->status, 500) << mode;

        const auto unknown = call(url, "no-such-tool");
        ASSERT_TRUE(unknown) << mode;
        EXPECT_EQ(unknown->status, 500) << mode << ": " << unknown->body;
        arrived("libraries");
    }
}

}  // namespace
}  // namespace quorvel::engine
