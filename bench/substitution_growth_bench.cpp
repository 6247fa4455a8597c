// Peak memory and time of resolving one request whose body grows by
// substitution: variables that each name the next one twice (the text
// doubles per variable), and {{$randomString 1048576}} repeated, written
// out or multiplied by such variables. Each case runs in a child process of
// its own, so its peak resident size (from wait4) is its own; the time is
// the child's wall time for the resolution alone. With the 64 MiB ceiling
// on a substituted text every case stays near or below it, however far the
// input would grow.
// Usage: substitution_growth_bench

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "quorvel/engine/core/request_resolution.hpp"

namespace {

using quorvel::schema::Environment;
using quorvel::schema::Request;

struct Case {
    std::string name;
    std::string body;
    Environment environment;
};

std::string two_digits(int i) {
    return fmt::format("v{:02}", i);
}

// {{v00}} with `count` variables, each naming the next twice, the last
// holding `last`.
Case doubling(int count, std::string last, std::string name) {
    Case c{std::move(name), "{{v00}}", {"bench", {}}};
    for (int i = 0; i < count; ++i) {
        const std::string next = "{{" + two_digits(i + 1) + "}}";
        c.environment.variables[two_digits(i)] = i + 1 < count ? next + next : last;
    }
    return c;
}

Case repeated_random(int times) {
    Case c{fmt::format("{{{{$randomString 1048576}}}} x {}", times), "", {"bench", {}}};
    for (int i = 0; i < times; ++i)
        c.body += "{{$randomString 1048576}}";
    return c;
}

struct Measured {
    std::string outcome;
    double ms = 0;
    long peak_kib = 0;
};

// Runs the case in a child; the child writes its outcome and time to a pipe.
Measured measure(const Case& c) {
    int fds[2];
    if (pipe(fds) != 0) return {"pipe failed"};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        Request request;
        request.name = "bench";
        request.url = "http://127.0.0.1/";
        request.body = quorvel::schema::Body{};
        request.body->content = c.body;
        const auto start = std::chrono::steady_clock::now();
        const auto resolved = quorvel::engine::resolve(request, c.environment, false);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const std::string outcome =
            resolved ? fmt::format("sent {} bytes", resolved->body->content.size())
                     : std::string("refused at the ceiling");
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

}  // namespace

int main() {
    std::vector<Case> cases;
    for (const int count : {16, 20, 24, 25, 27, 30, 40})
        cases.push_back(doubling(count, "x", fmt::format("{} doubling variables", count)));
    for (const int times : {16, 64, 65, 1000})
        cases.push_back(repeated_random(times));
    for (const int count : {6, 7, 12})
        cases.push_back(
            doubling(count, "{{$randomString 1048576}}",
                     fmt::format("{{{{$randomString 1048576}}}} x 2^{} by variables", count - 1)));

    fmt::print("{:<44} {:>10} {:>14}  {}\n", "case", "time ms", "peak RSS MiB", "outcome");
    for (const Case& c : cases) {
        const Measured m = measure(c);
        fmt::print("{:<44} {:>10.1f} {:>14.1f}  {}\n", c.name, m.ms,
                   static_cast<double>(m.peak_kib) / 1024.0, m.outcome);
        std::fflush(stdout);
    }
    return 0;
}
