/*
 * Builds the console text of a run in one string: specs, suites with their cases, contract
 * findings, then the summary. Colour codes come from a Palette chosen once at the start, so the
 * same format calls serve coloured and plain output. append_case writes the lines of one case and
 * hands failures and errors to append_problem, while render_console keeps the counts that decide
 * between PASS and FAIL.
 */
#include "output/console_report.hpp"

#include <fmt/format.h>

#include "text/visible_text.hpp"

namespace quorvel::runner::output {
namespace {

namespace report = engine::report;

constexpr std::size_t kDetailLinesShown = 20;
constexpr std::string_view kIndent = "       ";  // seven spaces under a case line

struct Palette {
    std::string_view reset, dim, bold, green, red, yellow;
};

Palette palette(bool colour) {
    if (!colour) return {};
    // Filled by position, so the order here must match the members of Palette: reset, dim, bold,
    // green, red, yellow.
    return {"\x1b[0m", "\x1b[2m", "\x1b[1m", "\x1b[32m", "\x1b[31m", "\x1b[33m"};
}

// The texts tag_of gives are all four characters wide, padded where needed, so that case names
// start in the same column.
struct Tag {
    std::string_view text;
    std::string_view colour;
};

// Names, messages, reasons, findings and details come from workspace files,
// API descriptions, peers, token servers and scripts. Every control in them,
// line feed included, is written as an escape, so that only the report
// decides where a line starts; a detail is split into the lines it shows
// before its lines are escaped.
std::string shown(std::string_view text) {
    return runner::text::outside_text(text);
}

// Makes one visitor out of several lambdas. An outcome type added to the variant without a lambda
// for it stops both std::visit calls from compiling.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

Tag tag_of(const report::CaseOutcome& outcome, const Palette& p) {
    return std::visit(Overloaded{
                          [&](const report::Passed&) {
                              return Tag{"ok  ", p.green};
                          },
                          [&](const report::Failed&) {
                              return Tag{"FAIL", p.red};
                          },
                          [&](const report::Errored&) {
                              return Tag{"ERR ", p.red};
                          },
                          [&](const report::Skipped&) {
                              return Tag{"skip", p.dim};
                          },
                      },
                      outcome);
}

// Lines split at "\n", a "\r" before it dropped; a final "\n" starts no line.
std::vector<std::string_view> detail_lines(std::string_view detail) {
    // The views point into the caller's text and must not outlive it.
    std::vector<std::string_view> lines;
    while (!detail.empty()) {
        // For example, "a\r\nb\n" gives "a" and "b", "\n\n" gives two empty lines, and an empty
        // detail gives none.
        const auto end = detail.find('\n');
        std::string_view line = detail.substr(0, end);
        // Without a line feed after it, a final "\r" is part of the line and stays.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        detail.remove_prefix(end + 1);
    }
    return lines;
}

void append_problem(std::string& out, std::string_view message, std::string_view detail,
                    const Palette& p) {
    out += fmt::format("{}{}\n", kIndent, shown(message));
    const auto lines = detail_lines(detail);
    // A detail of 25 lines shows its first 20, each closed with its own reset so that dimming does
    // not run into the next line.
    for (std::size_t i = 0; i < lines.size() && i < kDetailLinesShown; ++i) {
        out += fmt::format("{}{}{}{}\n", kIndent, p.dim, shown(lines[i]), p.reset);
    }
}

void append_case(std::string& out, const report::ReportCase& c, const Palette& p) {
    const Tag tag = tag_of(c.outcome, p);
    out += fmt::format("  {}{}{} {} {}({} ms){}\n", tag.colour, tag.text, p.reset, shown(c.name),
                       p.dim, c.duration_ms, p.reset);
    // Depends on the property alone, whatever the outcome, and only the exact text "true" counts.
    if (const auto flaky = c.properties.find("quorvel.flaky");
        flaky != c.properties.end() && flaky->second == "true") {
        out += fmt::format("{}{}flaky — passed on a retry{}\n", kIndent, p.yellow, p.reset);
    }
    // A passed case matches no branch and adds nothing more; a skipped one adds a line only when
    // it has a reason, which avoids an empty indented line.
    if (const auto* failed = std::get_if<report::Failed>(&c.outcome)) {
        append_problem(out, failed->message, failed->detail, p);
    } else if (const auto* errored = std::get_if<report::Errored>(&c.outcome)) {
        append_problem(out, errored->message, errored->detail, p);
    } else if (const auto* skipped = std::get_if<report::Skipped>(&c.outcome)) {
        if (!skipped->reason.empty()) {
            out += fmt::format("{}{}{}{}\n", kIndent, p.dim, shown(skipped->reason), p.reset);
        }
    }
}

}  // namespace

std::string render_console(const report::RunReport& run, bool colour) {
    const Palette p = palette(colour);
    std::string out;

    for (const auto& spec : run.specs) {
        out += fmt::format("{}spec{} {} ({})", p.dim, p.reset, shown(spec.id), shown(spec.kind));
        if (spec.version) out += fmt::format(" @ {}", shown(*spec.version));
        out += "\n";
    }

    std::size_t passed = 0, failed = 0, errored = 0, skipped = 0;
    for (const auto& suite : run.suites) {
        out += fmt::format("{}{}{}\n", p.bold, shown(suite.name), p.reset);
        for (const auto& c : suite.cases) {
            append_case(out, c, p);
            // Each case raises exactly one counter, so the four numbers in the summary add up to
            // the number of cases.
            std::visit(Overloaded{
                           [&](const report::Passed&) { ++passed; },
                           [&](const report::Failed&) { ++failed; },
                           [&](const report::Errored&) { ++errored; },
                           [&](const report::Skipped&) { ++skipped; },
                       },
                       c.outcome);
        }
    }

    std::size_t breaking = 0;
    // Without findings, both this section and the contract part of the summary are left out.
    if (!run.drift.empty()) {
        out += fmt::format("\n{}contract{}\n", p.bold, p.reset);
        for (const auto& finding : run.drift) {
            if (finding.breaking) ++breaking;
            const std::string_view label = finding.breaking ? "BREAKING" : "compatible";
            const std::string_view label_colour = finding.breaking ? p.red : p.yellow;
            out +=
                fmt::format("  {}{}{}  {} [{}] {}\n", label_colour, label, p.reset,
                            shown(finding.operation), shown(finding.rule), shown(finding.message));
        }
    }

    // Skipped cases and compatible findings do not fail a run, so a report with no cases and no
    // findings reads PASS. One breaking finding is enough for FAIL even when every case passed.
    const bool failing = failed > 0 || errored > 0 || breaking > 0;
    const std::string status = failing ? fmt::format("{}FAIL{}", p.red, p.reset)
                                       : fmt::format("{}PASS{}", p.green, p.reset);
    // Five findings of which two are breaking give "2 breaking + 3 compatible". The subtraction
    // cannot wrap, because `breaking` counts a subset of run.drift.
    const std::string contract =
        run.drift.empty() ? std::string()
                          : fmt::format(", {} breaking + {} compatible contract change(s)",
                                        breaking, run.drift.size() - breaking);
    out +=
        fmt::format("\n{}  {} passed, {} failed, {} errored, {} skipped{}  {}({} ms){}\n", status,
                    passed, failed, errored, skipped, contract, p.dim, run.duration_ms, p.reset);
    return out;
}

}  // namespace quorvel::runner::output
