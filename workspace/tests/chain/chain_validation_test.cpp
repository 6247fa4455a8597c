/*
 * Checks what validation reports for a chain and in which order, comparing mostly the displayed
 * messages. Hand-made graphs cover edge errors, unreachable nodes, request nodes that cannot run
 * in a chain, and placeholders that nothing upstream produces. A randomized test compares the
 * upstream search with a simple backward walk, and a test with very long chains guards its cost.
 * The last tests cover the placeholder scanner and the list of chain inputs.
 */
#include "quorvel/workspace/chain/chain_validation.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "chain/chain_fixtures.hpp"

namespace quorvel::workspace::chain {
namespace {

using namespace fixtures;
using schema::ChainNodeKind;

// Keeps the order of the issues, so comparing two lists also checks the order in which they were
// reported.
std::vector<std::string> displays(const std::vector<ChainIssue>& issues) {
    std::vector<std::string> out;
    for (const auto& i : issues)
        out.push_back(i.display());
    return out;
}

// Produces one variable. The value may hold placeholders itself, so a single node can both use and
// produce names.
schema::ChainNode set_node(std::string id, std::string var, std::string value = "1") {
    auto n = node(std::move(id), ChainNodeKind::set);
    n.fields.push_back({std::move(var), std::move(value)});
    return n;
}

TEST(ValidateChain, EmptyChainGivesOnlyItsWarning) {
    // Both ends of the edge are unknown, yet no edge error is expected: an empty chain ends the
    // check with its one warning.
    auto c = chain({}, {{"a", "b"}});
    const auto issues = validate_chain(Workspace{}, c, {});
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0], (ChainIssue{"chain has no nodes", std::nullopt, IssueSeverity::Warning,
                                     IssueKind::EmptyChain}));
}

TEST(ValidateChain, IssuesComeEdgesThenReachabilityThenPerNode) {
    // x→ghost edge; a↔b cycle unreachable; r is a request node with no
    // reference; n uses an unproduced name.
    auto r = node("r", ChainNodeKind::request);
    auto n = node("n", ChainNodeKind::condition);
    n.rules.push_back({"{{missing}} == 1", "yes", ""});
    // Nodes a and b only have edges from each other, so neither is an entry and nothing leads to
    // them. Node r has no incoming edge at all, which makes it an entry, so it is not reported as
    // unreachable. Edge e2 is wrong at both ends and gives two issues, source first.
    auto c = chain({node("x", ChainNodeKind::delay), node("a", ChainNodeKind::merge),
                    node("b", ChainNodeKind::merge), r, n},
                   {{"x", "ghost"}, {"nobody", "nothing"}, {"a", "b"}, {"b", "a"}, {"x", "n"}});
    const auto issues = validate_chain(Workspace{}, c, {});
    EXPECT_EQ(displays(issues),
              (std::vector<std::string>{
                  "edge 'e1' references unknown node 'ghost' as its target",
                  "edge 'e2' references unknown node 'nobody' as its source",
                  "edge 'e2' references unknown node 'nothing' as its target",
                  "node 'a': node 'a' is never reached from an entry node",
                  "node 'b': node 'b' is never reached from an entry node",
                  "node 'r': chain node 'r' is a request node with no request reference",
                  "node 'n': {{missing}} is not produced by any upstream node",
              }));
    EXPECT_EQ(issues[0].kind, IssueKind::UnknownEdgeNode);
    // Edge issues belong to no node, so their text lacks the "node '...':" prefix that the others
    // carry.
    EXPECT_FALSE(issues[0].node.has_value());
    // Positions follow the list above: 0 to 2 are edge errors, 3 and 4 unreachable nodes, 5 is
    // node r and 6 is node n.
    EXPECT_EQ(issues[3].kind, IssueKind::Unreachable);
    EXPECT_EQ(issues[3].severity, IssueSeverity::Warning);
    EXPECT_EQ(issues[5].kind, IssueKind::RequestReference);
    EXPECT_EQ(issues[5].severity, IssueSeverity::Error);
    EXPECT_EQ(issues[6].kind, IssueKind::UnproducedVariable);
}

