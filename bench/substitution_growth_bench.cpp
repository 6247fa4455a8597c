// Peak memory and time of resolving one request whose body grows by
// substitution: variables that each name the next one twice (the text
// doubles per variable), and {{$randomString 1048576}} repeated, written
// out or multiplied by such variables. Each case runs in a child process of
// its own (child_peak.hpp). With the 64 MiB ceiling
// on a substituted text every case stays near or below it, however far the
// input would grow.
// Usage: substitution_growth_bench

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "child_peak.hpp"
#include "quorvel/engine/placeholder/request_resolution.hpp"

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

// Resolves the case's request; what was sent, or the refusal.
std::string resolve_case(const Case& c) {
    Request request;
    request.name = "bench";
    request.url = "http://127.0.0.1/";
    request.body = quorvel::schema::Body{};
    request.body->content = c.body;
    const auto resolved = quorvel::engine::resolve(request, c.environment, false);
    return resolved ? fmt::format("sent {} bytes", resolved->body->content.size())
                    : std::string("refused at the ceiling");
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
        const auto m = quorvel::bench::measure_in_child([&] { return resolve_case(c); });
        fmt::print("{:<44} {:>10.1f} {:>14.1f}  {}\n", c.name, m.ms,
                   static_cast<double>(m.peak_kib) / 1024.0, m.outcome);
        std::fflush(stdout);
    }
    return 0;
}
