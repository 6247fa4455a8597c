// The node kinds one at a time through exec_node, and the request node's
// retries, re-authentication and extractions inside a run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "chain/chain_fixture.hpp"
#include "chain/node_executor.hpp"

namespace quorvel::engine::chain {
namespace {

using namespace testing;
using ::testing::ElementsAre;
using K = schema::ChainNodeKind;

// Stands in for a run of the whole chain: it holds everything a NodeCall refers to, so a test sets
// members and then runs one node. State stays between runs, as only `places` is cleared. A node's
// output isn't merged into `variables` here, so a test that needs it there stores it itself.
struct Single {
    ScriptedHost host;
    engine::VariableMap variables;
    std::string environment = "dev";
    NodePlaces places;
    std::optional<schema::Request> request;
    UpstreamResponse upstream;
    std::uint64_t iteration = 0;

    // Clears `places` first, so the assertions and failure message read afterwards belong to this
    // run and not to an earlier one on the same Single.
    std::expected<NodeOutcome, EngineError> run(const schema::ChainNode& n) {
        places = {};
        // The call takes addresses of members, so they must stay put while exec_node runs. An
        // empty `request` becomes a null pointer.
        const NodeCall call{n,         variables, environment, request ? &*request : nullptr,
                            iteration, &upstream, std::nullopt};
        return exec_node(host, call, places);
    }
    // A failing node marks the test as failed with the error's text and gives an empty map, so the
    // remaining expectations still run and an expected without a value is never dereferenced.
    engine::VariableMap vars_of(const schema::ChainNode& n) {
        auto outcome = run(n);
        EXPECT_TRUE(outcome) << outcome.error().display();
        return outcome ? outcome->vars : engine::VariableMap{};
    }
};

TEST(DataNodeTest, InputEnvironmentMathTransformSet) {
    Single s;
    s.variables = {{"name", "Ann"}, {"n", "4"}};
    using M = engine::VariableMap;
    // A placeholder with no variable behind it stays as written, so {{other}} survives while
    // {{name}} becomes Ann.
    EXPECT_EQ(s.vars_of(node("i", K::input, {{"value", "hi {{name}} {{other}}"}})),
              (M{{"value", "hi Ann {{other}}"}}));
    // Without `var` the output is named after the key itself. A key that isn't known, as in the
    // next check, gives an empty string and no error.
    EXPECT_EQ(s.vars_of(node("e", K::environment, {{"key", "name"}})), (M{{"name", "Ann"}}));
    EXPECT_EQ(s.vars_of(node("e", K::environment, {{"key", "nope"}, {"var", "v"}})),
              (M{{"v", ""}}));
    // The placeholder is filled in before the evaluation: 4 * 2.5 is 10, printed without a
    // fraction.
    EXPECT_EQ(s.vars_of(node("m", K::math, {{"expr", "{{n}} * 2.5"}})), (M{{"result", "10"}}));
    // With no `op` the surrounding blanks are cut: "  Ann " gives "Ann".
    EXPECT_EQ(s.vars_of(node("t", K::transform, {{"expr", "  {{name}} "}})),
              (M{{"result", "Ann"}}));
    EXPECT_EQ(s.vars_of(node("t", K::transform,
                             {{"op", "uppercase"}, {"expr", "{{name}}"}, {"var", "u"}})),
              (M{{"u", "ANN"}}));
    // Fields are worked through in order, and each sees those before it: `a` becomes 1, so `b`
    // resolves to 1+4. That stays text, as a set node does no arithmetic.
    auto set = node("s", K::set);
    set.fields = {{"a", "1"}, {"b", "{{a}}+{{n}}"}};
    EXPECT_EQ(s.vars_of(set), (M{{"a", "1"}, {"b", "1+4"}}));
    EXPECT_EQ(s.variables.at("b"), "1+4");  // written straight into the chain variables
}

TEST(DataNodeTest, MathFailureQuotesTheResolvedExpression) {
    Single s;
    // Since {{missing}} has no value, substitution leaves it alone, the expression can't be
    // evaluated and the error quotes it with its braces.
    const auto outcome = s.run(node("m", K::math, {{"expr", "{{missing}} + 1"}}));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(),
              "extraction failed: math node 'm': cannot evaluate '{{missing}} + 1'");
}

TEST(DataNodeTest, AggregateAppendsJsonValuesAndRestartsOnNonArrays) {
    Single s;
    const auto aggregate = node("agg", K::aggregate, {{"fromVar", "item"}});
    // Feeds each result back as the list for the next turn, giving [5], then [5,"abc"], then the
    // object as a third item. Text that parses as JSON goes in as that value, while abc doesn't
    // parse and becomes a string.
    for (const char* item : {"5", "abc", R"({"k": [1, 2]})"}) {
        s.variables["item"] = item;
        s.variables["items"] = s.vars_of(aggregate).at("items");
    }
    EXPECT_EQ(s.variables.at("items"), R"([5,"abc",{"k":[1,2]}])");
    // The list variable now holds an object, so it is replaced by a new list. `item` still has the
    // last value of the loop, which becomes its only entry.
    s.variables["items"] = R"({"not": "an array"})";
    EXPECT_EQ(s.vars_of(aggregate).at("items"), R"([{"k":[1,2]}])");
    // With no `fromVar` an empty string is appended, and `intoVar` names the output instead of
    // `items`.
    EXPECT_EQ(s.vars_of(node("agg", K::aggregate, {{"intoVar", "list"}})).at("list"), R"([""])");

    // Appending carries numbers as written, those already in the list too.
    s.variables["items"] = "[99999999999999999999, 1.0]";
    // This is one below the smallest signed 64-bit integer, and the first list entry is too large
    // even for an unsigned one. Going through an integer or double would change them, and might
    // turn 1.0 into 1.
    s.variables["item"] = "-9223372036854775809";
    EXPECT_EQ(s.vars_of(aggregate).at("items"), "[99999999999999999999,1.0,-9223372036854775809]");
}

TEST(DataNodeTest, GeneratorUsesTheIterationIndex) {
    Single s;
    auto generator = node("g", K::generator);
    // A generator with no utility set is no error; it gives no variables.
    EXPECT_EQ(s.vars_of(generator), engine::VariableMap{});
    generator.utility =
        schema::UtilityNode{schema::UtilityFn::sequence, "seq", {{"start", "10"}, {"step", "5"}}};
    // The sequence is start + iteration * step, here 10 + 2 * 5 = 20, so iteration 0 would give
    // the start value.
    s.iteration = 2;
    EXPECT_EQ(s.vars_of(generator), (engine::VariableMap{{"seq", "20"}}));
}

TEST(ControlNodeTest, PortsOfConditionRouterMergeSplitLoop) {
    Single s;
    s.variables = {{"code", "404"}};
    auto port_of = [&](const schema::ChainNode& n) { return s.run(n)->ports; };
    // 404 >= 400 holds, so the condition leaves by "true". A condition without an expression,
    // checked next, counts as false and isn't an error.
    EXPECT_EQ(port_of(node("c", K::condition, {{"expr", "{{code}} >= 400"}})).ports,
              (std::set<std::string, std::less<>>{"true"}));
    EXPECT_EQ(port_of(node("c", K::condition, {})).ports,
              (std::set<std::string, std::less<>>{"false"}));
    // Only the 404 rule's port comes out. The rule with a blank condition behind it adds nothing
    // once an earlier one has matched, and the third member, "label", isn't the port.
    auto router = node("r", K::router);
    router.rules = {{"{{code}} == 200", "ok", ""},
                    {"{{code}} == 404", "missing", "label"},
                    {"", "fallback", ""}};
    EXPECT_EQ(port_of(router).ports, (std::set<std::string, std::less<>>{"missing"}));
    // A router with no rules chooses no port at all, which has its own kind, apart from `all` as
    // given by merge and split.
    router.rules.clear();
    EXPECT_EQ(port_of(router).kind, PortChoice::Kind::none);
    EXPECT_EQ(port_of(node("m", K::merge)).kind, PortChoice::Kind::all);
    EXPECT_EQ(port_of(node("s", K::split)).kind, PortChoice::Kind::all);
}

TEST(ControlNodeTest, DelayParsesOnlyPlainUnsignedMilliseconds) {
    Single s;
    struct Case {
        const char* ms;
        bool waits;
    };
    // Text that isn't accepted means no wait, not an error, hence the ASSERT_TRUE on each run. "
    // 40" and "4e1" are there because trimming or floating-point parsing would make 40 of them; a
    // leading plus is accepted.
    for (const Case c :
         {Case{"", false}, Case{"0", false}, Case{"-5", false}, Case{" 40", false},
          Case{"4e1", false}, Case{"soon", false}, Case{"+40", true}, Case{"40", true}}) {
        const auto start = Clock::now();
        ASSERT_TRUE(s.run(node("d", K::delay, {{"ms", c.ms}})));
        const auto took = ms_between(start, Clock::now());
        if (c.waits) {
            // The full 40 ms must pass when the node waits. The other branch allows up to 20 ms
            // for a slow machine, still well short of a real wait.
            EXPECT_GE(took, 40) << c.ms;
        } else {
            EXPECT_LT(took, 20) << c.ms;
        }
    }
}

TEST(ControlNodeTest, WaitsStopAtTheDeadline) {
    const auto start = Clock::now();
    // The wait asks for two minutes but the deadline is 30 ms away, so it has to return early, and
    // false says it was cut short. The bound of 1000 ms leaves slack for a busy machine. Without a
    // deadline the wait runs to its end and returns true.
    EXPECT_FALSE(wait_ms(120000, Clock::now() + std::chrono::milliseconds(30)));
    EXPECT_LT(ms_between(start, Clock::now()), 1000);
    EXPECT_TRUE(wait_ms(5, std::nullopt));
}

TEST(ScriptNodeTest, FailsClearlyWithoutAScriptingRuntime) {
    Single s;
    auto script = node("js", K::script);
    script.script = "return {a: 1}";
    // The node has to report an error of kind Script; finishing with no variables would look like
    // a script that returned nothing.
    const auto outcome = s.run(script);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), EngineError::Kind::Script);
    EXPECT_EQ(outcome.error().display(),
              "script failed: script node: no JavaScript runtime is available to run it");
}