TEST(ValidateChain, UpstreamNamesAndTheEnvironmentSatisfyPlaceholders) {
    // Uses id twice, once with spaces inside the braces. Both count as the same name, which the
    // set node upstream supplies.
    const auto fetch =
        inline_request_node("fetch", http_request("Fetch", "{{base}}/users/{{ id }}?again={{id}}"));
    const auto c = chain({set_node("s", "id"), fetch}, {{"s", "fetch"}});
    struct Case {
        std::set<std::string> env;
        std::vector<std::string> expected;
    };
    // The wording depends on the environment passed in: only when it holds at least one name does
    // the message add "or the environment". The name id is produced upstream in each row, so it is
    // not reported.
    const Case cases[] = {
        {{}, {"node 'fetch': {{base}} is not produced by any upstream node"}},
        {{"base"}, {}},
        {{"other"},
         {"node 'fetch': {{base}} is not produced by any upstream node or the environment"}},
    };
    for (const auto& c2 : cases)
        EXPECT_EQ(displays(validate_chain(Workspace{}, c, c2.env)), c2.expected);
}

// A node's texts are scanned as one text, a line feed between each two: an
// opening at the end of one text takes the name that starts the next.
TEST(ValidateChain, PlaceholdersAreFoundAcrossANodesTexts) {
    schema::Assertion expects;
    expects.expected = "{{w}}";
    auto check = node("check", ChainNodeKind::assert_);
    check.assertions.push_back(expects);
    struct Case {
        schema::ChainNode node;
        std::vector<std::string> expected;
    };
    // In the first row the joined text has "{{", a line feed and "v}}"; the line feed counts as
    // white space inside the placeholder, so v is found. In the second row the line feed falls
    // between the two braces, so they never form an opening. The last row shows that an
    // assertion's expected text is scanned too.
    const Case cases[] = {
        {node("t", ChainNodeKind::transform, {{"a", "x {{"}, {"b", "v}} y"}}),
         {"node 't': {{v}} is not produced by any upstream node"}},
        {node("t", ChainNodeKind::transform, {{"a", "x {"}, {"b", "{v}} y"}}), {}},
        {node("t", ChainNodeKind::transform, {{"a", "plain"}, {"b", "text"}}), {}},
        {check, {"node 'check': {{w}} is not produced by any upstream node"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node.id);
        EXPECT_EQ(displays(validate_chain(Workspace{}, chain({c.node}, {}), {})), c.expected);
    }
}

TEST(ValidateChain, EachNodeReportsEachNameOnceAndScriptsShadowDownstream) {
    // Uses v in both texts but is expected to warn once. The $uuid and quoted forms are not
    // variable names, so they give no warning.
    auto one =
        node("one", ChainNodeKind::transform, {{"a", "{{v}}"}, {"b", "{{v}} {{$uuid}} {{'lit'}}"}});
    auto two = node("two", ChainNodeKind::transform, {{"a", "{{v}}"}});
    auto script = node("js", ChainNodeKind::script, {{"code", "{{v}}"}});
    auto after = node("after", ChainNodeKind::transform, {{"a", "{{v}}"}});
    // Node two warns again although one has already reported v, since duplicates are dropped per
    // node and not per chain. Neither the script nor the node after it is reported: a script may
    // set names that cannot be known beforehand, so whatever follows it gets no warning.
    const auto c = chain({one, two, script, after}, {{"one", "two"}, {"js", "after"}});
    EXPECT_EQ(displays(validate_chain(Workspace{}, c, {})),
              (std::vector<std::string>{"node 'one': {{v}} is not produced by any upstream node",
                                        "node 'two': {{v}} is not produced by any upstream node"}));
}

TEST(ValidateChain, ProducedNamesFollowTheNodeKindTable) {
    auto with_outputs = node("in2", ChainNodeKind::input);
    with_outputs.ports.edit().outputs.push_back({"total", "x"});
    auto gen = node("gen", ChainNodeKind::generator);
    gen.utility = schema::UtilityNode{schema::UtilityFn::uuid, "uid", {}};
    auto req = inline_request_node("req", http_request("R", "http://127.0.0.1/"));
    req.extract.push_back({"token", schema::ExtractSource::body, "$.t"});
    struct Case {
        schema::ChainNode producer;
        std::string used;
        bool produced;
    };
    // Each row pairs a producer with one name a following node uses. Some kinds fall back to a
    // fixed name, such as value for input or items for aggregate, and a configured name replaces
    // it: an input with var set to user no longer gives value. Environment and loop nodes have no
    // such fallback. Declared output ports replace the fallback as well, so in2 gives total but
    // not value.
    const Case cases[] = {
        {node("p", ChainNodeKind::input), "value", true},
        {node("p", ChainNodeKind::input, {{"var", "user"}}), "user", true},
        {node("p", ChainNodeKind::input, {{"var", "user"}}), "value", false},
        {node("p", ChainNodeKind::environment, {{"key", "k"}}), "k", true},
        {node("p", ChainNodeKind::environment), "value", false},
        {node("p", ChainNodeKind::math), "result", true},
        {node("p", ChainNodeKind::aggregate), "items", true},
        {node("p", ChainNodeKind::aggregate, {{"intoVar", "all"}}), "all", true},
        {node("p", ChainNodeKind::loop, {{"itemVar", "it"}, {"indexVar", "i"}}), "i", true},
        {node("p", ChainNodeKind::loop), "item", false},
        {with_outputs, "total", true},
        {with_outputs, "value", false},
        {gen, "uid", true},
        {req, "token", true},
        {node("p", ChainNodeKind::script), "anything", false},
    };
    for (const auto& c : cases) {
        // Each case runs a two-node chain whose second node holds just the one placeholder under
        // test.
        auto user = node("use", ChainNodeKind::delay, {{"ms", "{{" + c.used + "}}"}});
        auto producer = c.producer;
        producer.config.erase("ms");
        const auto ch = chain({producer, user}, {{producer.id, "use"}});
        const auto issues = validate_chain(Workspace{}, ch, {});
        // A script producer shadows its successor; the case expects no warning there either.
        const bool warned = !issues.empty() && issues.back().kind == IssueKind::UnproducedVariable;
        EXPECT_EQ(warned, !c.produced && producer.type != ChainNodeKind::script)
            << c.used << " after " << producer.id;
    }
}

TEST(ValidateChain, ANodeOnACycleSeesItsOwnNames) {
    // The self edge on s puts s upstream of itself, so its own n counts as produced. Node t has no
    // such edge and must warn about m. The edges from start give both nodes an entry; without one,
    // s would only be entered from itself and would be reported as unreachable too.
    auto loop = set_node("s", "n", "{{n}}");
    auto other = set_node("t", "m", "{{m}}");
    const auto c = chain({node("start", ChainNodeKind::delay), loop, other},
                         {{"start", "s"}, {"s", "s"}, {"start", "t"}});
    EXPECT_EQ(displays(validate_chain(Workspace{}, c, {})),
              (std::vector<std::string>{"node 't': {{m}} is not produced by any upstream node"}));
}

// An edge may name an id no node has; the graph still runs through it, both
// for reaching nodes and for finding the names produced upstream.
TEST(ValidateChain, PathsRunThroughIdsNoNodeHas) {
    auto producer = set_node("p", "v");
    auto user = node("u", ChainNodeKind::transform, {{"a", "{{v}}"}});
    auto stranded = node("w", ChainNodeKind::transform, {{"a", "{{v}}"}});
    // Node u finds v by going back through ghost to p. Node w sits on a cycle with ghost2 that no
    // entry leads into and that p is not part of, so it is both unreachable and missing v.
    const auto c = chain({producer, user, stranded},
                         {{"p", "ghost"}, {"ghost", "u"}, {"ghost2", "w"}, {"w", "ghost2"}});
    EXPECT_EQ(displays(validate_chain(Workspace{}, c, {})),
              (std::vector<std::string>{
                  "edge 'e1' references unknown node 'ghost' as its target",
                  "edge 'e2' references unknown node 'ghost' as its source",
                  "edge 'e3' references unknown node 'ghost2' as its source",
                  "edge 'e4' references unknown node 'ghost2' as its target",
                  "node 'w': node 'w' is never reached from an entry node",
                  "node 'w': {{v}} is not produced by any upstream node",
              }));
}

TEST(ValidateChain, UnchainableRequestIsAnErrorAndItsTextsAreStillScanned) {
    // Expects two issues for one node: the refusal of the protocol does not stop the placeholder
    // scan, and the refusal comes first.
    auto ws_request = http_request("Socket", "ws://127.0.0.1/{{room}}");
    ws_request.protocol = schema::Protocol::websocket;
    const auto c = chain({inline_request_node("live", ws_request)});
    EXPECT_EQ(displays(validate_chain(Workspace{}, c, {})),
              (std::vector<std::string>{
                  "node 'live': chain node 'live' (Socket): a websocket request has no single "
                  "response and cannot be a chain step",
                  "node 'live': {{room}} is not produced by any upstream node"}));
}

// The scan has its own order (GraphQL before gRPC) and leaves out the texts
// only substitution reads: a multipart part's file name and an MCP tool.
TEST(ValidateChain, ARequestIsScannedInTheCheckOrderWithoutSubstitutionOnlyTexts) {
    // One request fills the body, gRPC, GraphQL and MCP parts together, each text with its own
    // placeholder, so a single run shows which texts are scanned and in what order.
    auto r = http_request("All", "{{u}}");
    r.query = {{"q", "{{q}}"}};
    r.headers = {{"H", "{{h}}"}};
    r.body = schema::Body{"text/plain", "{{b}}", {}, {}, std::string("{{f}}")};
    r.body->parts = {
        {"p", {}, std::string("{{pv}}"), std::string("{{pf}}"), {}, std::string("{{fn}}")}};
    r.grpc = schema::GrpcCall{{}, {}, {}, "S", "M", std::string("{{gm}}"), {"{{g1}}"}};
    r.graphql = schema::GraphqlCall{"{{gq}}", std::string("{{gv}}"), {}};
    r.mcp = schema::McpCall{"{{tool}}", std::string("{{args}}")};
    std::vector<std::string> expected;
    // The names fn and tool are left out because those two texts are not scanned. GraphQL comes
    // before gRPC here although the request above sets gRPC first.
    for (const char* name : {"u", "q", "h", "b", "f", "pv", "pf", "gq", "gv", "gm", "g1", "args"})
        expected.push_back(
            fmt::format("node 'all': {{{{{}}}}} is not produced by any upstream node", name));
    EXPECT_EQ(displays(validate_chain(Workspace{}, chain({inline_request_node("all", r)}), {})),
              expected);
}

TEST(ValidateChain, GrpcNodeWithoutADescriberSaysTheCheckIsNotAvailable) {
    auto call = http_request("Call", "grpc://127.0.0.1:1");
    call.protocol = schema::Protocol::grpc;
    call.grpc = schema::GrpcCall{};
    call.grpc->proto_path = "svc.proto";
    call.grpc->service = "pkg.Svc";
    call.grpc->method = "Get";
    // No describer is passed, so whether the method streams stays unknown. That gives a warning,
    // whereas a describer that finds a streaming method leads to an error of the same kind.
    const auto issues = validate_chain(Workspace{}, chain({inline_request_node("g", call)}), {});
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, IssueSeverity::Warning);
    EXPECT_EQ(issues[0].kind, IssueKind::NotChainable);
    EXPECT_EQ(issues[0].message,
              "chain node 'g' (Call): checking whether gRPC method pkg.Svc/Get streams is not "
              "available in this build");
}

