#pragma once
// Runs one piece of work in a child process of its own, so that its peak
// resident size (from wait4) is its own and a case that runs out of memory
// ends only its child. The work returns a line describing its outcome; the
// time is the child's wall time for the work alone.

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace quorvel::bench {

struct Measured {
    std::string outcome;
    double ms = 0;
    long peak_kib = 0;
};

template <typename Work>
Measured measure_in_child(Work&& work) {
    int fds[2];
    if (pipe(fds) != 0) return {"pipe failed"};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const auto start = std::chrono::steady_clock::now();
        const std::string outcome = work();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const std::string line = fmt::format("{:.1f}\t{}", ms, outcome);
        [[maybe_unused]] const auto written = write(fds[1], line.data(), line.size());
        _exit(0);
    }
    close(fds[1]);
    std::string line;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Measured m;
    m.peak_kib = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line.find('\t') == std::string::npos) {
        m.outcome = "the child failed (out of memory?)";
        return m;
    }
    m.ms = std::stod(line.substr(0, line.find('\t')));
    m.outcome = line.substr(line.find('\t') + 1);
    return m;
}

}  // namespace quorvel::bench
