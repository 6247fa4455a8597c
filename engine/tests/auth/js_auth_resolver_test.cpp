// Script auth: the auth script's globals and program on the real runtime,
// the reading of what `authenticate` returned, and errors with log lines.

#include "auth/js/js_auth_resolver.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/script/js_script_runtime.hpp"

namespace quorvel::engine::auth {
namespace {

using namespace std::chrono_literals;

// Fills in just the name and the script kind. The answer tests need no more, since they pass the
// script's answer in as text; the JsAuth fixture adds a script path and config on top.
schema::AuthProvider provider_named(std::string name) {
    schema::AuthProvider provider;
    provider.name = std::move(name);
    provider.kind = schema::AuthProviderKind::script;
    return provider;
}

TEST(AuthScriptAnswer, ValuesLifetimeAndTheTokenRule) {
    const auto provider = provider_named("idp");
    // Gives the error text, or an empty string when the answer was accepted, so comparing it with
    // a message also fails on an answer that should have been refused.
    const auto read = [&](std::string_view answer) {
        auto outcome = outcome_of_auth_script(provider, answer);
        return outcome ? std::string() : outcome.error().display();
    };
    // A quoted string is valid JSON, so it gets past the parser and stops at the object check,
    // before any look for a token.
    EXPECT_EQ(read("\"tok\""), "auth failed: auth provider 'idp' must return an object");
    EXPECT_EQ(read("{}"), "auth failed: auth provider 'idp' must return a `token` (got keys: )");
    // A null token counts as missing although its key is still listed, and so does an array below.
    // The list names the keys that came back, not the ones that were usable.
    EXPECT_EQ(read(R"({"token":null,"user":"u"})"),
              "auth failed: auth provider 'idp' must return a `token` (got keys: token, user)");
    EXPECT_EQ(read(R"({"token":["a"]})"),
              "auth failed: auth provider 'idp' must return a `token` (got keys: token)");
    // Compared by prefix because the rest of the message is the parser's own detail.
    EXPECT_TRUE(read("not json").starts_with("auth failed: auth script returned non-JSON: "));

    // Numbers and booleans are kept as text, so a token of 42 becomes "42". The null member and
    // the nested object are dropped without failing the answer.
    const auto numbers = outcome_of_auth_script(
        provider, R"({"token":42,"admin":true,"ratio":1.5,"skip":null,"nested":{"a":1}})");
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->values, (std::map<std::string, std::string>{
                                   {"admin", "true"}, {"ratio", "1.5"}, {"token", "42"}}));
    // Written from numbers and booleans: data the reports never hide, but
    // the token is hidden however it was written.
    EXPECT_EQ(numbers->plain_members, (std::set<std::string>{"admin", "ratio", "token"}));
    EXPECT_TRUE(hides_member(*numbers, "token"));
    EXPECT_FALSE(hides_member(*numbers, "admin"));
    EXPECT_FALSE(numbers->expiry);

    // Taken before the call, so the measured lifetime can't come out short because of time spent
    // in the test. 3600 seconds minus a margin of 30 gives 3570, and the tolerance of 2 absorbs a
    // slow run.
    const auto before = Clock::now();
    const auto lasting = outcome_of_auth_script(provider, R"({"token":"t","expiresIn":3600})");
    ASSERT_TRUE(lasting && lasting->expiry);
    EXPECT_NEAR(std::chrono::duration<double>(*lasting->expiry - before).count(), 3570, 2);
    EXPECT_FALSE(lasting->values.contains("expiresIn"));

    // A lifetime is read from a whole, non-negative JSON number. The string "60" is an ordinary
    // value and stays among the values, while -5 and 1.5 are dropped: they set no expiry and show
    // up nowhere.
    const auto text = outcome_of_auth_script(provider, R"({"token":"t","expiresIn":"60"})");
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->expiry);
    EXPECT_EQ(text->values.at("expiresIn"), "60");
    for (const char* odd :
         {R"({"token":"t","expiresIn":-5})", R"({"token":"t","expiresIn":1.5})"}) {
        const auto outcome = outcome_of_auth_script(provider, odd);
        ASSERT_TRUE(outcome) << odd;
        EXPECT_FALSE(outcome->expiry) << odd;
        EXPECT_FALSE(outcome->values.contains("expiresIn")) << odd;
    }
}

// Gives each test its own temporary directory as the root in which auth.js is looked up, and one
// engine with the real script runtime. Tests change the members first and then call resolve or
// failure, which read them afresh on each call.
class JsAuth : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/js-auth-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        provider.script = "auth.js";
        provider.config = {{"audience", "api://x"}};
        environment.variables = {{"region", "eu"}};
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // Replaces the previous script. The temporary stream is closed at the end of the statement, so
    // the text is on disk before the next resolve reads it.
    void script(std::string_view text) { std::ofstream(root / "auth.js") << text; }
    std::expected<AuthOutcome, EngineError> resolve(std::optional<std::string> sender = {}) {
        JsAuthResolver resolver(engine.script_runtime());
        return resolver.resolve(provider, AuthContext{environment, secrets, root, sender});
    }
    // Returns "(resolved)" on success, so a script that unexpectedly works shows up as a readable
    // mismatch instead of an access to an error that isn't there.
    std::string failure(std::optional<std::string> sender = {}) {
        auto outcome = resolve(std::move(sender));
        return outcome ? "(resolved)" : outcome.error().display();
    }

    Engine engine{{.script_runtime = script::make_js_script_runtime()}};
    std::filesystem::path root;
    schema::AuthProvider provider = provider_named("idp");
    schema::Environment environment;
    SecretValues secrets{{"client-secret", "cs-1"}};
};

