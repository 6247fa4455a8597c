/*
 * Checks the steps that turn command line options into what a run needs: variables, exit codes,
 * secrets, send options and the engine. Secret tests first build a store from a file, a command or
 * the environment, then have the wanted names checked against it for collisions and gaps. They
 * touch process-wide state, namely environment variables and the values hidden from diagnostics,
 * so their fixture resets both after each test. The last part builds engines around a stub handler
 * that records the options it is given.
 */
#include "run/setup.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "output/diagnostics.hpp"
#include "quorvel/testing/temp_folder.hpp"

namespace quorvel::runner {
namespace {

namespace fs = std::filesystem;
using quorvel::testing::TempFolder;

TEST(ParseVars, SplitsAtTheFirstEqualsTrimsTheNameAndLetTheLaterWin) {
    // Two entries show the asymmetry in trimming: " b =x=y" becomes name "b" with value "x=y", as
    // only the first equals sign splits, while "sp= v " keeps both blanks in its value. The
    // repeated "a" ends up as "3".
    const std::vector<std::string> texts{"a=1", " b =x=y", "empty=", "a=3", "sp= v "};
    auto vars = parse_vars(texts);
    ASSERT_TRUE(vars.has_value()) << vars.error().message;
    EXPECT_EQ(*vars, (engine::VariableMap{{"a", "3"}, {"b", "x=y"}, {"empty", ""}, {"sp", " v "}}));
}

TEST(ParseVars, ATextWithoutEqualsStopsWithItsOwnTextQuoted) {
    // The bad text stands between two good ones: the error must quote that text alone, and no
    // partial map is returned.
    const std::vector<std::string> texts{"ok=1", "no-equals", "never=read"};
    auto vars = parse_vars(texts);
    ASSERT_FALSE(vars.has_value());
    EXPECT_EQ(vars.error(), (CliError{"--var expects k=v, got 'no-equals'", ExitCode::usage}));
}

// Covers workspace errors and the engine errors they can wrap. A wrapped error takes its code from
// the inner kind, so auth, timeout and transport remain distinguishable to whoever reads the exit
// status.
TEST(CliErrorFromWorkspaceError, EachKindHasItsExitCode) {
    using workspace::WorkspaceError;
    auto engine_error = [](engine::EngineError error) {
        return WorkspaceError::engine(std::move(error));
    };
    const std::vector<std::pair<WorkspaceError, ExitCode>> cases{
        {WorkspaceError::io("/x", workspace::IoError::from_errno(ENOENT)), ExitCode::workspace},
        {WorkspaceError::parse("/x.yaml", "bad"), ExitCode::workspace},
        {WorkspaceError::not_found("chain", "c", "known: a"), ExitCode::usage},
        {WorkspaceError::missing_secrets({"a", "b"}), ExitCode::auth},
        {WorkspaceError::message("secrets command failed"), ExitCode::workspace},
        {engine_error(engine::EngineError::auth("")), ExitCode::auth},
        {engine_error(engine::EngineError::timeout("")), ExitCode::timeout},
        {engine_error(engine::EngineError::transport("")), ExitCode::errored},
    };
    for (const auto& [error, code] : cases) {
        const auto cli_error = CliError::from_workspace_error(error);
        EXPECT_EQ(cli_error.code, code) << error.display();
        EXPECT_EQ(cli_error.message, error.display());
    }
}

class SecretSetUp : public ::testing::Test {
  protected:
    // Runs even when an ASSERT ends a test early. Without it, a variable set by one test could
    // supply a secret to the next, and remembered values would go on being masked in later output.
    void TearDown() override {
        ::unsetenv("QUORVEL_SECRET_API_KEY");
        output::forget_secret_values();
    }

    workspace::Workspace load_workspace() {
        auto loaded = workspace::Workspace::load(ws_.path());
        EXPECT_TRUE(loaded.has_value());
        return std::move(*loaded);
    }

