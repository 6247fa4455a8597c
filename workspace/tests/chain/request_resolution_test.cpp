/*
 * Checks the way from a request node to a planned request: looking up the saved or inline request,
 * refusing those that cannot be a chain step, and merging the defaults of its collection into a
 * plan. A workspace of two collections built in memory serves all tests. A describer with a fixed
 * answer table replaces the proto compiler, so streaming checks need no proto files. Failures are
 * compared by their full display text, since that is what the user reads.
 */
#include "quorvel/workspace/chain/request_resolution.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "chain/chain_fixtures.hpp"
#include "quorvel/workspace/chain/chain_validation.hpp"

namespace quorvel::workspace::chain {
namespace {

using namespace fixtures;

// The key is the file name by which nodes refer to the collection; the path is that key below the
// /ws root.
LoadedCollection loaded(std::string name, std::string key, std::vector<schema::Request> requests,
                        std::optional<schema::RequestDefaults> defaults = std::nullopt) {
    schema::Collection c;
    c.name = std::move(name);
    c.requests = std::move(requests);
    c.defaults = std::move(defaults);
    return {std::move(c), "/ws/" + key, key};
}

Workspace two_collections() {
    Workspace ws;
    ws.root = "/ws";
    schema::RequestDefaults defaults;
    // Serves as a marker: a planned request that carries this header was merged with the defaults
    // of the Auth collection.
    defaults.headers["X-Team"] = "auth";
    ws.collections.push_back(
        loaded("Auth", "a.yaml", {http_request("Get token", "http://127.0.0.1/t")}, defaults));
    ws.collections.push_back(loaded("Billing", "b.yaml", {}));
    return ws;
}

// Answers from a table of services, and records which paths it was asked about.
class TableDescriber : public ProtoDescriber {
  public:
    std::optional<std::vector<ProtoService>> describe(
        const std::filesystem::path& p) const override {
        // Recorded before the check below, so a file that cannot be described also counts as asked
        // about.
        asked.push_back(p);
        if (p.filename() == "broken.proto") return std::nullopt;
        // The two flags are client streaming and then server streaming, so Server has only the
        // second one set. The answer is the same for any path except broken.proto.
        return std::vector<ProtoService>{{"pkg.Svc",
                                          {{"Unary", false, false},
                                           {"Server", false, true},
                                           {"Client", true, false},
                                           {"Both", true, true}}}};
    }
    // Mutable because describe is const but still has to record its calls.
    mutable std::vector<std::filesystem::path> asked;
};

schema::Request grpc_request(std::string method, std::optional<std::string> proto) {
    auto r = http_request("Call " + method, "grpc://127.0.0.1:1");
    r.protocol = schema::Protocol::grpc;
    r.grpc = schema::GrpcCall{};
    r.grpc->proto_path = std::move(proto);
    r.grpc->service = "pkg.Svc";
    r.grpc->method = std::move(method);
    return r;
}

TEST(NodeRequest, ReferenceFailuresReadAsTheUserSeesThem) {
    const auto ws = two_collections();
    struct Case {
        schema::ChainNode node;
        std::string error;
    };
    // A reference needs both a collection and a request name; either one alone gives the same
    // message. An unknown collection lists the known ones by their keys, not by their display
    // names, and both lookup failures end with the node that made the reference.
    const Case cases[] = {
        {node("n", schema::ChainNodeKind::request),
         "chain node 'n' is a request node with no request reference"},
        {named_request_node("n", std::nullopt, "Get token"),
         "chain node 'n' must reference a collection + request name (or be inline)"},
        {named_request_node("n", "a.yaml", std::nullopt),
         "chain node 'n' must reference a collection + request name (or be inline)"},
        {named_request_node("login", "a.yaml", "Nope"),
         "request 'Nope' not found \u2014 in a.yaml, referenced by chain node 'login'"},
        {named_request_node("n", "x", "Get token"),
         "collection 'x' not found \u2014 known: a.yaml, b.yaml, referenced by chain node 'n'"},
    };
    for (const auto& c : cases) {
        auto r = node_request(ws, c.node);
        ASSERT_FALSE(r.has_value()) << c.error;
        EXPECT_EQ(r.error().display(), c.error);
    }
    auto found = node_request(ws, named_request_node("n", "a.yaml", "Get token"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->url, "http://127.0.0.1/t");
}

TEST(CheckChainable, RefusesStreamsAndDescribesProtoFilesFromTheRoot) {
    const auto ws = two_collections();
    TableDescriber describer;
    auto langgraph = http_request("Graph", "http://127.0.0.1/");
    langgraph.protocol = schema::Protocol::langgraph;
    struct Case {
        schema::Request request;
        std::optional<std::string> refusal;
    };
    // Only a method known to stream is refused, whether the client, the server or both sides
    // stream. If the file cannot be described, the method is not in the table or no proto path is
    // given, the request is accepted.
    const Case cases[] = {
        {langgraph,
         "chain node 'n' (Graph): a LangGraph (streaming) request has no single response and "
         "cannot be a chain step"},
        {grpc_request("Unary", "protos/svc.proto"), std::nullopt},
        {grpc_request("Server", "protos/svc.proto"),
         "chain node 'n' (Call Server): streaming gRPC method pkg.Svc/Server cannot be a chain "
         "step"},
        {grpc_request("Client", "/abs/svc.proto"),
         "chain node 'n' (Call Client): streaming gRPC method pkg.Svc/Client cannot be a chain "
         "step"},
        {grpc_request("Both", "svc.proto"),
         "chain node 'n' (Call Both): streaming gRPC method pkg.Svc/Both cannot be a chain step"},
        {grpc_request("Both", "broken.proto"), std::nullopt},  // shows when sent
        {grpc_request("Missing", "svc.proto"), std::nullopt},
        {grpc_request("Both", std::nullopt), std::nullopt},  // descriptor set or reflection
    };
    const auto n = node("n", schema::ChainNodeKind::request);
    for (const auto& c : cases) {
        auto ok = check_chainable(ws, n, c.request, &describer);
        if (c.refusal) {
            ASSERT_FALSE(ok.has_value()) << *c.refusal;
            EXPECT_EQ(ok.error().display(), *c.refusal);
        } else {
            // The error text is read only when the expectation fails, since the streamed part of
            // the macro runs only then.
            EXPECT_TRUE(ok.has_value()) << c.request.name << ": " << ok.error().display();
        }
    }
    ASSERT_GE(describer.asked.size(), 2u);
    // The LangGraph row is refused by its protocol without asking the describer, so the first path
    // comes from the Unary row and the third from the Client row. A relative path is taken from
    // the workspace root, and an absolute one stays as it is.
    EXPECT_EQ(describer.asked[0], std::filesystem::path("/ws/protos/svc.proto"));
    EXPECT_EQ(describer.asked[2], std::filesystem::path("/abs/svc.proto"));
    // With a describer the streaming method is a kind-4 error in validation.
    const auto issues = validate_chain(
        ws, chain({inline_request_node("g", grpc_request("Both", "svc.proto"))}), {}, &describer);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].kind, IssueKind::NotChainable);
    EXPECT_EQ(issues[0].severity, IssueSeverity::Error);
}

TEST(ResolveChainRequests, PlansEveryRequestNodeWithItsCollectionsDefaults) {
    const auto ws = two_collections();
    // Names a request that a.yaml does not have. The plan still succeeds, which shows that the
    // name is not looked up once an inline request is there.
    auto both = named_request_node("both", "a.yaml", "ignored");
    both.request->inline_ = http_request("Inline", "http://127.0.0.1/inline");
    const auto c =
        chain({named_request_node("login", "a.yaml", "Get token"),
               node("wait", schema::ChainNodeKind::delay), both,
               inline_request_node("loose", http_request("Loose", "http://127.0.0.1/"))});
    // This name is expected as the label only for the loose node, which names no collection; login
    // is labelled Auth from its own collection.
    plan::PlanContext context;
    context.collection_name = "from context";
    auto planned = resolve_chain_requests_with(ws, c, context);
    ASSERT_TRUE(planned.has_value()) << planned.error().display();
    // Four nodes but three plans, because the delay node has no request to plan.
    ASSERT_EQ(planned->size(), 3u);
    EXPECT_EQ(planned->at("login")->request.headers.at("X-Team"), "auth");
    EXPECT_EQ(planned->at("login")->layers.collection_label, "Auth");
    // The inline request wins over the name, yet the named collection's defaults apply.
    EXPECT_EQ(planned->at("both")->request.name, "Inline");
    EXPECT_EQ(planned->at("both")->request.headers.at("X-Team"), "auth");
    EXPECT_EQ(planned->at("loose")->layers.collection_label, "from context");
    EXPECT_TRUE(planned->at("loose")->request.headers.empty());

    // A chain without request nodes is a success with an empty map, not an error.
    auto empty = resolve_chain_requests(ws, chain({node("x", schema::ChainNodeKind::delay)}));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(ResolveChainRequests, NodesNamingOneSavedRequestShareOnePlan) {
    const auto ws = two_collections();
    auto inline_too = named_request_node("inline", "a.yaml", "Get token");
    inline_too.request->inline_ = http_request("Inline", "http://127.0.0.1/inline");
    const auto c = chain({named_request_node("first", "a.yaml", "Get token"),
                          named_request_node("second", "a.yaml", "Get token"), inline_too});
    auto planned = resolve_chain_requests(ws, c);
    ASSERT_TRUE(planned.has_value()) << planned.error().display();
    ASSERT_EQ(planned->size(), 3u);
    // Compares the pointers, not the contents: both nodes must hold the very same plan object.
    // Code that changed the plan through one node would therefore change it for the other as well.
    EXPECT_EQ(planned->at("first").get(), planned->at("second").get());
    EXPECT_EQ(planned->at("second")->request.headers.at("X-Team"), "auth");
    // An inline request is its node's own, whatever name it also gives.
    EXPECT_NE(planned->at("inline").get(), planned->at("first").get());
    EXPECT_EQ(planned->at("inline")->request.name, "Inline");
}

TEST(ResolveChainRequests, TheFirstFailingNodeDecides) {
    const auto ws = two_collections();
    auto socket = http_request("Socket", "ws://127.0.0.1/");
    socket.protocol = schema::Protocol::websocket;
    auto socket2 = socket;
    socket2.name = "Socket 2";
    // Three of the four nodes would fail, each with a different message. The error must be that of
    // the first one in chain order, and the valid node before it yields no partial result.
    auto result = resolve_chain_requests(
        ws, chain({inline_request_node("ok", http_request("Ok", "http://127.0.0.1/")),
                   inline_request_node("first", socket), inline_request_node("second", socket2),
                   node("nothing", schema::ChainNodeKind::request)}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(),
              "chain node 'first' (Socket): a websocket request has no single response and cannot "
              "be a chain step");
}

}  // namespace
}  // namespace quorvel::workspace::chain
