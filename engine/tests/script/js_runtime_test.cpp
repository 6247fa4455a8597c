// The runtime of one script run: its globals, the log buffer's caps, the
// three limits that end a hostile script, and the isolation of runs.

#include "script/js_runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quorvel::engine::script {
namespace {

using namespace std::chrono_literals;

// A program that resolves to the text its body returns.
std::string program(std::string_view body) {
    return "(async () => {\n" + std::string(body) + "\n})()";
}

RunOutcome run(std::string_view body, const ScriptBindings& bindings = {},
               ScriptLimits limits = {}) {
    return run_js(program(body), "test script", bindings, limits);
}

std::string message_of(const EngineError& error) {
    return error.kind() == EngineError::Kind::Script ? error.message()
                                                     : "not a script error: " + error.display();
}

TEST(JsRuntime, ResolvesToTheProgramsTextAndBindsItsGlobals) {
    const TextMap vars{{"b", "2"}, {"a", "1"}};
    const TextMap secrets{{"token", "t0k"}};
    ScriptBindings bindings;
    bindings.variables = &vars;
    bindings.secrets = &secrets;
    bindings.request = "{\"name\":\"r\"}";
    const auto outcome = run(
        "return JSON.stringify([Object.keys(__vars), __vars.a, __env, __secrets.token, __request,"
        " typeof __response, typeof __fetch, typeof __qv_call, typeof __qv_log]);",
        bindings);
    ASSERT_TRUE(outcome.result) << outcome.result.error().display();
    EXPECT_EQ(
        *outcome.result,
        R"([["a","b"],"1",{},"t0k","{\"name\":\"r\"}","undefined","function","function","function"])");
}

TEST(JsRuntime, NoStandardModulesAndNoModuleLoader) {
    const auto outcome =
        run("let imported = 'no';\n"
            "try { await import('os'); imported = 'yes'; } catch (e) { imported = 'refused'; }\n"
            "return [typeof std, typeof os, typeof require, imported].join(',');");
    ASSERT_TRUE(outcome.result) << outcome.result.error().display();
    EXPECT_EQ(*outcome.result, "undefined,undefined,undefined,refused");
}

TEST(JsRuntime, LogBufferKeepsFiveHundredLinesOfAtMost4096Bytes) {
    const auto many = run("for (let i = 0; i < 600; i++) __qv_log('line ' + i); return 'done';");
    ASSERT_TRUE(many.result);
    ASSERT_EQ(many.logs.size(), 500u);
    EXPECT_EQ(many.logs.front(), "line 0");
    EXPECT_EQ(many.logs.back(), "line 499");

    const auto cut =
        run("__qv_log('x'.repeat(5000)); __qv_log('y'.repeat(4095) + '\\u00e9');"
            " __qv_log('a\\nb'); return '';");
    ASSERT_TRUE(cut.result);
    ASSERT_EQ(cut.logs.size(), 3u);
    EXPECT_EQ(cut.logs[0], std::string(4096, 'x'));
    EXPECT_EQ(cut.logs[1], std::string(4095, 'y'));  // the two-byte character would not fit
    EXPECT_EQ(cut.logs[2], "a\nb");                  // one entry, line break kept
}

TEST(JsRuntime, HostFunctionsThrowTypeErrorsForMissingArguments) {
    const auto outcome =
        run("const caught = [];\n"
            "for (const call of [() => __qv_log(), () => __qv_call('sha256'), () => __fetch()]) {\n"
            "  try { call(); caught.push('no'); } catch (e) { caught.push(e.name); }\n"
            "}\n"
            "return caught.join(',');");
    ASSERT_TRUE(outcome.result) << outcome.result.error().display();
    EXPECT_EQ(*outcome.result, "TypeError,TypeError,TypeError");
}

TEST(JsRuntime, FailuresCarryTheEnginesDescriptionAndTheLinesLoggedBefore) {
    // A syntax error: the engine's text, without the label.
    const auto syntax = run_js("(async () => { return ; ) })()", "test script", {});
    ASSERT_FALSE(syntax.result);
    EXPECT_NE(message_of(syntax.result.error()).find("SyntaxError"), std::string::npos);
    EXPECT_EQ(message_of(syntax.result.error()).find("test script"), std::string::npos);

    // A rejection: the thrown error's text and its stack under eval_script.
    const auto rejected = run("__qv_log('before'); throw new RangeError('too far');");
    ASSERT_FALSE(rejected.result);
    const std::string text = message_of(rejected.result.error());
    EXPECT_TRUE(text.starts_with("RangeError: too far\n")) << text;
    EXPECT_NE(text.find("eval_script"), std::string::npos) << text;
    EXPECT_EQ(rejected.logs, std::vector<std::string>{"before"});

    // Strict mode: assigning an undeclared name throws.
    const auto strict = run("undeclared = 1; return 'sloppy';");
    ASSERT_FALSE(strict.result);
    EXPECT_NE(message_of(strict.result.error()).find("ReferenceError"), std::string::npos);
}

TEST(JsRuntime, RunsShareNothing) {
    ASSERT_TRUE(run("globalThis.leaked = 'first'; return '';").result);
    const auto second = run("return typeof globalThis.leaked;");
    ASSERT_TRUE(second.result);
    EXPECT_EQ(*second.result, "undefined");
}

TEST(JsRuntime, LoopThatNeverAwaitsIsInterruptedAtTheDeadline) {
    ScriptLimits limits;
    limits.interrupt_after = 200ms;
    const auto started = Clock::now();
    const auto outcome = run("__qv_log('spinning'); for (;;) {}", {}, limits);
    ASSERT_FALSE(outcome.result);
    const std::string text = message_of(outcome.result.error());
    EXPECT_NE(text.find("interrupted"), std::string::npos) << text;
    EXPECT_EQ(text.find("time limit"), std::string::npos) << text;
    EXPECT_EQ(outcome.logs, std::vector<std::string>{"spinning"});
    EXPECT_LT(Clock::now() - started, 5s);
}

// Matching a regular expression consults the interrupt too: a pattern
// that backtracks without end stops at the deadline, whichever way it is
// used, with the same uncatchable error as a loop.
TEST(JsRuntime, BacktrackingRegularExpressionsAreInterruptedAtTheDeadline) {
    ScriptLimits limits;
    limits.interrupt_after = 200ms;
    const std::string text = "const s = 'a'.repeat(40) + 'b';\n";
    for (const char* use : {
             "/^(a+)+$/.test(s);",
             "/^(a+)+$/.exec(s);",
             "s.match(/^(a+)+$/);",
             "s.replace(/^(a+)+$/, 'x');",
             "s.replace(/^(a+)+$/g, 'x');",
             "s.split(/^(a+)+$/);",
             "s.search(/^(a+)+$/);",
             "[...s.matchAll(/^(a+)+$/g)];",
             "try { /^(a+)+$/.test(s); } catch (e) {} return 'caught';",
         }) {
        const auto started = Clock::now();
        const auto outcome = run(text + use + "\nreturn 'finished';", {}, limits);
        ASSERT_FALSE(outcome.result) << use;
        const std::string message = message_of(outcome.result.error());
        EXPECT_NE(message.find("interrupted"), std::string::npos) << use << ": " << message;
        EXPECT_LT(Clock::now() - started, 10s) << use;
    }
    // A pattern that matches at once is untouched.
    const auto quick = run("return String(/^(a+)+$/.test('aaaa'));", {}, limits);
    ASSERT_TRUE(quick.result) << quick.result.error().display();
    EXPECT_EQ(*quick.result, "true");
}

TEST(JsRuntime, PromiseThatNeverSettlesEndsAtTheTimeOutWithItsLines) {
    ScriptLimits limits;
    limits.time_out = 300ms;
    const auto started = Clock::now();
    const auto outcome = run("__qv_log('waiting'); await new Promise(() => {});", {}, limits);
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(message_of(outcome.result.error()), "test script exceeded the 1s time limit");
    EXPECT_EQ(outcome.logs, std::vector<std::string>{"waiting"});
    EXPECT_GE(Clock::now() - started, 300ms);

    // The shipped limit is the one the message names.
    EXPECT_EQ(std::chrono::ceil<std::chrono::seconds>(ScriptLimits{}.time_out).count(), 30);
}

TEST(JsRuntime, PromiseJobsAreRunUntilTheResultSettles) {
    const auto outcome =
        run("let text = '';\n"
            "for (let i = 0; i < 50; i++) text += await Promise.resolve(i % 10);\n"
            "return text.length + ':' + text.slice(0, 10);");
    ASSERT_TRUE(outcome.result) << outcome.result.error().display();
    EXPECT_EQ(*outcome.result, "50:0123456789");
}

TEST(JsRuntime, MemoryLimitEndsAScriptThatAllocatesWithoutEnd) {
    ScriptLimits limits;
    limits.memory_bytes = std::size_t{8} << 20;  // the same check as 64 MiB, sooner
    const auto outcome =
        run("const keep = []; for (;;) keep.push('x'.repeat(1 << 16) + keep.length);", {}, limits);
    ASSERT_FALSE(outcome.result);
    EXPECT_NE(message_of(outcome.result.error()).find("out of memory"), std::string::npos)
        << message_of(outcome.result.error());
    EXPECT_EQ(ScriptLimits{}.memory_bytes, std::size_t{67108864});
}

TEST(JsRuntime, AnAnswerThatIsNoTextFails) {
    const auto outcome = run("return 42;");
    ASSERT_FALSE(outcome.result);
    EXPECT_NE(message_of(outcome.result.error()).find("test script"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::engine::script
