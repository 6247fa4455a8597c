// Chains against the local peers, sent through libcurl.

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "chain/chain_fixture.hpp"
#include "chain/curl_peer_host.hpp"
#include "chain/real_http_handler.hpp"
#include "quorvel/engine/chain/chain_run.hpp"
#include "quorvel/engine/chain/engine_chain_host.hpp"
#include "quorvel/testing/peer_test.hpp"

namespace quorvel::engine::chain {
namespace {

using namespace testing;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using K = schema::ChainNodeKind;

// A loopback port that refuses connections: bound, never listened on.
class RefusingPort {
  public:
    // The address starts zeroed, so the port is 0 and the system picks a free one, which
    // getsockname then reads back. Keeping the socket open holds the port, so no other listener
    // can take it and answer in the middle of a test.
    RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        // The address stores the port in network byte order.
        port_ = ntohs(addr.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

  private:
    int fd_;
    std::uint16_t port_ = 0;
};

class ChainPeerTest : public quorvel::testing::PeerTest {
  protected:
    // Tests below compare the number of logged requests exactly, so earlier tests must leave no
    // entries in the peer's log.
    ChainPeerTest() : PeerTest(quorvel::testing::PeerLog::emptied) {}

    schema::Request get(std::string path) const {
        schema::Request request;
        request.name = path;
        request.url = peer->url("http", path);
        return request;
    }

    CurlPeerHost host;
    EventLog events;
};

TEST_F(ChainPeerTest, RequestsExtractAssertAndShareOneConnection) {
    auto create = node("create", K::request);
    // The echo endpoint answers with a JSON description of the request it got, so these extracts
    // show what really went over the wire, including which connection carried it.
    create.extract = {{"method", schema::ExtractSource::body, "$.method"},
                      {"sent", schema::ExtractSource::body, "$.body"},
                      {"connection", schema::ExtractSource::body, "$.connection"}};
    auto check = node("check", K::assert_);
    // One assertion for each of four sources: the status needs no target, the body takes a JSON
    // path, the header a name, and var reads "sent", extracted by the node before. The expected
    // "{{user}}" is itself resolved, to "ann".
    check.assertions = {
        {schema::AssertSource::status, std::nullopt, schema::AssertOp::eq, "200"},
        {schema::AssertSource::body, "$.headers.x-user", schema::AssertOp::eq, "{{user}}"},
        {schema::AssertSource::header, "Content-Type", schema::AssertOp::contains, "json"},
        {schema::AssertSource::var, "sent", schema::AssertOp::eq, R"({"user":"ann"})"}};
    auto cookie_check = node("cookie_check", K::assert_);
    // The cookie is checked from both ends: that it was stored after login, and that whoami sent
    // it back, as the peer's answer shows.
    cookie_check.assertions = {
        {schema::AssertSource::cookie, "sid", schema::AssertOp::eq, "s-1"},
        {schema::AssertSource::body, "$.cookies.sid", schema::AssertOp::eq, "s-1"}};
    auto again = node("again", K::request);
    again.extract = {{"connection2", schema::ExtractSource::body, "$.connection"}};
    // An assert node is left through its "pass" handle, so login and again run only if the checks
    // before them hold.
    const auto chain = chain_of(
        {create, check, node("login", K::request), node("whoami", K::request), cookie_check, again},
        {edge("create", "check"), edge("check", "login", "pass"), edge("login", "whoami"),
         edge("whoami", "cookie_check"), edge("cookie_check", "again", "pass")});

    RequestMap requests;
    auto post = get("/echo/users");
    post.method = schema::HttpMethod::POST;
    post.headers = {{"X-User", "{{user}}"}, {"Content-Type", "application/json"}};
    post.body = schema::Body{"application/json", R"({"user":"{{user}}"})", std::nullopt, {}, {}};
    requests["create"] = post;
    requests["login"] = get("/cookies/set?sid=s-1");
    requests["whoami"] = get("/cookies");
    requests["again"] = get("/echo");

    const auto result =
        run_chain(host, chain, requests, schema::Environment{"dev", {{"user", "ann"}}},
                  ChainRunOptions{std::nullopt, events.observer(), 0});
    ASSERT_TRUE(result) << result.error().display();
    const auto& run = *result;
    // Failed assertions are reported one by one before the outcome is compared. The message is
    // read only when an assertion has failed.
    for (const auto& record : run.records) {
        for (const auto& a : record.assertions)
            EXPECT_TRUE(a.passed) << *a.message;
    }
    EXPECT_EQ(run.outcome, ChainOutcome::passed);
    EXPECT_THAT(ran(run),
                ElementsAre("create", "check", "login", "whoami", "cookie_check", "again"));
    EXPECT_EQ(run.variables.at("method"), "POST");
    // Records follow the order of execution, so index 1 is "check".
    EXPECT_EQ(run.records[1].assertions.size(), 4u);
    // Sequential requests to one host keep one connection.
    EXPECT_EQ(run.variables.at("connection"), run.variables.at("connection2"));
    const auto log = peer->log("http");
    ASSERT_TRUE(log.has_value());
    // Six nodes ran, but the two assert nodes send nothing, which leaves create, login, whoami and
    // again.
    EXPECT_EQ(log->size(), 4u);
}

TEST_F(ChainPeerTest, TimeBudgetAbandonsTheInFlightRequest) {
    // The error edge and the continue policy would let the chain go on after an ordinary node
    // failure. Running out of the chain's own budget must still end the run, so neither may absorb
    // it.
    auto chain = chain_of({node("slow", K::request), node("after", K::merge)},
                          {edge("slow", "after", "error")});
    chain.settings = schema::ChainSettings{150, schema::NodeErrorPolicy::continue_, std::nullopt};
    RequestMap requests{{"slow", get("/delay/3000")}};
    const auto start = Clock::now();
    const auto result = run_chain(host, chain, requests, schema::Environment{"dev", {}});
    const auto took = ms_between(start, Clock::now());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "timed out: the chain's time budget ran out while node 'slow' was running; the "
              "in-flight request was cancelled");
    EXPECT_EQ(result.error().run.outcome, ChainOutcome::timed_out);
    // The lower bound leaves 10 ms of slack under the 150 ms budget. The upper one is half the
    // peer's 3000 ms delay, so waiting for the reply would fail the test.
    EXPECT_GE(took, 140);
    EXPECT_LT(took, 1500);
    const auto log = peer->log("http");
    ASSERT_TRUE(log.has_value());
    // The request did reach the peer, and it was not sent again after the cut.
    ASSERT_EQ(log->size(), 1u);
    EXPECT_EQ((*log)[0]["path"], "/delay/3000");
}

TEST_F(ChainPeerTest, RefusedConnectionsAreRetriedThenReported) {
    RefusingPort refusing;
    auto r = node("r", K::request);
    // Retries come on top of the first attempt, so 2 means three attempts with two waits between
    // them. At 30 ms each that is the 60 ms lower bound checked below.
    r.ports.edit().retry = 2;
    r.ports.edit().retry_delay_ms = 30;
    schema::Request request;
    request.url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
    const auto start = Clock::now();
    const auto result =
        run_chain(host, chain_of({r}), RequestMap{{"r", request}}, schema::Environment{"dev", {}});
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().display().starts_with("HTTP request failed: "))
        << result.error().display();
    EXPECT_GE(ms_between(start, Clock::now()), 60);

