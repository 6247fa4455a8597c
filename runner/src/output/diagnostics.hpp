#pragma once

// Every line the runner writes to standard error goes through here, so that
// no secret value known to the run can leak into a CI log through an error
// or warning message (an engine error quoting a response, a secrets command's
// stderr, …). Texts are redacted exactly like report texts.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::runner::output {

// Adds values to the process-wide set used for redaction. Call as soon as a
// command has collected the secret values of its run. Values already known
// are not added again, so a command may call it after every data row.
// Thread-safe.
void remember_secret_values(std::span<const std::string> values);

// Appends to `into` each value it does not hold yet, keeping order: the
// credential values a run collects row after row stay one entry each.
void merge_secret_values(std::vector<std::string>& into, std::vector<std::string> values);

// Forgets every remembered value (for tests).
void forget_secret_values();

// The text with every remembered non-empty value replaced, longest first,
// with "<redacted>". Messages are not cut.
std::string redact_diagnostic(std::string_view text);

// "error: {message}\n" on standard error, redacted. The message may span
// lines of the program's own; every text from outside in it must already be
// escaped with text::outside_text.
void print_error(std::string_view message);
// "warning: {message}\n", redacted; a warning is one line, so every tab, line
// feed and carriage return in it is escaped too.
void print_warning(std::string_view message);
// "{text}\n" on standard error, redacted, without a prefix; lines as for
// print_error.
void print_diagnostic(std::string_view text);

}  // namespace quorvel::runner::output