TEST(AssertNodeTest, ChecksTheUpstreamResponseWithTheJarsCookies) {
    Single s;
    // The cookie is put in the host's jar and not in the upstream response, so the cookie
    // assertion passes only if the node asks the host.
    s.host.jar = {JarCookie{"sid", "abc"}};
    s.variables = {{"want", "201"}};
    s.upstream.kind = UpstreamResponse::Kind::one;
    s.upstream.response = std::make_shared<const EngineResponse>(response_with(201, R"({"id":3})"));
    auto check = node("check", K::assert_);
    // The first two hold: {{want}} resolves to 201, and the jar has sid=abc. The last two fail, as
    // the id 3 is neither above 5 nor below 1. All four are evaluated despite the failures, and
    // the two messages are joined with "; ".
    check.assertions = {
        {schema::AssertSource::status, std::nullopt, schema::AssertOp::eq, "{{want}}"},
        {schema::AssertSource::cookie, "sid", schema::AssertOp::eq, "abc"},
        {schema::AssertSource::body, "$.id", schema::AssertOp::gt, "5"},
        {schema::AssertSource::body, "$.id", schema::AssertOp::lt, "1"}};
    const auto outcome = s.run(check);
    // Failed assertions aren't an error of the node: it succeeds and leaves by the "fail" port.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->ports.ports, (std::set<std::string, std::less<>>{"fail"}));
    EXPECT_EQ(s.places.assertions.size(), 4u);
    EXPECT_EQ(s.places.failure_message,
              "body.$.id: expected > 5, got 3; body.$.id: expected < 1, got 3");
    // Keeps just the two assertions that hold. The node then leaves by "pass", and the earlier
    // failure message is gone.
    check.assertions.resize(2);
    ASSERT_TRUE(s.run(check));
    EXPECT_EQ(s.run(check)->ports.ports, (std::set<std::string, std::less<>>{"pass"}));
    EXPECT_EQ(s.places.failure_message, std::nullopt);
}

