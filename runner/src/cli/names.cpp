/*
 * Converts the reporter and fail-on enums to and from their command-line names, using an
 * enumerator's integer value as its table index so that both directions agree.
 */
#include "quorvel/runner/cli/cli.hpp"

namespace quorvel::runner::cli {
namespace {

// Order matters: `junit` at index 1 must be the enumerator with value 1. A new entry also means
// raising the loop bound of 3.
constexpr std::string_view kReporterNames[] = {"pretty", "junit", "json"};
constexpr std::string_view kFailOnNames[] = {"breaking", "any", "never"};

}  // namespace

std::string_view name_of(ReporterKind kind) {
    return kReporterNames[static_cast<int>(kind)];
}
std::string_view name_of(FailOn fail_on) {
    return kFailOnNames[static_cast<int>(fail_on)];
}

std::optional<ReporterKind> reporter_kind_named(std::string_view name) {
    for (int i = 0; i < 3; ++i) {
        if (kReporterNames[i] == name) return static_cast<ReporterKind>(i);
    }
    return std::nullopt;
}

std::optional<FailOn> fail_on_named(std::string_view name) {
    for (int i = 0; i < 3; ++i) {
        if (kFailOnNames[i] == name) return static_cast<FailOn>(i);
    }
    return std::nullopt;
}

}  // namespace quorvel::runner::cli
