// The colour decision on a real pseudo-terminal: each case runs the output
// stage in a child whose standard output is the terminal's slave side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "output/output.hpp"

namespace quorvel::runner::output {
namespace {

struct ColourCase {
    const char* name;
    bool no_color_flag;
    const char* no_color_env;  // nullptr: unset
    bool coloured;
};

// What the output stage wrote to a terminal, as the terminal's master side read it.
std::string console_on_a_terminal(const ColourCase& c) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    const std::string slave_name = ::ptsname(master);

    const pid_t child = ::fork();
    if (child == 0) {
        const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0 || ::dup2(slave, STDOUT_FILENO) < 0) ::_exit(90);
        if (c.no_color_env) {
            ::setenv("NO_COLOR", c.no_color_env, 1);
        } else {
            ::unsetenv("NO_COLOR");
        }
        cli::Global global;
        global.reporter = {cli::ReporterKind::pretty};
        global.no_color = c.no_color_flag;
        using namespace engine::report;
        const RunReport run{
            .suites = {{.name = "s", .cases = {{.name = "c", .outcome = Passed{}}}}}};
        ::_exit(emit_reports(run, global) ? 0 : 91);
    }
    std::string seen;
    char buffer[4096];
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child has gone; drain what it left in the terminal.
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        seen.append(buffer, n);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
    return seen;
}

TEST(ColourOnATerminalTest, OnlyWithoutTheFlagAndWithoutNoColor) {
    const ColourCase cases[] = {
        {"terminal", false, nullptr, true},
        {"--no-color", true, nullptr, false},
        {"NO_COLOR=1", false, "1", false},
        {"NO_COLOR empty", false, "", false},
    };
    for (const auto& c : cases) {
        const std::string seen = console_on_a_terminal(c);
        EXPECT_NE(seen.find("PASS"), std::string::npos) << c.name << ": " << seen;
        EXPECT_EQ(seen.find("\x1b[32mok  \x1b[0m") != std::string::npos, c.coloured) << c.name;
        if (!c.coloured) {
            EXPECT_EQ(seen.find('\x1b'), std::string::npos) << c.name;
        }
    }
}

}  // namespace
}  // namespace quorvel::runner::output