TEST(AssertNodeTest, AmbiguousUpstreamFailsWithoutEvaluating) {
    Single s;
    s.upstream.kind = UpstreamResponse::Kind::ambiguous;
    s.upstream.node_ids = {"left", "right"};
    auto check = node("check", K::assert_);
    check.assertions = {{schema::AssertSource::status, std::nullopt, schema::AssertOp::eq, "200"}};
    const auto outcome = s.run(check);
    // Not knowing which response to check also counts as an outcome on "fail", not as an error. No
    // assertion is recorded, and the reason names the node and its candidates.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->ports.ports, (std::set<std::string, std::less<>>{"fail"}));
    EXPECT_TRUE(s.places.assertions.empty());
    EXPECT_EQ(s.places.failure_message,
              "assert node 'check' is downstream of 2 request nodes (left, right) — it cannot know "
              "which response to check. Give each request its own assert node, or move this one "
              "onto a single branch");
}

TEST(UpstreamResponseTest, NearestResponsesAboveTheAssertNode) {
    // `check` reaches `near` through the merge node, and the search stops there, so `far` doesn't
    // make it ambiguous. `both` has two request nodes directly above it, one of them by its error
    // port, and `alone` has no edges.
    const auto chain =
        chain_of({node("far", K::request), node("near", K::request), node("mid", K::merge),
                  node("check", K::assert_), node("left", K::request), node("right", K::request),
                  node("both", K::assert_), node("alone", K::assert_)},
                 {edge("far", "near"), edge("near", "mid"), edge("mid", "check"),
                  edge("right", "both"), edge("left", "both", "error")});
    const ChainIndex index(chain);
    ResponseTable responses;
    // Each response carries its node's id as the body, which shows later which one was picked.
    for (const char* id : {"far", "near", "left", "right"}) {
        responses[id] = std::make_shared<const EngineResponse>(response_with(200, id));
    }
    const auto nearest = upstream_response(index, "check", responses);
    ASSERT_EQ(nearest.kind, UpstreamResponse::Kind::one);
    EXPECT_EQ(nearest.response->body, "near");
    const auto both = upstream_response(index, "both", responses);
    EXPECT_EQ(both.kind, UpstreamResponse::Kind::ambiguous);
    // The edges name `right` first, yet the ids come back with `left` first, so their order
    // doesn't follow that of the edges.
    EXPECT_THAT(both.node_ids, ElementsAre("left", "right"));
    EXPECT_EQ(upstream_response(index, "alone", responses).kind, UpstreamResponse::Kind::none);
}