// Against a plain reading of "upstream": every graph a small random one with
// cycles, self-loops, ids no node has and ids two nodes share, each node's
// warnings those of a fresh backward walk from it over the whole graph.
TEST(ValidateChain, UpstreamNamesMatchAFullBackwardWalkOnRandomGraphs) {
    const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
    // Six ids for the nodes and two, g0 and g1, that no node takes. Edges draw from all eight, so
    // some of them run through missing ids.
    const std::vector<std::string> ids = {"n0", "n1", "n2", "n3", "n4", "n5", "g0", "g1"};
    // The seed is fixed, so each run builds the same 400 graphs and a failing round can be
    // repeated.
    std::mt19937 random(7);
    const auto pick = [&](std::size_t count) { return random() % count; };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::vector<schema::ChainNode> nodes;
        for (std::size_t i = 0; i < 6; ++i) {
            // Now and then a node takes an earlier node's id.
            const auto id = pick(5) == 0 && i > 0 ? ids[pick(i)] : ids[i];
            const auto uses =
                "{{" + names[pick(names.size())] + "}} {{" + names[pick(names.size())] + "}}";
            // About a third of the nodes only use names; the rest also produce one. Producers draw
            // from the first four names, so e is never produced and any reachable use of it must
            // warn.
            nodes.push_back(pick(3) == 0 ? node(id, ChainNodeKind::transform, {{"a", uses}})
                                         : set_node(id, names[pick(4)], uses));
        }
        schema::Chain c;
        c.name = "c";
        c.nodes = nodes;
        // Gives 0 to 13 edges, from graphs with no edges at all to ones dense enough for cycles.
        const auto edge_count = pick(14);
        for (std::size_t e = 0; e < edge_count; ++e)
            c.edges.push_back({"e" + std::to_string(e), ids[pick(ids.size())],
                               ids[pick(ids.size())], std::nullopt});

        std::vector<std::string> expected;
        for (const auto& at : c.nodes) {
            // The node's own id is not put in at the start. It gets in only when some edge path
            // leads back to the node, which is what makes a node on a cycle see its own name.
            std::set<std::string> seen;
            std::vector<std::string> queue;
            const auto push_predecessors = [&](std::string of) {
                for (const auto& e : c.edges) {
                    // An id is queued only the first time it is seen, so the walk ends even on
                    // cycles.
                    if (e.target == of && seen.insert(e.source).second) queue.push_back(e.source);
                }
            };
            push_predecessors(at.id);
            // The queue grows while it is read, so the bound must be checked by index on each
            // step; an iterator could be invalidated when the vector grows.
            for (std::size_t head = 0; head < queue.size(); ++head)
                push_predecessors(queue[head]);
            std::set<std::string> produced;
            for (const auto& id : seen) {
                // When two nodes share an id, only the first one counts as its producer. An id
                // that no node has is passed over here but was still walked through above.
                const auto first = std::ranges::find(c.nodes, id, &schema::ChainNode::id);
                if (first != c.nodes.end() && !first->fields.empty())
                    produced.insert(first->fields[0].var);
            }
            // Nodes without fields are the transform ones, which keep their text under "a"; set
            // nodes keep it in the value of their only field.
            const auto& text = at.fields.empty() ? at.config.at("a") : at.fields[0].value;
            // The scanner gives each name once in order of first use, so a node that uses one name
            // twice adds one expected message.
            for (const auto& name : placeholder_names(text)) {
                if (!produced.contains(name))
                    expected.push_back(fmt::format(
                        "node '{}': {{{{{}}}}} is not produced by any upstream node", at.id, name));
            }
        }
        std::vector<std::string> got;
        for (const auto& issue : validate_chain(Workspace{}, c, {})) {
            // Random graphs also give edge errors and unreachable warnings, which this comparison
            // leaves out.
            if (issue.kind == IssueKind::UnproducedVariable) got.push_back(issue.display());
        }
        EXPECT_EQ(got, expected);
    }
}