    // Two separate folders, because a secrets file is accepted from outside the workspace but
    // refused from inside it.
    TempFolder ws_;
    TempFolder outside_;
};

// "api-key" is offered by all three sources with different values, so the one returned tells which
// source won. "other" comes from the command alone, which shows that a file does not switch the
// command off: the sources are merged name by name.
TEST_F(SecretSetUp, TheFileWinsOverTheCommandWhichWinsOverTheEnvironment) {
    const auto workspace = load_workspace();
    cli::Cli cli;
    cli.global.secrets_file = outside_.write("secrets.env", "api-key=from-file\n");
    // The doubled backslashes leave \n for the shell's printf to turn into line breaks, giving two
    // key=value lines.
    cli.global.secrets_command = "printf 'api-key=from-command\\nother=cmd-only\\n'";
    ::setenv("QUORVEL_SECRET_API_KEY", "from-env", 1);
    const std::vector<std::string> wanted{"api-key", "other"};

    auto store = build_secret_store(cli, workspace, wanted);
    ASSERT_TRUE(store.has_value()) << store.error().message;
    EXPECT_EQ(store->get("api-key"), "from-file");
    EXPECT_EQ(store->get("other"), "cmd-only");
    // What the store holds for the run is hidden from every standard-error text.
    EXPECT_EQ(output::redact_diagnostic("got from-file and cmd-only"),
              "got <redacted> and <redacted>");
}

TEST_F(SecretSetUp, ABadSecretsFileStopsBeforeTheCommandRuns) {
    const auto workspace = load_workspace();
    // Exists only if the command has run, which makes the order of the steps observable: the file
    // must be validated before the command is started.
    const fs::path marker = outside_.path() / "command-ran";
    cli::Cli cli;
    cli.global.secrets_command = "touch '" + marker.string() + "'";
    // Two ways for the file to be bad: it does not exist, or it lies inside the workspace folder.
    // Both must give the workspace exit code.
    for (const fs::path& file :
         {outside_.path() / "missing.env", ws_.write("inside.env", "api-key=x\n")}) {
        cli.global.secrets_file = file;
        auto store = build_secret_store(cli, workspace, std::vector<std::string>{"api-key"});
        ASSERT_FALSE(store.has_value()) << file;
        EXPECT_EQ(store.error().code, ExitCode::workspace) << store.error().message;
        EXPECT_FALSE(fs::exists(marker));
    }
}

TEST_F(SecretSetUp, AFailingSecretsCommandIsAWorkspaceError) {
    const auto workspace = load_workspace();
    cli::Cli cli;
    cli.global.secrets_command = "exit 3";
    auto store = build_secret_store(cli, workspace, std::vector<std::string>{"api-key"});
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().code, ExitCode::workspace);
}

// All three spellings map to QUORVEL_SECRET_API_KEY, since letters are uppercased and both "-" and
// "." become "_". The file gives each its own value and the store builds fine, so the refusal
// comes from check_secrets. The message lists the names sorted, not in the order wanted, and
// leaves out "b", which collides with nothing.
TEST_F(SecretSetUp, CollidingReferencesAreRefusedEvenWhenBothHaveValues) {
    const auto workspace = load_workspace();
    cli::Cli cli;
    cli.global.secrets_file = outside_.write("s.env", "api-key=1\napi_key=2\nAPI.KEY=3\nb=4\n");
    const std::vector<std::string> wanted{"api_key", "b", "api-key", "API.KEY"};
    auto store = build_secret_store(cli, workspace, wanted);
    ASSERT_TRUE(store.has_value());
    auto checked = check_secrets(workspace, wanted, *store);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(),
              (CliError{"two secret references read the same environment variable, so one of "
                        "them would silently authenticate as the other:\n"
                        "  QUORVEL_SECRET_API_KEY would be read by: API.KEY, api-key, api_key\n\n"
                        "Rename one of the references, or supply the values with --secrets-file "
                        "(whose keys are the reference names verbatim).",
                        ExitCode::usage}));
}

