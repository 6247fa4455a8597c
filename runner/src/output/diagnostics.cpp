#include "output/diagnostics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "quorvel/engine/report/redaction.hpp"
#include "text/visible_text.hpp"

namespace quorvel::runner::output {
namespace {

struct KnownSecrets {
    std::mutex lock;
    std::vector<std::string> values;
    engine::report::Redactor redactor;
};

// Never destroyed: a diagnostic may still be printed while statics go away.
KnownSecrets& known_secrets() {
    static auto* secrets = new KnownSecrets;
    return *secrets;
}

// Redacted first, so that a secret is matched on its raw bytes; then made
// safe for a terminal or a log. A message may span the program's own lines,
// with every text from outside in it already escaped (outside_text); a
// warning is one line, escaped whole.
void write_stderr(std::string_view prefix, std::string_view message, runner::text::Layout layout) {
    const std::string line = fmt::format(
        "{}{}\n", prefix, runner::text::visible_text(redact_diagnostic(message), layout));
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void remember_secret_values(std::span<const std::string> values) {
    auto& secrets = known_secrets();
    std::lock_guard guard(secrets.lock);
    const std::size_t before = secrets.values.size();
    merge_secret_values(secrets.values, {values.begin(), values.end()});
    // Rebuilding the redactor is the costly part; skip it when nothing is new.
    if (secrets.values.size() != before)
        secrets.redactor = engine::report::Redactor(secrets.values);
}

void merge_secret_values(std::vector<std::string>& into, std::vector<std::string> values) {
    for (auto& value : values) {
        if (std::find(into.begin(), into.end(), value) == into.end())
            into.push_back(std::move(value));
    }
}

void forget_secret_values() {
    auto& secrets = known_secrets();
    std::lock_guard guard(secrets.lock);
    secrets.values.clear();
    secrets.redactor = engine::report::Redactor();
}

std::string redact_diagnostic(std::string_view text) {
    auto& secrets = known_secrets();
    std::lock_guard guard(secrets.lock);
    return secrets.redactor.redact(text);
}

void print_error(std::string_view message) {
    write_stderr("error: ", message, runner::text::Layout::kept);
}

void print_warning(std::string_view message) {
    write_stderr("warning: ", message, runner::text::Layout::escaped);
}

void print_diagnostic(std::string_view text) {
    write_stderr("", text, runner::text::Layout::kept);
}

}  // namespace quorvel::runner::output