// Long chains whose nodes warn, each shape once with 100,000 nodes: the
// upstream check must not walk the whole chain above every node. Each node
// warns for what it uses, and only for that.
TEST(ValidateChain, LongChainsOfWarningNodesAreCheckedInOnePass) {
    // Walking back over the whole chain from each node would take about n * (n - 1) / 2 steps,
    // here roughly five billion, so such a search would show up as a test that hardly finishes.
    constexpr std::size_t count = 100'000;
    struct Shape {
        const char* what;
        // What node i produces (empty: nothing) and the name it uses.
        std::string (*produces)(std::size_t);
        std::string (*uses)(std::size_t);
        bool warns;
    };
    // In the second shape node 0 uses v1, which only node 1 sets, and so on down the line; the
    // name is always one step too late and each node warns. In the third, node 0 sets first and
    // also reads it. It is not on a cycle, so it warns, while the other 99,999 nodes find the name
    // upstream.
    const Shape shapes[] = {
        {"names no node produces", [](std::size_t) { return std::string(); },
         [](std::size_t i) { return "v" + std::to_string(i); }, true},
        {"names only the next node produces", [](std::size_t i) { return "v" + std::to_string(i); },
         [](std::size_t i) { return "v" + std::to_string(i + 1); }, true},
        {"the name the first node produces",
         [](std::size_t i) { return i == 0 ? std::string("first") : std::string(); },
         [](std::size_t) { return std::string("first"); }, false},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        schema::Chain c;
        c.name = "long";
        c.nodes.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto id = "n" + std::to_string(i);
            const auto uses = "{{" + shape.uses(i) + "}}";
            const auto produced = shape.produces(i);
            // An empty produced name means a transform node, which uses a name without setting
            // one.
            c.nodes.push_back(produced.empty() ? node(id, ChainNodeKind::transform, {{"a", uses}})
                                               : set_node(id, produced, uses));
            if (i > 0)
                c.edges.push_back(
                    {"e" + std::to_string(i), "n" + std::to_string(i - 1), id, std::nullopt});
        }
        const auto issues = validate_chain(Workspace{}, c, {});
        // Builds the message expected for node i. In the format text doubled braces stand for
        // single ones, so the result shows the name between two braces on each side.
        const auto warning = [&](std::size_t i) {
            return fmt::format("node 'n{}': {{{{{}}}}} is not produced by any upstream node", i,
                               shape.uses(i));
        };
        // The first node has no upstream at all: it warns in every shape.
        ASSERT_EQ(issues.size(), shape.warns ? count : 1u);
        EXPECT_EQ(issues.front().display(), warning(0));
        // Nodes are reported in chain order, so the last issue belongs to the last node, or to
        // node 0 when that is the only one that warns.
        EXPECT_EQ(issues.back().display(), warning(shape.warns ? count - 1 : 0));
    }
}

