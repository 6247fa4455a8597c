#pragma once

// The parsed command line: the global options plus the one command chosen.
// Values are exactly as written (no trimming, no expansion, no checks that a
// path exists); what each value means is the business of the command that
// uses it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::runner::cli {

// The values of --reporter, in declaration order.
enum class ReporterKind { pretty, junit, json };
// The values of --fail-on, in declaration order.
enum class FailOn { breaking, any, never };

std::string_view name_of(ReporterKind kind);
std::string_view name_of(FailOn fail_on);
// Exact, case-sensitive matches of the names above.
std::optional<ReporterKind> reporter_kind_named(std::string_view name);
std::optional<FailOn> fail_on_named(std::string_view name);

struct Global {
    std::optional<std::filesystem::path> workspace;
    std::optional<std::string> env;
    std::vector<std::string> vars;  // `--var` texts in command-line order, unsplit
    std::optional<std::filesystem::path> secrets_file;
    std::optional<std::string> secrets_command;
    std::optional<std::string> sender;
    std::vector<ReporterKind> reporter;
    std::vector<std::filesystem::path> out;  // "-" stays "-": it means standard output
    std::optional<std::uint64_t> timeout;    // milliseconds
    bool insecure = false;
    bool no_strict_variables = false;
    bool no_color = false;
    bool operator==(const Global&) const = default;
};

struct ChainArgs {
    std::string name;
    std::optional<std::string> target;
    std::optional<std::filesystem::path> data;
    bool fail_fast = false;
    bool operator==(const ChainArgs&) const = default;
};

struct RequestArgs {
    std::string collection;
    std::string name;
    bool operator==(const RequestArgs&) const = default;
};

struct RunCommand {
    std::variant<ChainArgs, RequestArgs> what;
    bool operator==(const RunCommand&) const = default;
};

struct LintArgs {
    std::optional<std::string> chain;
    bool operator==(const LintArgs&) const = default;
};

enum class LsCommand { collections, chains, requests, providers, environments, senders };

enum class SecretsCommand { list };

struct ContractArgs {
    std::string provider;
    std::filesystem::path baseline;
    FailOn fail_on = FailOn::breaking;
    std::vector<std::string> allow;
    bool operator==(const ContractArgs&) const = default;
};

struct CheckCommand {
    ContractArgs contract;
    bool operator==(const CheckCommand&) const = default;
};

struct SpecArgs {
    std::string provider;
    std::filesystem::path out;
    bool operator==(const SpecArgs&) const = default;
};

struct SnapshotCommand {
    SpecArgs spec;
    bool operator==(const SnapshotCommand&) const = default;
};

using Command =
    std::variant<RunCommand, LintArgs, LsCommand, SecretsCommand, CheckCommand, SnapshotCommand>;

struct Cli {
    Global global;
    Command command;
    bool operator==(const Cli&) const = default;
};

}  // namespace quorvel::runner::cli
