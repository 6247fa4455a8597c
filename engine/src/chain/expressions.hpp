#pragma once
// The small text expressions chain nodes compute with: arithmetic,
// conditions, router rules and named text transforms (node parameters are
// substituted leniently, placeholder/substitution; list texts are
// check/list_text; numbers are read and written by text/number_text).
// All are pure functions; only eval_number can fail (by answering nothing).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/schema/records/chain.hpp"
#include "quorvel/schema/records/record.hpp"

namespace quorvel::engine::chain {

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

}  // namespace quorvel::engine::chain