TEST(PlaceholderNames, ScannerRules) {
    struct Case {
        std::string text;
        std::vector<std::string> names;
    };
    // White space around a name is dropped and a missing closing pair does not matter, so
    // "{{user.id" still gives user.id. Names may hold letters, digits, dots, dashes and
    // underscores but cannot start with a digit, which rules out 1a. A repeated name is listed
    // once.
    const Case cases[] = {
        {"{{ user.id }}", {"user.id"}},
        {"{{user.id", {"user.id"}},
        {"{{\xE2\x80\x83"
         "name}}",
         {"name"}},  // an em space counts as white space
        {"{{$uuid}} {{'x'}} {{1a}}", {}},
        {"{{a-b_c.d9}}{{a-b_c.d9}}{{_z}}", {"a-b_c.d9", "_z"}},
        {"{{{inner}}}", {}},  // scanning resumes after the first "{{", past the second
        {"{{", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeholder_names(c.text), c.names) << c.text;
}

TEST(ChainInputs, ComeFromInputNodesInOrder) {
    // The set node between the inputs must be skipped. Only the exact text "true" makes an input
    // required, so "True" and "yes" both leave it optional.
    const auto c = chain(
        {node("a", ChainNodeKind::input,
              {{"var", "user"}, {"value", "bob"}, {"description", "who"}, {"required", "true"}}),
         node("skip", ChainNodeKind::set), node("b", ChainNodeKind::input, {{"required", "True"}}),
         node("c", ChainNodeKind::input, {{"required", "yes"}})});
    const auto inputs = chain_inputs(c);
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0], (ChainInput{"user", "a", "bob", "who", true}));
    // Without var the input is called value, and the missing value and description stay unset
    // instead of turning into empty strings.
    EXPECT_EQ(inputs[1], (ChainInput{"value", "b", std::nullopt, std::nullopt, false}));
    EXPECT_FALSE(inputs[2].required);
}

}  // namespace
}  // namespace quorvel::workspace::chain
