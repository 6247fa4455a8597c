// Ctrl-C ends the process from its signal handler; each case runs in a
// death-test child so the real signal path is exercised.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "outcome/interrupt_listener.hpp"
#include "output/output.hpp"

namespace quorvel::runner {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void interrupt_a_running_command() {
    if (!start_interrupt_listener()) std::_Exit(99);
    ::kill(::getpid(), SIGINT);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::_Exit(98);  // the command "finished": reaching here means Ctrl-C was lost
}

TEST(InterruptDeathTest, CtrlCEndsTheProcessWith130AndTheMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(interrupt_a_running_command(), ::testing::ExitedWithCode(130),
                "^\ninterrupted — an in-flight request was abandoned, and a chain's teardown "
                "region did not run\n$");
}

TEST(InterruptDeathTest, CommandThatFinishedFirstKeepsItsOutcome) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!start_interrupt_listener()) std::_Exit(99);
            if (!claim_finish()) std::_Exit(97);
            ::kill(::getpid(), SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

// Once the reports have been written the run is over, even if the command
// has not returned yet: a Ctrl-C then must not turn it into 130.
TEST(InterruptDeathTest, CtrlCAfterTheReportsWereWrittenKeepsTheOutcome) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Named in the child: a threadsafe death test runs in a new process.
            const fs::path report = fs::temp_directory_path() /
                                    ("quorvel-written-" + std::to_string(::getpid()) + ".json");
            if (!start_interrupt_listener()) std::_Exit(99);
            const auto written = output::write_reports({{{cli::ReporterKind::json, report}}},
                                                       engine::report::RunReport{}, false);
            if (!written) std::_Exit(96);
            ::kill(::getpid(), SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const bool kept = fs::remove(report);
            std::_Exit(kept ? 3 : 95);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace quorvel::runner