    // A 500 is an answer: one attempt, and the node succeeds.
    auto failing_server = node("r", K::request);
    failing_server.ports.edit().retry = 2;
    // Only a failure to get an answer is retried. The node still allows two retries, yet the peer
    // logs a single request.
    const auto answered =
        run_chain(host, chain_of({failing_server}), RequestMap{{"r", get("/status/500")}},
                  schema::Environment{"dev", {}});
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->records[0].response->status, 500);
    EXPECT_EQ(peer->log("http")->size(), 1u);
}

TEST_F(ChainPeerTest, LoopOverAListSendsOneRequestPerItem) {
    // The list arrives as the text "a, b, c" in the variable ids. It is split at the commas and
    // the spaces are dropped, since the paths collected below hold none.
    auto loop = node("each", K::loop, {{"mode", "list"}, {"listVar", "ids"}, {"itemVar", "id"}});
    auto fetch = node("fetch", K::request);
    fetch.extract = {{"path", schema::ExtractSource::body, "$.path"}};
    // This node sits inside the loop body, so it runs once per round and adds that round's path to
    // the same array.
    auto collect = node("collect", K::aggregate, {{"fromVar", "path"}, {"intoVar", "paths"}});
    const auto chain =
        chain_of({loop, fetch, collect}, {edge("each", "fetch", "body"), edge("fetch", "collect")});
    auto request = get("/echo/");
    // Replaces the plain address with a template. It is resolved anew in each round, when the loop
    // has set id to the current item.
    request.url = peer->url("http", "/echo/{{id}}");
    const auto result = run_chain(host, chain, RequestMap{{"fetch", request}},
                                  schema::Environment{"dev", {{"ids", "a, b, c"}}});
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->variables.at("paths"), R"(["/echo/a","/echo/b","/echo/c"])");
    EXPECT_THAT(ran(*result), ElementsAre("fetch#0", "collect#0", "fetch#1", "collect#1", "fetch#2",
                                          "collect#2"));
}