// Request nodes inside a run, so that records and flags are visible.
struct RequestRun {
    ScriptedHost host;
    schema::Chain chain;
    RequestMap requests;

    // Puts the request node ahead of the others, which is why tests find it at records[0]. Its
    // request is stored under the node's id, and the URL needs {{base}}, which run() supplies.
    explicit RequestRun(schema::ChainNode request_node, std::vector<schema::ChainNode> more = {},
                        std::vector<schema::ChainEdge> edges = {}) {
        more.insert(more.begin(), request_node);
        chain = chain_of(std::move(more), std::move(edges));
        schema::Request request;
        request.name = request_node.id;
        request.url = "http://test/{{base}}";
        requests[request_node.id] = request;
    }
    // Runs the whole chain with an environment that sets base to "b". The host keeps its list of
    // sends, so a second run on the same object would add to it.
    std::expected<ChainRun, ChainRunError> run() {
        return run_chain(host, chain, requests, schema::Environment{"dev", {{"base", "b"}}});
    }
};

TEST(RequestNodeTest, RetriesTransportFailuresWithTheCappedDelay) {
    auto r = node("r", K::request);
    // Two retries mean up to three sends, the first one included.
    r.ports.edit().retry = 2;
    r.ports.edit().retry_delay_ms = 40;
    RequestRun t(r);
    t.host.on_send = [&](const SendCall&, Deadline) -> std::expected<SendOutcome, EngineError> {
        // The host has already recorded the current send when this is called, so the first message
        // says #1 and the error that ends the run says #3.
        return std::unexpected(http_error(fmt::format("refused #{}", t.host.sends.size())));
    };
    const auto start = Clock::now();
    const auto result = t.run();
    const auto took = ms_between(start, Clock::now());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "HTTP request failed: refused #3");
    ASSERT_EQ(t.host.sends.size(), 3u);
    EXPECT_GE(ms_between(t.host.sends[0].at, t.host.sends[1].at), 40);
    EXPECT_GE(ms_between(t.host.sends[1].at, t.host.sends[2].at), 40);
    // Three waits would take at least 120 ms, above this bound of 115, while the two that are
    // wanted leave 35 ms for everything else.
    EXPECT_LT(took, 40 * 2 + 35);  // no wait after the last attempt
}