TEST_F(JsAuth, AuthenticateSeesEnvConfigSecretSenderAndQv) {
    // The two senders complement each other: the first has vars and no secret reference, the
    // second a secret reference and no vars. Together they show that absent vars arrive as {} and
    // an absent reference as undefined.
    provider.senders = {{.id = "a", .label = "Alice", .tenant = "t1", .vars = {{"k", "v"}}},
                        {.id = "b", .label = "Bob", .tenant = "t2", .secret_ref = "bob-ref"}};
    // Packs what the script can see into one token, joined by "|", so a single comparison covers
    // it. The 64 expected below is the length of a SHA-256 digest in hex.
    script(R"js(
async function authenticate({ env, config, secret, fetch, sender }) {
  return {
    token: [env.region, config.audience, secret("client-secret"), sender.id, sender.label,
            sender.tenant, String(sender.secretRef), JSON.stringify(sender.vars),
            typeof fetch, qv.sha256("x").length, JSON.stringify(qv.vars),
            typeof qv.request].join("|"),
    expiresIn: 120,
  };
}
)js");
    const auto chosen = resolve("b");
    ASSERT_TRUE(chosen) << chosen.error().display();
    EXPECT_EQ(chosen->values.at("token"),
              "eu|api://x|cs-1|b|Bob|t2|bob-ref|{}|function|64|{}|undefined");
    EXPECT_TRUE(chosen->expiry);

    // An id the provider does not declare, or none, selects the first sender.
    for (const std::optional<std::string>& id :
         {std::optional<std::string>("zz"), std::optional<std::string>()}) {
        const auto first = resolve(id);
        ASSERT_TRUE(first) << first.error().display();
        EXPECT_EQ(first->values.at("token"),
                  "eu|api://x|cs-1|a|Alice|t1|undefined|{\"k\":\"v\"}|function|64|{}|undefined");
    }
}

TEST_F(JsAuth, WithoutSendersTheSenderIsNull) {
    // typeof on an undeclared name gives "undefined" instead of throwing, so the script can check
    // that no __sender global is visible. The id passed to resolve matches nothing because no
    // senders are declared.
    script(
        "async function authenticate({ sender }) {"
        " return { token: String(sender) + ',' + typeof __sender }; }");
    const auto outcome = resolve("any");
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->values.at("token"), "null,undefined");
}

TEST_F(JsAuth, FailuresOfTheScriptAndTheirTexts) {
    provider.script.reset();
    EXPECT_EQ(failure(), "auth failed: provider 'idp' has no script");

    provider.script = "missing.js";
    EXPECT_EQ(failure(), "auth failed: reading auth script " + (root / "missing.js").string() +
                             ": No such file or directory");

    // Bytes that are not UTF-8 never reach the script engine, whose error
    // would point into the program around the file.
    provider.script = "auth.js";
    // A lone E9 byte opens a three-byte UTF-8 sequence, and the quote after it can't continue one.
    // The hex escape ends at the backslash that follows; a hex digit there would be read into it.
    script("async function authenticate() { return { token: \"caf\xE9\" }; }");
    EXPECT_EQ(failure(), "auth failed: reading auth script " + (root / "auth.js").string() +
                             ": stream did not contain valid UTF-8");

    // Valid script that lacks the required function, so the error comes from the check for
    // authenticate and not from parsing. What follows the first line of the message is left open.
    script("const notAFunction = 1;");
    EXPECT_TRUE(failure().starts_with(
        "auth failed: auth script error: Error: auth script must define: async function "
        "authenticate({ env, config, secret, fetch, sender })\n"))
        << failure();

    script("async function authenticate({ secret }) { return { token: secret('nope') }; }");
    EXPECT_TRUE(
        failure().starts_with("auth failed: auth script error: Error: missing secret: nope\n"))
        << failure();

    // Two log lines before the throw show their order and the " | " between them. The text is kept
    // in a variable because both its ends are checked, while the part in between is left open.
    script(
        "async function authenticate() { qv.log('a'); qv.log('b'); throw new Error('denied'); }");
    const std::string logged = failure();
    EXPECT_TRUE(logged.starts_with("auth failed: auth failed: auth script error: Error: denied\n"))
        << logged;
    EXPECT_TRUE(logged.ends_with(" (log: a | b)")) << logged;

    script("async function authenticate() { return 'just text'; }");
    EXPECT_EQ(failure(), "auth failed: auth provider 'idp' must return an object");
    // A function without a return resolves to undefined. That is reported as an answer with no
    // keys, not as a non-object like the string above.
    script("async function authenticate() {}");
    EXPECT_EQ(failure(), "auth failed: auth provider 'idp' must return a `token` (got keys: )");
}

TEST(JsAuthLimits, AScriptWaitingPastTheLimitFailsWithTheTimeLimitText) {
    // The limit is 200ms to keep the test short, yet the message gives whole seconds, so it reads
    // 1s and not 0s.
    Engine engine{{.script_runtime =
                       script::make_js_script_runtime(script::ScriptLimits{.time_out = 200ms})}};
    const schema::Environment environment;
    const std::map<std::string, std::string> config;
    // Calls the runtime directly, without the resolver, hence "script failed" where the tests
    // above see "auth failed". The promise never settles, so the limit has to end a script that is
    // waiting and not computing.
    const auto answer = engine.script_runtime().run_auth_script(script::AuthScriptCall{
        "idp", "async function authenticate() { await new Promise(() => {}); }",
        environment.variables, config, nullptr, nullptr});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().display(), "script failed: auth script exceeded the 1s time limit");
}

}  // namespace
}  // namespace quorvel::engine::auth