TEST_F(SecretSetUp, MissingSecretsAreListedWithWhereTheyWereLookedFor) {
    const auto workspace = load_workspace();
    // Neither file nor command is configured here, which leaves the environment as the sole
    // source. The store itself builds without complaint although "a" and "b" have no value; gaps
    // are reported by check_secrets.
    auto store = build_secret_store(cli::Cli{}, workspace, std::vector<std::string>{"a", "b"});
    ASSERT_TRUE(store.has_value());
    ::setenv("QUORVEL_SECRET_API_KEY", "present", 1);
    // The variable was set after the store was built, yet "api-key" counts as present, so the
    // environment has to be consulted at check time. The two missing names keep the order in which
    // they were wanted, "zeta" before "alpha".
    const std::vector<std::string> wanted{"zeta", "api-key", "alpha"};
    auto checked = check_secrets(workspace, wanted, *store);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().code, ExitCode::auth);
    EXPECT_EQ(checked.error().message,
              "2 secret(s) this run needs have no value:\n"
              "  zeta (needed by this run) — set QUORVEL_SECRET_ZETA (looked in: environment "
              "variable QUORVEL_SECRET_ZETA)\n"
              "  alpha (needed by this run) — set QUORVEL_SECRET_ALPHA (looked in: environment "
              "variable QUORVEL_SECRET_ALPHA)");
    EXPECT_TRUE(check_secrets(workspace, std::vector<std::string>{"api-key"}, *store));
}

// The first half pins the values used when no option is given, the second half changes three
// options and expects exactly those to come through.
TEST(SendOptionsFromTheCommandLine, OnlyTimeoutInsecureAndStrictnessComeFromOptions) {
    cli::Global global;
    auto defaults = send_options(global);
    EXPECT_EQ(defaults.timeout_ms, 0u);
    EXPECT_FALSE(defaults.insecure);
    EXPECT_TRUE(defaults.strict_variables);
    EXPECT_TRUE(defaults.follow_redirects);
    EXPECT_TRUE(defaults.cookie_jar);
    EXPECT_EQ(defaults.max_redirects, 10u);
    EXPECT_EQ(defaults.max_response_bytes, 0u);
    EXPECT_FALSE(defaults.proxy || defaults.tls || defaults.grpc);

    global.timeout = 250;
    global.insecure = true;
    // The option is phrased negatively and the send option positively, so the value is inverted on
    // the way.
    global.no_strict_variables = true;
    auto set = send_options(global);
    EXPECT_EQ(set.timeout_ms, 250u);
    EXPECT_TRUE(set.insecure);
    EXPECT_FALSE(set.strict_variables);
}

}  // namespace
}  // namespace quorvel::runner

namespace quorvel::runner {
namespace {

// Keeps the global options the Engine installs.
class OptionsOnlyHttp final : public engine::HttpHandler {
  public:
    engine::SendResult send(const schema::Request&) override { return unanswered(); }
    engine::SendResult send_with(const schema::Request&, const engine::SendContext&) override {
        return unanswered();
    }
    void set_options(engine::SendOptions options) override { options_ = std::move(options); }
    engine::SendOptions options() const override { return options_; }
    std::vector<engine::JarCookie> cookies() const override { return {}; }

  private:
    // Satisfies the interface with an error, as these tests look at the installed options and
    // never need a reply.
    static engine::SendResult unanswered() {
        return std::unexpected(engine::EngineError::not_implemented(""));
    }
    engine::SendOptions options_;
};

TEST(BuildEngine, InstallsTheCommandLinesSendOptionsInEveryHandler) {
    cli::Cli cli;
    cli.global.timeout = 1500;
    cli.global.insecure = true;
    // The test keeps its own shared pointers, so the options can be read from the handlers after
    // the engine has been built around them.
    auto http = std::make_shared<OptionsOnlyHttp>();
    auto grpc = std::make_shared<OptionsOnlyHttp>();
    const auto engine =
        build_engine(cli, engine::protocol::make_handlers({.http = http, .grpc = grpc}));
    EXPECT_EQ(http->options(), send_options(cli.global));
    EXPECT_EQ(grpc->options(), send_options(cli.global));
    EXPECT_EQ(http->options().timeout_ms, 1500u);
    EXPECT_TRUE(engine->strict_variables());

    // Strictness is taken when an engine is built, hence a second engine for the changed option.
    // Here just an HTTP handler is supplied.
    cli.global.no_strict_variables = true;
    EXPECT_FALSE(build_engine(cli, engine::protocol::make_handlers(
                                       {.http = std::make_shared<OptionsOnlyHttp>()}))
                     ->strict_variables());
}

}  // namespace
}  // namespace quorvel::runner