TEST(RequestNodeTest, ErrorStatusesAreNotRetriedAndDelayAloneDoesNothing) {
    auto r = node("r", K::request);
    // A 500 is still a response, so none of the three retries is used, and the run succeeds with
    // the status in its record.
    r.ports.edit().retry = 3;
    RequestRun t(r);
    t.host.on_send = [](const SendCall&, Deadline) -> std::expected<SendOutcome, EngineError> {
        return SendOutcome{response_with(500), std::nullopt};
    };
    const auto result = t.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(t.host.sends.size(), 1u);
    EXPECT_EQ(result->records[0].response->status, 500);

    auto only_delay = node("r", K::request);
    // The delay only spaces out retries. With no retry count there are none, so the first failure
    // is final.
    only_delay.ports.edit().retry_delay_ms = 10;
    RequestRun d(only_delay);
    d.host.on_send = [](const SendCall&, Deadline) -> std::expected<SendOutcome, EngineError> {
        return std::unexpected(http_error("down"));
    };
    EXPECT_FALSE(d.run());
    EXPECT_EQ(d.host.sends.size(), 1u);
}

TEST(RequestNodeTest, SuccessOnARetryIsFlaky) {
    auto r = node("r", K::request);
    r.ports.edit().retry = 1;
    RequestRun t(r);
    t.host.on_send = [&](const SendCall&, Deadline) -> std::expected<SendOutcome, EngineError> {
        // Refuses only the first send. The retry succeeds, so the run lists no failure, and
        // `flaky` is the trace left of the first attempt.
        if (t.host.sends.size() == 1) return std::unexpected(http_error("refused"));
        return SendOutcome{response_with(200), std::nullopt};
    };
    const auto result = t.run();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->records[0].flaky);
    EXPECT_TRUE(result->failures.empty());

    RequestRun first_time(node("r", K::request));
    EXPECT_FALSE(first_time.run()->records[0].flaky);
}

TEST(RequestNodeTest, UnresolvedVariableIsNotRetriedAndNamesTheNode) {
    auto r = node("r", K::request);
    r.ports.edit().retry = 3;
    RequestRun t(r);
    t.host.on_send = [](const SendCall&, Deadline) -> std::expected<SendOutcome, EngineError> {
        // Sending again can't supply a missing variable, so the three retries stay unused. The
        // send names the variable and the place; the node and the hint are added on the way out.
        return std::unexpected(EngineError::unresolved_variable("token", "header Authorization"));
    };
    const auto result = t.run();
    ASSERT_FALSE(result);
    EXPECT_EQ(t.host.sends.size(), 1u);
    EXPECT_EQ(result.error().display(),
              "unresolved variable {{token}} in header Authorization (chain node 'r') — no earlier "
              "step produced it");
}

TEST(RequestNodeTest, MissingRequestIsAnUnknownRequest) {
    RequestRun t(node("r", K::request));
    // Leaves the node in the chain without the request that belongs to it, which fails the whole
    // run.
    t.requests.clear();
    const auto result = t.run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(),
              "pipeline references unknown request: chain node 'r' (unresolved request)");
}