// The same road the runner takes: the Engine over the real HTTP handler.
class EngineChainPeerTest : public ChainPeerTest {
  protected:
    // The order of these three members matters: the engine is built from the handler and the host
    // from the engine, and destruction runs the other way round, so each is gone before what it
    // depends on.
    std::shared_ptr<RealHttpHandler> http = std::make_shared<RealHttpHandler>();
    Engine engine{{.handlers = protocol::make_handlers({.http = http}),
                   .send_options = send_options_from_command_line(std::nullopt, false, false)}};
    // No node needs anything special for its send, so each gets an empty context.
    EngineChainHost engine_host{engine, [](std::string_view) { return NodeSendContext{}; }};
};

// Repeats the extract, assert and cookie steps of the direct libcurl test, so a failure here alone
// points to the engine or its host and not to the chain logic.
TEST_F(EngineChainPeerTest, ExtractsAssertsAndKeepsCookiesThroughTheEngine) {
    auto create = node("create", K::request);
    create.extract = {{"method", schema::ExtractSource::body, "$.method"}};
    auto check = node("check", K::assert_);
    check.assertions = {
        {schema::AssertSource::status, std::nullopt, schema::AssertOp::eq, "200"},
        {schema::AssertSource::body, "$.headers.x-user", schema::AssertOp::eq, "{{user}}"},
        {schema::AssertSource::body, "$.body", schema::AssertOp::eq, R"({"user":"ann"})"}};
    auto cookie_check = node("cookie_check", K::assert_);
    cookie_check.assertions = {
        {schema::AssertSource::cookie, "sid", schema::AssertOp::eq, "s-1"},
        {schema::AssertSource::body, "$.cookies.sid", schema::AssertOp::eq, "s-1"}};
    const auto chain = chain_of(
        {create, check, node("login", K::request), node("whoami", K::request), cookie_check},
        {edge("create", "check"), edge("check", "login", "pass"), edge("login", "whoami"),
         edge("whoami", "cookie_check")});
    RequestMap requests;
    auto post = get("/echo/users");
    post.method = schema::HttpMethod::POST;
    // No Content-Type header is set here, unlike in the direct test; the type is given only with
    // the body.
    post.headers = {{"X-User", "{{user}}"}};
    post.body = schema::Body{"application/json", R"({"user":"{{user}}"})", std::nullopt, {}, {}};
    requests["create"] = post;
    requests["login"] = get("/cookies/set?sid=s-1");
    requests["whoami"] = get("/cookies");
    const auto result =
        run_chain(engine_host, chain, requests, schema::Environment{"dev", {{"user", "ann"}}});
    ASSERT_TRUE(result) << result.error().display();
    for (const auto& record : result->records) {
        for (const auto& a : record.assertions)
            EXPECT_TRUE(a.passed) << *a.message;
    }
    EXPECT_EQ(result->outcome, ChainOutcome::passed);
    EXPECT_EQ(result->variables.at("method"), "POST");
}

TEST_F(EngineChainPeerTest, TimeBudgetAbandonsTheEnginesInFlightRequest) {
    auto chain = chain_of({node("slow", K::request)});
    // Only the budget is set; the other settings stay empty, so the time-out must end the run
    // under the default error policy as well.
    chain.settings = schema::ChainSettings{150, std::nullopt, std::nullopt};
    const auto start = Clock::now();
    const auto result = run_chain(engine_host, chain, RequestMap{{"slow", get("/delay/3000")}},
                                  schema::Environment{"dev", {}});
    const auto took = ms_between(start, Clock::now());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "timed out: the chain's time budget ran out while node 'slow' was running; the "
              "in-flight request was cancelled");
    // Well under the 3000 ms delay, so the engine has to give up the transfer itself and not
    // merely report the time-out once the reply is in.
    EXPECT_LT(took, 1500);
    const auto log = peer->log("http");
    ASSERT_TRUE(log.has_value());
    ASSERT_EQ(log->size(), 1u);
    EXPECT_EQ((*log)[0]["path"], "/delay/3000");
}

