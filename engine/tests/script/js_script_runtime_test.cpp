// Hooks and script nodes on the JavaScript runtime: the templates, the qv
// object, the envelope's precedence rules, and errors folded with log lines.

#include "quorvel/engine/script/js_script_runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace quorvel::engine::script {
namespace {

using namespace std::chrono_literals;

class JsHooks : public ::testing::Test {
  protected:
    std::expected<HookResult, EngineError> hook(std::string_view label, std::string_view code,
                                                const std::optional<std::string>& response = {},
                                                const SecretValues* secrets = nullptr) {
        return runtime->run_hook(HookCall{label, code, request, response, variables, secrets});
    }
    std::expected<ScriptNodeResult, EngineError> node(std::string_view code,
                                                      std::string_view output = "result") {
        return runtime->run_script_node(ScriptNodeCall{code, variables, output, std::nullopt});
    }

    std::shared_ptr<ScriptRuntime> runtime = make_js_script_runtime();
    std::optional<std::string> request = std::string(R"({"name":"r","method":"GET"})");
    VariableMap variables{{"base", "http://h"}, {"n", "7"}};
};

std::string display(const EngineError& error) {
    return error.display();
}

TEST_F(JsHooks, ReturnedObjectWinsOverSetVarAndNullMembersSetNothing) {
    const auto result = hook("pre",
                             "qv.setVar('a', 1); qv.setVar('keep', 'k');"
                             " return {a: 2, b: null, c: [1, 2], d: {x: true}, e: 1.5};");
    ASSERT_TRUE(result) << display(result.error());
    EXPECT_EQ(result->set_vars,
              (VariableMap{
                  {"a", "2"}, {"c", "[1,2]"}, {"d", "{\"x\":true}"}, {"e", "1.5"}, {"keep", "k"}}));
}

TEST_F(JsHooks, SetVarWithNullAndUndefined) {
    const auto result = hook("pre", "qv.setVar('n', null); qv.setVar('u', undefined); return 'x';");
    ASSERT_TRUE(result) << display(result.error());
    EXPECT_EQ(result->set_vars, (VariableMap{{"n", "null"}}));  // a string return sets nothing
}

TEST_F(JsHooks, SeesVarsEnvRequestAndSecretsButChangesNothingOutside) {
    const SecretValues secrets{{"api", "s3cret"}, {"empty", ""}};
    const auto result =
        hook("pre",
             "vars.n = 'changed';"
             " return {seen: [vars.base, env.n, qv.vars.base, qv.request.name,"
             " qv.secret('api'), qv.secret('empty'), typeof qv.response].join('|')};",
             std::nullopt, &secrets);
    ASSERT_TRUE(result) << display(result.error());
    EXPECT_EQ(result->set_vars.at("seen"), "http://h|7|http://h|r|s3cret||undefined");
    EXPECT_EQ(variables.at("n"), "7");
}

TEST_F(JsHooks, LogFormatsEachValueAndJoinsThemWithBlanks) {
    const auto result = hook(
        "post", "qv.log('a', [1, 2], 3); qv.log(); qv.log(new Error('e'), {k: 'v'}, undefined);",
        std::string(R"({"status":200,"headers":{},"body":"{}","durationMs":1})"));
    ASSERT_TRUE(result) << display(result.error());
    EXPECT_EQ(result->logs, (std::vector<std::string>{"a [1,2] 3", "", "Error: e {\"k\":\"v\"} "}));
}

TEST_F(JsHooks, ResponseJsonParsesTheBodyAndThrowsOnNonJson) {
    const auto parsed =
        hook("post", "return {v: qv.response.json().v, s: qv.response.status};",
             std::string(R"({"status":201,"headers":{},"body":"{\"v\":5}","durationMs":1})"));
    ASSERT_TRUE(parsed) << display(parsed.error());
    EXPECT_EQ(parsed->set_vars, (VariableMap{{"s", "201"}, {"v", "5"}}));

    const auto refused =
        hook("post", "return qv.response.json();",
             std::string(R"({"status":200,"headers":{},"body":"not json","durationMs":1})"));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(
        display(refused.error()).starts_with("script failed: post-request script: SyntaxError"))
        << display(refused.error());
}

TEST_F(JsHooks, ThrownValuesBecomeTheLabelledErrorWithTheLogFolded) {
    const auto plain = hook("pre", "throw 'plain words';");
    ASSERT_FALSE(plain);
    EXPECT_EQ(display(plain.error()), "script failed: pre-request script: plain words");

    const auto logged =
        hook("post", "qv.log('x'); qv.log('y'); throw new Error('boom');",
             std::string(R"({"status":200,"headers":{},"body":"","durationMs":1})"));
    ASSERT_FALSE(logged);
    const std::string text = display(logged.error());
    EXPECT_TRUE(
        text.starts_with("script failed: script failed: post-request script: Error: boom\n"))
        << text;
    EXPECT_TRUE(text.ends_with(" (log: x | y)")) << text;

    const auto secret = hook("pre", "return qv.secret('absent');");
    ASSERT_FALSE(secret);
    EXPECT_TRUE(
        display(secret.error())
            .starts_with("script failed: pre-request script: Error: missing secret: absent\n"))
        << display(secret.error());
}

TEST_F(JsHooks, QvOperationFailuresThrowAndCanBeCaught) {
    const auto result = hook("pre",
                             "let caught; try { qv.hmac('md5', 'k', 'd'); } catch (e) {"
                             " caught = e.message; } return {caught};");
    ASSERT_TRUE(result) << display(result.error());
    EXPECT_EQ(result->set_vars.at("caught"),
              "qv.hmac: unsupported algorithm \"md5\" (sha256, sha384, sha512)");
}

TEST_F(JsHooks, ScriptNodeOutputsAndTheirVariableName) {
    struct Case {
        std::string code;
        VariableMap expected;
    };
    const std::vector<Case> cases = {
        {"async function run(vars, ctx) { return 'hi'; }", {{"result", "hi"}}},
        {"async function run() { return 42; }", {{"result", "42"}}},
        {"async function run() { qv.setVar('s', 'x'); return null; }", {{"s", "x"}}},
        {"async function run(vars) { qv.setVar('a', 'set'); return {a: vars.n, z: null}; }",
         {{"a", "7"}}},
        {"const twice = (v) => v * 2; async function run(vars, ctx) {"
         " return {t: twice(vars.n), e: ctx.env.base, q: typeof ctx.qv.sha256,"
         " f: typeof ctx.fetch}; }",
         {{"e", "http://h"}, {"f", "function"}, {"q", "function"}, {"t", "14"}}},
    };
    for (const auto& c : cases) {
        const auto result = node(c.code);
        ASSERT_TRUE(result) << c.code << ": " << display(result.error());
        EXPECT_EQ(result->vars, c.expected) << c.code;
    }
    const auto named = node("async function run() { return [1]; }", "out");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->vars, (VariableMap{{"out", "[1]"}}));
}

TEST_F(JsHooks, ScriptNodeWithoutRunOrWithSecretsFails) {
    const auto missing = node("qv.log('only a log');");
    ASSERT_FALSE(missing);
    const std::string text = display(missing.error());
    EXPECT_TRUE(
        text.starts_with("script failed: script failed: script node: Error: script node "
                         "must define: async function run(vars, ctx)\n"))
        << text;
    EXPECT_TRUE(text.ends_with(" (log: only a log)")) << text;

    // A script node is given no secrets at all.
    const auto secret = node("async function run() { return qv.secret('api'); }");
    ASSERT_FALSE(secret);
    EXPECT_NE(display(secret.error()).find("missing secret: api"), std::string::npos);
}

// A value nested far deeper than any document fails as a script error, in
// every conversion it meets (the envelope, qv.setVar, qv.log, the user's
// own JSON.stringify), instead of overflowing the process's stack.
TEST_F(JsHooks, DeeplyNestedValuesFailAsScriptErrors) {
    const std::string deep =
        "let deep = {}; for (let i = 0; i < 200000; i++) deep = {a: deep};\n"
        "let list = []; for (let i = 0; i < 200000; i++) list = [list];\n";
    for (const char* use : {"return deep;", "return {list};", "qv.log(list);",
                            "return {text: JSON.stringify(deep)};"}) {
        const auto result = hook("pre", deep + use);
        ASSERT_FALSE(result) << use;
        EXPECT_NE(display(result.error()).find("Maximum call stack size exceeded"),
                  std::string::npos)
            << use << ": " << display(result.error()).substr(0, 300);
    }
    const auto node_result = node(deep + "async function run() { return deep; }");
    ASSERT_FALSE(node_result);
    EXPECT_NE(display(node_result.error()).find("Maximum call stack size exceeded"),
              std::string::npos)
        << display(node_result.error()).substr(0, 300);
    // qv.setVar falls back to the value's string form when it has no JSON
    // text, as for any value JSON cannot write.
    const auto set = hook("pre", deep + "qv.setVar('v', deep);");
    ASSERT_TRUE(set) << display(set.error());
    EXPECT_EQ(set->set_vars.at("v"), "[object Object]");
    // The user's code can catch it, and a deep value short of the limit is
    // converted as before.
    const auto caught = hook("pre", deep +
                                        "try { JSON.stringify(deep); } catch (e) { return {e: "
                                        "e.name}; }");
    ASSERT_TRUE(caught) << display(caught.error());
    EXPECT_EQ(caught->set_vars.at("e"), "RangeError");
    const auto nested = hook("pre",
                             "let v = 1; for (let i = 0; i < 200; i++) v = [v];\n"
                             "return {v};");
    ASSERT_TRUE(nested) << display(nested.error());
    EXPECT_EQ(nested->set_vars.at("v"), std::string(200, '[') + "1" + std::string(200, ']'));
}

TEST(JsHookLimits, AHookAwaitingForeverFailsWithItsLabel) {
    const auto runtime = make_js_script_runtime(ScriptLimits{.time_out = 200ms});
    const std::optional<std::string> none;
    const VariableMap vars;
    const auto result = runtime->run_hook(
        HookCall{"pre", "await new Promise(() => {});", none, none, vars, nullptr});
    ASSERT_FALSE(result);
    EXPECT_EQ(display(result.error()),
              "script failed: pre-request script exceeded the 1s time limit");
}

}  // namespace
}  // namespace quorvel::engine::script

