#pragma once
// The small text expressions chain nodes compute with: lenient substitution
// of node parameters, arithmetic, conditions, router rules, named text
// transforms and list texts (numbers are read and written by text/number_text).
// All are pure functions; only eval_number can fail (by answering nothing).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/core/substitution.hpp"
#include "quorvel/schema/records/chain.hpp"
#include "quorvel/schema/records/record.hpp"

namespace quorvel::engine::chain {

// The text with every {{name}} of a chain variable replaced and utility
// placeholders expanded; unknown placeholders stay as written. Never fails:
// should a utility refuse (an over-long random string), the text comes back
// with only the variables replaced, and a text that would grow past the
// substitution ceiling comes back as written.
std::string resolve(std::string_view text, const VariableMap& variables);

// Arithmetic over + - * / % and parentheses with unary minus; nothing for
// any text outside that grammar.
std::optional<double> eval_number(std::string_view expression);

// A comparison (== != >= <= > <, numeric when both sides are numbers, else
// on the texts with surrounding quotes stripped) or, without an operator,
// the text's truth.
bool eval_condition(std::string_view condition);

// A blank expression matches; else the resolved expression's condition.
bool rule_matches(const schema::BranchRule& rule, const VariableMap& variables);

// The named operation (trim, length, jsonpath, uppercase, lowercase,
// base64encode, base64decode) applied to the value; unknown names pass the
// value through. `config` supplies the jsonpath's `path`.
std::string transform(std::string_view op, std::string_view value, const schema::TextMap& config);

// A JSON array's elements (strings as their value, others as compact JSON),
// else the comma-separated pieces trimmed; blank text has no items.
std::vector<std::string> parse_list(std::string_view text);

}  // namespace quorvel::engine::chain