// Transfers a deadline cuts while the reply still trickles in: a gRPC reply
// promised at 3 MiB and an HTTP body, each sent a byte every 100 ms.
class CutTransfersTest : public EngineChainPeerTest {
  protected:
    schema::Request dripping_grpc() const {
        schema::Request r;
        r.name = "drip";
        r.protocol = schema::Protocol::grpc;
        r.url = fmt::format("grpc://127.0.0.1:{}", peer->port("grpc"));
        // Asks the peer to send its reply a byte at a time, so a deadline falls after the reply
        // has begun.
        r.headers = {{"x-peer-fault", "drip"}};
        schema::GrpcCall grpc;
        grpc.descriptor_source = schema::GrpcDescriptorSource::descriptorSet;
        // The service description is loaded from the peer's own file, so the call does not depend
        // on asking the server for it.
        grpc.descriptor_set_path = peer->protoset_file();
        grpc.service = "quorvel.peer.v1.Echo";
        grpc.method = "Say";
        r.grpc = std::move(grpc);
        return r;
    }
    // 3145728 bytes at one per 100 ms would take more than three days, so the deadline is sure to
    // come first.
    schema::Request dripping_http() const { return get("/bytes/3145728?chunk=1&interval=100"); }

    // Runs a one-node chain that many times; what each run ended with.
    std::vector<std::string> outcomes(const schema::Request& request,
                                      std::optional<std::uint64_t> budget_ms, int runs) {
        // The chain is built once and reused, while each run starts from a fresh environment.
        auto chain = chain_of({node("slow", K::request)});
        if (budget_ms)
            chain.settings = schema::ChainSettings{*budget_ms, std::nullopt, std::nullopt};
        std::vector<std::string> seen;
        // Where the cut falls relative to an arriving byte changes from run to run, so a single
        // pass would prove little.
        for (int i = 0; i < runs; ++i) {
            const auto result = run_chain(engine_host, chain, RequestMap{{"slow", request}},
                                          schema::Environment{"dev", {}});
            // Each way to end gets its own kind of text. A partial reply taken for a success would
            // appear as a status and body, and so could not be mistaken for the expected time-out.
            if (!result) {
                seen.push_back(result.error().display());
            } else if (const auto& response = result->records.at(0).response) {
                seen.push_back(fmt::format("{} {}", response->status, response->body));
            } else {
                seen.push_back("no response");
            }
        }
        return seen;
    }
};

TEST_F(CutTransfersTest, TheBudgetCuttingAReplyAlwaysEndsTheRunWithItsTimeOut) {
    const std::string budget =
        "timed out: the chain's time budget ran out while node 'slow' was running; the "
        "in-flight request was cancelled";
    // Both protocols must give the same text, because the message comes from the chain's budget
    // and not from the transport that was cut.
    for (const auto& [label, request] :
         {std::pair("grpc", dripping_grpc()), std::pair("http", dripping_http())}) {
        SCOPED_TRACE(label);
        const auto start = Clock::now();
        // Twenty runs of 40 ms need at least 800 ms. The limit of 5000 ms below leaves about 250
        // ms for each, so a cut that waits for more of the reply would be noticed.
        EXPECT_THAT(outcomes(request, 40, 20), Each(budget));
        EXPECT_LT(ms_between(start, Clock::now()), 5000);
        // The request's own time-out, longer than the budget, changes nothing.
        auto own = request;
        // With 2000 ms against a budget of 40 ms, the budget still ends first and has to be the
        // one reported.
        own.settings = schema::SendSettings{.timeout_ms = 2000};
        EXPECT_THAT(outcomes(own, 40, 5), Each(budget));
    }
}

TEST_F(CutTransfersTest, TheRequestsOwnTimeOutCuttingAReplyAlwaysGivesThatTimeOut) {
    // A cut gRPC call is the channel's own status, never a reply read so far.
    auto grpc = dripping_grpc();
    // The roles are now reversed: the request gives up after 40 ms, and the chain has either no
    // budget or one of 2000 ms that is nowhere near used up.
    grpc.settings = schema::SendSettings{.timeout_ms = 40};
    // For gRPC the time-out counts as an answer: the run succeeds and the response has status 500
    // with the gRPC code and message as its JSON body. That is why this text starts with a status
    // and not with an error prefix.
    const std::string cancelled =
        "500 {\n  \"code\": \"Cancelled\",\n  \"message\": \"Timeout expired\"\n}";
    EXPECT_THAT(outcomes(grpc, std::nullopt, 20), Each(cancelled));
    EXPECT_THAT(outcomes(grpc, 2000, 5), Each(cancelled));

    // A cut HTTP exchange fails as HTTP, whatever the body received so far.
    auto plain = dripping_http();
    plain.settings = schema::SendSettings{.timeout_ms = 40};
    // HTTP has no status to give when the exchange is cut, so the node fails instead. Only the
    // start of the text is compared, because libcurl goes on with the elapsed time and the bytes
    // received, which differ between runs.
    EXPECT_THAT(outcomes(plain, std::nullopt, 20),
                Each(StartsWith("HTTP request failed: Operation timed out after ")));
}

}  // namespace
}  // namespace quorvel::engine::chain
