/*
 * Tests reading secrets from the output of a shell command that receives the wanted names on
 * standard input. The cases cover parsing, exit codes and signals, shells that fail to start,
 * limits on both output streams, and the runner's handling of pipes, child processes and signal
 * state. Most go through run() or failure_text(), which call MapSecretStore::from_command; one
 * calls run_shell_command directly so that it can set tiny limits. Some tests change PATH or
 * signal settings of the whole process and must restore them before an assertion can leave the
 * test.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvel/testing/temp_folder.hpp"
#include "quorvel/workspace/secrets/map_secret_store.hpp"
#include "secrets/shell_command.hpp"

namespace quorvel::workspace::secrets {
namespace {

using Values = MapSecretStore::Values;

std::expected<MapSecretStore, WorkspaceError> run(std::string_view command,
                                                  std::vector<std::string> names = {}) {
    return MapSecretStore::from_command(command, names);
}

// Returns a marker on unexpected success, so that the caller's comparison fails with readable text
// instead of reading an error that is not there.
std::string failure_text(std::string_view command, std::vector<std::string> names = {}) {
    auto store = run(command, std::move(names));
    if (store) return "(succeeded)";
    EXPECT_EQ(store.error().kind(), WorkspaceError::Kind::message);
    return store.error().display();
}

TEST(SecretsCommand, AnswersTheNamesItIsGiven) {
    // Each wanted name arrives on its own line, in order; unasked names are kept.
    auto store = run(R"(while read -r n; do echo "$n = v-$n"; done; echo extra='x y')",
                     {"api-key", "DB PASS", "api-key"});
    ASSERT_TRUE(store.has_value()) << store.error().display();
    EXPECT_EQ(store->values(),
              (Values{{"DB PASS", "v-DB PASS"}, {"api-key", "v-api-key"}, {"extra", "x y"}}));
    EXPECT_EQ(store->origin("api-key"), "--secrets-command");
}

TEST(SecretsCommand, OutputParsing) {
    struct Case {
        std::string_view command;
        Values values;
    };
    // In the second case "noise" and "junk line" have no "=" and are skipped, "# c=no" is skipped
    // as a comment despite its "=", the carriage return after A=1 is dropped, and B is kept with
    // an empty value.
    const Case cases[] = {
        {"true", {}},
        {R"(printf 'noise\nA=1\r\n# c=no\njunk line\nB=\n')", {{"A", "1"}, {"B", ""}}},
        // Invalid bytes become U+FFFD instead of failing.
        {R"(printf 'A=\377ok\n')", {{"A", "\xEF\xBF\xBDok"}}},
        // Only the input is given; the environment and folder are inherited.
        {"echo HOME=\"$HOME\"", {{"HOME", std::getenv("HOME") ? std::getenv("HOME") : ""}}},
    };
    for (const auto& c : cases) {
        auto store = run(c.command);
        ASSERT_TRUE(store.has_value()) << c.command << ": " << store.error().display();
        EXPECT_EQ(store->values(), c.values) << c.command;
    }
}

TEST(SecretsCommand, UnsuccessfulExits) {
    struct Case {
        std::string_view command;
        std::string message;
    };
    // The message is the exit status, followed by trimmed standard error if any text is left; pure
    // white space therefore adds no colon. Output such as A=1 does not rescue a failing command.
    // In the last case the shell starts and reports 127 itself, which differs from a shell that
    // cannot be started.
    const Case cases[] = {
        {"exit 2", "--secrets-command exited 2"},
        {R"(printf ' \n\t ' >&2; echo A=1; exit 2)", "--secrets-command exited 2"},
        {R"(echo '  vault: permission denied  ' >&2; exit 3)",
         "--secrets-command exited 3: vault: permission denied"},
        {R"(printf 'bad \377 byte' >&2; exit 1)",
         "--secrets-command exited 1: bad \xEF\xBF\xBD byte"},
        {"kill -9 $$", "--secrets-command exited by signal"},
        {R"(echo 'about to die' >&2; kill -TERM $$)",
         "--secrets-command exited by signal: about to die"},
        {"no-such-program-for-quorvel-tests 2>/dev/null", "--secrets-command exited 127"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_text(c.command), c.message) << c.command;
}

TEST(SecretsCommand, AShellThatCannotBeFoundIsReported) {
    const char* old_path = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer; afterwards old_path serves just to tell
    // set from unset.
    const std::string saved = old_path ? old_path : "";
    ::setenv("PATH", "/nonexistent-quorvel-folder", 1);
    // The text is taken while PATH is broken but compared after PATH is restored, so a failure
    // cannot affect later tests.
    const std::string text = failure_text("echo A=1", {"A"});
    if (old_path) {
        ::setenv("PATH", saved.c_str(), 1);
    } else {
        ::unsetenv("PATH");
    }
    EXPECT_EQ(text, "--secrets-command could not be started: No such file or directory");
}

TEST(SecretsCommand, LongStandardErrorIsCutAtFourHundredCharacters) {
    // 1000 two-byte characters (é) and 1000 four-byte ones: 400 characters each time.
    std::string e400, smile400;
    for (int i = 0; i < 400; ++i)
        e400 += "\xC3\xA9";
    for (int i = 0; i < 400; ++i)
        smile400 += "\xF0\x9F\x98\x80";
    EXPECT_EQ(
        failure_text(
            R"(i=0; while [ $i -lt 1000 ]; do printf '\303\251'; i=$((i+1)); done >&2; exit 1)"),
        "--secrets-command exited 1: " + e400);
    EXPECT_EQ(
        failure_text(
            R"(i=0; while [ $i -lt 1000 ]; do printf '\360\237\230\200'; i=$((i+1)); done >&2; exit 1)"),
        "--secrets-command exited 1: " + smile400);
}

// Makes distinct names that fill at least total_bytes on standard input; the extra 1 per name is
// its newline. The counter keeps them unique, so callers can compare their number with the number
// of parsed entries.
std::vector<std::string> many_names(std::size_t total_bytes) {
    std::vector<std::string> names;
    std::size_t bytes = 0;
    for (int i = 0; bytes < total_bytes; ++i) {
        names.push_back("SECRET_NAME_NUMBER_" + std::to_string(i));
        bytes += names.back().size() + 1;
    }
    return names;
}

TEST(SecretsCommand, ACommandThatIgnoresItsInputIsNoFailure) {
    // Far more than a pipe holds; the command never reads it.
    const auto names = many_names(256 * 1024);
    // The input is left unread in three ways: never touched, dropped after 10 bytes, and closed
    // early while the command keeps running. The failed write must not hide the good output.
    for (std::string_view command :
         {"echo A=1", "head -c 10 >/dev/null; echo A=1", "exec 0<&-; sleep 0.1; echo A=1"}) {
        auto store = run(command, names);
        ASSERT_TRUE(store.has_value()) << command << ": " << store.error().display();
        EXPECT_EQ(store->values(), (Values{{"A", "1"}})) << command;
    }
}

TEST(SecretsCommand, LargeInputAndOutputOnBothStreamsDoNotDeadlock) {
    // The command writes a lot to both outputs before it reads anything, then
    // echoes every name; a writer that waited for the input to be taken, or a
    // reader that drained one pipe at a time, would stall here.
    const auto names = many_names(300 * 1024);
    // 3000 lines of more than 40 characters put over 120 KB on each stream. The filler has no "=",
    // so the parser drops it and the number of values must equal the number of names.
    auto store =
        run("i=0; while [ $i -lt 3000 ]; do "
            "echo 'filler line on stdout without equals sign.........................'; "
            "echo 'filler line on stderr ................................................' >&2; "
            "i=$((i+1)); done; "
            "while read -r n; do echo \"$n=ok\"; done",
            names);
    ASSERT_TRUE(store.has_value()) << store.error().display();
    ASSERT_EQ(store->values().size(), names.size());
    EXPECT_EQ(store->get(names.back()), "ok");
}

TEST(SecretsCommand, AFloodOfOutputIsStoppedAndTheCommandReaped) {
    testing::TempFolder tmp;
    const std::string pid_file = (tmp.path() / "pid").string();
    const auto started = std::chrono::steady_clock::now();
    // "yes" never ends by itself, so the runner has to stop it at the limit. The second command
    // writes the shell's process number and then uses exec, which keeps that number for "yes". The
    // third has the flood come through a pipeline.
    for (const std::string& command :
         {std::string("yes tok=x"), "echo $$ >'" + pid_file + "'; exec yes tok=x",
          std::string("yes tok=x | cat")}) {
        EXPECT_EQ(failure_text(command, {"tok"}),
                  "--secrets-command did not complete: standard output is larger than 16 MiB")
            << command;
    }
    // A runner that stopped reading but waited for the command to finish would hang here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // Killed and waited for: not even a zombie is left under its number.
    std::FILE* f = std::fopen(pid_file.c_str(), "r");
    ASSERT_NE(f, nullptr);
    int pid = 0;
    ASSERT_EQ(std::fscanf(f, "%d", &pid), 1);
    std::fclose(f);
    // Signal 0 sends nothing and just tests whether the process exists. A zombie would still be
    // found, so ESRCH shows that it was also waited for.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ShellCommand, OutputStopsAtItsCapAndStandardErrorIsCutShort) {
    // The limits are 10 bytes of output and 16 of standard error. Ten digits fit exactly; the 100
    // zeros on standard error are cut to 16 without causing a failure.
    auto exact = run_shell_command("printf 0123456789; printf %0100d 0 >&2", "", {10, 16});
    ASSERT_TRUE(exact.has_value()) << exact.error().error.text;
    EXPECT_EQ(exact->out, "0123456789");
    EXPECT_EQ(exact->err, std::string(16, '0'));
    EXPECT_EQ(exact->exit_code, 0);

    // One byte over the limit is an error, not a shortened result, since a cut secret could pass
    // for a whole one. The stage is "wait" because the shell had already started.
    auto over = run_shell_command("printf 0123456789A", "", {10, 16});
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().stage, ShellCommandFailure::Stage::wait);
    EXPECT_EQ(over.error().error.code, std::make_error_code(std::errc::file_too_large));
    EXPECT_EQ(over.error().error.text, "standard output is larger than 10 bytes");
}

// A signal blocked in the calling thread and SIGPIPE, which the runner
// ignores process-wide, may not leak into the command, and no SIGPIPE may
// be left behind.
TEST(SecretsCommand, SignalStateIsNeitherInheritedNorLeftBehind) {
    if (!std::filesystem::exists("/proc/self/status")) GTEST_SKIP() << "no /proc";
    struct sigaction ignore {
    }, previous{};
    // An ignored signal stays ignored across exec and a blocked one stays blocked, so the command
    // would inherit both settings unless the runner resets them.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, &old_mask);

    // `exec` so the status read is the command's own: the shell itself may
    // block signals for a moment while it waits for a child.
    auto store = run(
        R"(exec sed -n 's/^SigBlk:[[:space:]]*/blocked=/p; s/^SigIgn:[[:space:]]*/ignored=/p' /proc/self/status)");

    // Both settings are restored before the first assertion, which would return early and leave
    // them changed for later tests.
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGPIPE, &previous, nullptr);

    ASSERT_TRUE(store.has_value()) << store.error().display();
    const auto bits = [&](const char* key) {
        // If a line is missing, the fallback has all bits set, so the checks below fail rather
        // than pass by accident.
        return std::stoull(store->get(key).value_or("ffffffffffffffff"), nullptr, 16);
    };
    // These masks hold signal n in bit n - 1.
    const unsigned long long sigint_bit = 1ULL << (SIGINT - 1);
    const unsigned long long sigpipe_bit = 1ULL << (SIGPIPE - 1);
    EXPECT_EQ(bits("blocked") & sigint_bit, 0u);
    EXPECT_EQ(bits("ignored") & sigpipe_bit, 0u);
}

TEST(SecretsCommand, NoSigpipeIsLeftPendingOrBlocked) {
    // With the default action, a stray SIGPIPE would end this test program.
    sigset_t before;
    // With a null new set this call just reads the current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    for (int i = 0; i < 5; ++i) {
        // The command exits without reading 200 KiB of names, so the runner ends up writing to a
        // pipe with no reader, which raises SIGPIPE. Repeating it gives different timings a
        // chance.
        auto store = run("exit 0", many_names(200 * 1024));
        ASSERT_TRUE(store.has_value()) << store.error().display();
    }
    sigset_t pending, after;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    // Compared with the earlier state rather than with 0, because the test program may have been
    // started with the signal blocked.
    EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
}

}  // namespace
}  // namespace quorvel::workspace::secrets
