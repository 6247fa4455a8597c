#pragma once
// {{name}} placeholder substitution and the strict-variable check.
//
// A placeholder is "{{", optional white space, a name (an ASCII letter or
// "_", then letters, digits, "_", "." or "-"), optional white space, "}}".
// Substitution replaces each variable's placeholders, variables taken in
// ascending name order, each pass working on the previous pass's result; the
// spaced form {{ name }} is replaced too, so that what the strict check
// accepts is what gets sent (a variable whose name is no placeholder name,
// such as "a b", is replaced only where "{{a b}}" stands exactly). Values are
// inserted verbatim. Utility placeholders ({{$uuid}} and the rest) are
// expanded last, over the whole result.

#include <concepts>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/engine/core/engine_error.hpp"

namespace quorvel::engine {

// Variable name to value, iterated in ascending byte order of the names.
using VariableMap = std::map<std::string, std::string>;

// The most one substituted text may grow to. A few short values that each
// name the next one twice double the text per variable, and utilities can
// ask for long values; the size is checked as the text grows, so reaching
// the ceiling costs no more than the ceiling. A text written longer than
// this may still be sent, but not grow.
inline constexpr std::size_t kMaxSubstitutedBytes = std::size_t{64} * 1024 * 1024;

// The ceiling for a text of `written` bytes: kMaxSubstitutedBytes, or the
// text's own size when it is already longer.
constexpr std::size_t substitution_ceiling(std::size_t written) {
    return written > kMaxSubstitutedBytes ? written : kMaxSubstitutedBytes;
}

// The EngineError::Body of a text that would grow past `ceiling` bytes.
EngineError substituted_text_too_long(std::size_t ceiling);

// The text with every variable placeholder replaced, utility placeholders
// left as written. Fails only when the result would grow past
// substitution_ceiling() of the text (EngineError::Body).
[[nodiscard]] std::expected<std::string, EngineError> substitute_variables(
    std::string_view text, const VariableMap& variables);

// The text with every variable placeholder replaced and utilities expanded.
// Fails only with EngineError::Body: when a {{$randomString N}} asks for more
// than the generator's limit, or when the result would grow past
// substitution_ceiling() of the text.
[[nodiscard]] std::expected<std::string, EngineError> substitute(std::string_view text,
                                                                 const VariableMap& variables);

// The names of the text's placeholders that no variable has, in order of
// first appearance, without repeats. Utility placeholders never count.
std::vector<std::string> unresolved_placeholders(std::string_view text,
                                                 const VariableMap& variables);

// The first name unresolved_placeholders would report, without building the list.
std::optional<std::string> first_unresolved_placeholder(std::string_view text,
                                                        const VariableMap& variables);

// Whether the text holds a variable placeholder (spaced or not, defined or
// not) or the start of a utility placeholder. Callers that must re-check a
// substituted value (a file path that has to stay inside the workspace, say)
// ask this of the text as written.
bool has_placeholder(std::string_view text);

// Strict substitution: when `strict` is set and the text (as written, before
// any substitution) holds an unresolved placeholder, fails with
// EngineError::UnresolvedVariable naming the first one, the label that
// `label()` returns and the `scope` its variables came from. `label` is
// called at most once, and only on an error.
// With `strict` clear, unresolved placeholders stay as written. An
// over-long {{$randomString}}, and a text that grows past its ceiling, fail
// with EngineError::Body whose message begins with the label.
template <typename LabelFn>
requires std::invocable<LabelFn&> std::expected<std::string, EngineError> substitute_checked(
    std::string_view text, const VariableMap& variables, bool strict, LabelFn&& label,
    EngineError::Scope scope = EngineError::Scope::environment) {
    if (strict) {
        if (auto name = first_unresolved_placeholder(text, variables)) {
            return std::unexpected(
                EngineError::unresolved_variable(std::move(*name), std::string(label()), scope));
        }
    }
    auto result = substitute(text, variables);
    if (!result && result.error().kind() == EngineError::Kind::Body) {
        result.error().prefix_message(label());
    }
    return result;
}

}  // namespace quorvel::engine
