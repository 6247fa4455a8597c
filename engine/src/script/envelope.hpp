#pragma once
// The script envelope every hook and node program answers with
// ({ok, error, out, set}), turned into an output value and variables; and
// the folding of a failed run's log lines into its error.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"

namespace quorvel::engine::script {

// How a failure is reported: hooks and nodes give Script errors, auth
// scripts Auth errors with the same texts.
enum class FailureKind { script, auth };
EngineError failure_of(FailureKind kind, std::string message);

// (out, the variables of `set`); "{label} returned non-JSON: {e}" or
// "{label}: {error}" ("unknown error" when the envelope gives none).
[[nodiscard]] std::expected<std::pair<nlohmann::ordered_json, VariableMap>, EngineError>
parse_envelope(std::string_view label, std::string_view envelope);

// A value's text: none for null, a string unquoted, "true"/"false", a
// number as the JSON writer prints it, containers as compact JSON.
std::optional<std::string> scalarize(const nlohmann::ordered_json& value);

// A node's output as variables: an object's non-null members by name,
// nothing for null, any other value under `name`.
VariableMap json_to_vars(const nlohmann::ordered_json& value, std::string_view name);

// With log lines, an error (Script, or Auth for auth scripts) of the
// failure's display text followed by " (log: a | b)"; without, the failure
// unchanged.
EngineError with_logs(EngineError failure, const std::vector<std::string>& logs,
                      FailureKind kind = FailureKind::script);

}  // namespace quorvel::engine::script
