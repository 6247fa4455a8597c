// Hooks and script nodes on the JavaScript runtime: the templates, the qv
// object, the envelope's precedence rules, and errors folded with log lines.

#include "quorvel/engine/script/js_script_runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace quorvel::engine::script {
namespace {

using namespace std::chrono_literals;
using Vars = std::map<std::string, std::string>;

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
    Vars variables{{"base", "http://h"}, {"n", "7"}};
};

std::string display(const EngineError& error) {
    return error.display();
}

TEST_F(JsHooks, ReturnedObjectWinsOverSetVarAndNullMembersSetNothing) {
    const auto result = hook("pre",
                             "qv.setVar('a', 1); qv.setVar('keep', 'k');"
                             " return {a: 2, b: null, c: [1, 2], d: {x: true}, e: 1.5};");
    ASSERT_TRUE(result) << display(result.error());
    EXPECT_EQ(
        result->set_vars,
        (Vars{{"a", "2"}, {"c", "[1,2]"}, {"d", "{\"x\":true}"}, {"e", "1.5"}, {"keep", "k"}}));
}

TEST_F(JsHooks, SetVarWithNullAndUndefined) {
    const auto result = hook("pre", "qv.setVar('n', null); qv.setVar('u', undefined); return 'x';");
    ASSERT_TRUE(result) << display(result.error());
    EXPECT_EQ(result->set_vars, (Vars{{"n", "null"}}));  // a string return sets nothing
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
    EXPECT_EQ(parsed->set_vars, (Vars{{"s", "201"}, {"v", "5"}}));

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
        Vars expected;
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
    EXPECT_EQ(named->vars, (Vars{{"out", "[1]"}}));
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

TEST(JsHookLimits, AHookAwaitingForeverFailsWithItsLabel) {
    const auto runtime = make_js_script_runtime(ScriptLimits{.time_out = 200ms});
    const std::optional<std::string> none;
    const Vars vars;
    const auto result = runtime->run_hook(
        HookCall{"pre", "await new Promise(() => {});", none, none, vars, nullptr});
    ASSERT_FALSE(result);
    EXPECT_EQ(display(result.error()),
              "script failed: pre-request script exceeded the 1s time limit");
}

}  // namespace
}  // namespace quorvel::engine::script