TEST(RequestNodeTest, StaleCredentialWithACachedEntryIsSentAgainOnce) {
    RequestRun t(node("r", K::request));
    // What the host reports as dropped when the credential is invalidated; both numbers come back
    // in the note on the response.
    t.host.dropped = auth::Invalidation{5000, 120};
    t.host.on_send = [&](const SendCall&, Deadline) -> std::expected<SendOutcome, EngineError> {
        // Answers 401 once and then 200. No retry is set on the node, so the second send comes
        // from the re-authentication alone.
        const std::uint16_t status = t.host.sends.size() == 1 ? 401 : 200;
        return SendOutcome{response_with(status), auth::CredentialSource{"oauth", "ci"}};
    };
    const auto result = t.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(t.host.sends.size(), 2u);
    // The post step sees only the final response, never the 401 that was replaced. The note still
    // keeps that 401.
    EXPECT_THAT(t.host.post_statuses, ElementsAre(200));
    ASSERT_TRUE(result->records[0].response->reauth);
    EXPECT_EQ(*result->records[0].response->reauth,
              (ReauthNote{"oauth", "ci", 5000, 120, 401, true}));

    // The credential is invalidated here too, but nothing was cached, so a second send would use
    // the same one. The 401 stands and goes on to the post step.
    RequestRun nothing_cached(node("r", K::request));
    nothing_cached.host.on_send = [](const SendCall&,
                                     Deadline) -> std::expected<SendOutcome, EngineError> {
        return SendOutcome{response_with(401), auth::CredentialSource{"oauth", std::nullopt}};
    };
    ASSERT_TRUE(nothing_cached.run());
    EXPECT_EQ(nothing_cached.host.sends.size(), 1u);
    EXPECT_THAT(nothing_cached.host.post_statuses, ElementsAre(401));
    EXPECT_EQ(nothing_cached.host.invalidated.size(), 1u);
}

TEST(RequestNodeTest, HookVariablesLogsAndExtractionsBecomeNodeVariables) {
    auto r = node("r", K::request);
    // Takes a name that the hook below also sets, so that the two compete for one variable.
    r.extract = {{"id", schema::ExtractSource::body, "$.id"},
                 {"from_hook", schema::ExtractSource::status, std::nullopt}};
    RequestRun t(r);
    t.host.on_send = [](const SendCall&, Deadline) -> std::expected<SendOutcome, EngineError> {
        return SendOutcome{response_with(201, R"({"id": "u-1"})"), std::nullopt};
    };
    t.host.on_post = [](EngineResponse& response) -> std::expected<void, EngineError> {
        response.vars = {{"from_hook", "hook"}, {"other", "x"}};
        response.logs = {{"post", "hello"}};
        return {};
    };
    const auto result = t.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->variables.at("id"), "u-1");
    EXPECT_EQ(result->variables.at("from_hook"), "201");  // the extraction replaces the hook's
    EXPECT_EQ(result->variables.at("other"), "x");
    EXPECT_THAT(result->records[0].logs, ElementsAre("hello"));
    // The send saw the chain variables of the moment.
    EXPECT_EQ(t.host.sends[0].variables.at("base"), "b");
}

TEST(RequestNodeTest, AFailedExtractionDiscardsEveryVariableOfTheNode) {
    auto r = node("r", K::request);
    // The first extraction would succeed by itself; the second asks for a header the response
    // doesn't have.
    r.extract = {{"first", schema::ExtractSource::status, std::nullopt},
                 {"second", schema::ExtractSource::header, "x-missing"}};
    // Lets the run go on past the failed node, so there is a result to look at. The error's text
    // then shows up in the variable `error`, and the record has no response although one was
    // received.
    r.on_error = schema::NodeErrorPolicy::continue_;
    RequestRun t(r);
    const auto result = t.run();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->variables.contains("first"));
    EXPECT_EQ(result->records[0].response, nullptr);
    EXPECT_TRUE(result->variables.at("error").starts_with("extraction failed: "));
}

TEST(RequestNodeTest, AssertNodeDownstreamChecksTheSharedResponse) {
    auto check = node("check", K::assert_);
    check.assertions = {{schema::AssertSource::status, std::nullopt, schema::AssertOp::eq, "200"}};
    // The edge is what gives the assert node its response. The constructor puts the request node
    // first, so the check's record is records[1].
    RequestRun t(node("r", K::request), {check}, {edge("r", "check")});
    const auto result = t.run();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, ChainOutcome::passed);
    ASSERT_EQ(result->records[1].assertions.size(), 1u);
    EXPECT_TRUE(result->records[1].assertions[0].passed);
}

}  // namespace
}  // namespace quorvel::engine::chain