namespace quorvel::engine::script {
namespace {

using Clock = std::chrono::steady_clock;

// A chain's time budget reaches every kind of script: one that runs on
// (a loop, a backtracking regular expression) or waits is stopped at the
// caller's deadline, long before the runtime's own 30 s, and fails as a
// time-out, which the chain reports as its own.
TEST(JsCallerDeadline, StopsHooksScriptNodesAndAuthScripts) {
    const auto runtime = make_js_script_runtime();
    const std::optional<std::string> none;
    const VariableMap vars;
    const std::map<std::string, std::string> config;
    using Run = std::function<std::optional<EngineError>(ScriptDeadline)>;
    const auto hook = [&](std::string_view code) -> Run {
        return [&, code](ScriptDeadline deadline) -> std::optional<EngineError> {
            auto done =
                runtime->run_hook(HookCall{"pre", code, none, none, vars, nullptr, deadline});
            if (done) return std::nullopt;
            return done.error();
        };
    };
    const auto node = [&](std::string_view code) -> Run {
        return [&, code](ScriptDeadline deadline) -> std::optional<EngineError> {
            auto done = runtime->run_script_node(ScriptNodeCall{code, vars, "result", deadline});
            if (done) return std::nullopt;
            return done.error();
        };
    };
    const auto auth = [&](std::string_view code) -> Run {
        return [&, code](ScriptDeadline deadline) -> std::optional<EngineError> {
            auto done = runtime->run_auth_script(
                AuthScriptCall{"p", code, vars, config, nullptr, nullptr, deadline});
            if (done) return std::nullopt;
            return done.error();
        };
    };
    const struct {
        const char* name;
        Run run;
    } cases[] = {
        {"busy pre-request hook", hook("for (;;) {}")},
        {"hook that catches and loops on", hook("for (;;) { try { for (;;) {} } catch (e) {} }")},
        {"hook awaiting forever", hook("await new Promise(() => {});")},
        {"backtracking hook", hook("return {m: /^(a+)+$/.test('a'.repeat(40) + 'b')};")},
        {"busy script node", node("async function run() { for (;;) {} }")},
        {"backtracking script node",
         node("async function run() { return /^(a+)+$/.test('a'.repeat(40) + 'b'); }")},
        {"busy auth script", auth("async function authenticate() { for (;;) {} }")},
        {"waiting auth script",
         auth("async function authenticate() { await new Promise(() => {}); }")},
    };
    for (const auto& c : cases) {
        const auto started = Clock::now();
        const auto failed = c.run(Clock::now() + 300ms);
        const auto took = Clock::now() - started;
        ASSERT_TRUE(failed.has_value()) << c.name;
        EXPECT_EQ(failed->kind(), EngineError::Kind::Timeout)
            << c.name << ": " << failed->display();
        EXPECT_GE(took, 300ms) << c.name;
        EXPECT_LT(took, 10s) << c.name;  // the runtime's own limit is 30 s
    }
    // A deadline far off changes nothing.
    EXPECT_TRUE(hook("return {a: 1};")(Clock::now() + 60s) == std::nullopt);
}

}  // namespace
}  // namespace quorvel::engine::script
