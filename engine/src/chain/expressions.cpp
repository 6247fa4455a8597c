// Lenient substitution, conditions, router rules and list texts.

#include "chain/expressions.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "dynamic/utility_values.hpp"
#include "quorvel/engine/core/header_lookup.hpp"
#include "quorvel/engine/path/selection.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "text/number_text.hpp"

namespace quorvel::engine::chain {
namespace {

// Double quotes go first, then single ones, and the two ends need not match: "'a'" inside double
// quotes becomes a, while a double-quoted text inside single quotes keeps its double quotes.
std::string_view strip_quotes(std::string_view text) {
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    while (!text.empty() && text.front() == '\'')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '\'')
        text.remove_suffix(1);
    return text;
}

template <typename T>
bool compare(std::string_view op, const T& left, const T& right) {
    if (op == "==") return left == right;
    if (op == "!=") return left != right;
    if (op == ">=") return left >= right;
    if (op == "<=") return left <= right;
    if (op == ">") return left > right;
    // Whatever is left is "<", the last operator eval_condition tries; a new operator needs its
    // own line above.
    return left < right;
}

}  // namespace

std::string resolve(std::string_view text, const VariableMap& variables) {
    if (auto substituted = engine::substitute(text, variables)) return std::move(*substituted);
    // A refused utility value: keep the variables' part. A text that would
    // grow past the ceiling stays as written.
    if (auto replaced = engine::substitute_variables(text, variables)) return std::move(*replaced);
    return std::string(text);
}

bool eval_condition(std::string_view condition) {
    const std::string_view text = text::trim(condition);
    // Two-character operators come first, or "3 >= 2" would be cut at ">" and leave "= 2" on the
    // right. The order of this list decides the split, not the position in the text: "a < b == c"
    // is split at "==".
    constexpr std::array<std::string_view, 6> operators{"==", "!=", ">=", "<=", ">", "<"};
    for (const std::string_view op : operators) {
        const auto at = text.find(op);
        if (at == std::string_view::npos) continue;
        const std::string_view left = text::trim(text.substr(0, at));
        const std::string_view right = text::trim(text.substr(at + op.size()));
        const auto left_number = text::read_number(left);
        const auto right_number = text::read_number(right);
        // Numbers must be compared as numbers: "10 > 9" holds here, but as texts "10" sorts before
        // "9". One side that is not a number makes both sides texts.
        if (left_number && right_number) return compare(op, *left_number, *right_number);
        return compare(op, strip_quotes(left), strip_quotes(right));
    }
    // Without an operator just three texts are false: blank, "0" and "false" in any case. The test
    // is on the text, so "0.0" is true.
    return !(text.empty() || text == "0" || engine::equals_ignoring_ascii_case(text, "false"));
}

bool rule_matches(const schema::BranchRule& rule, const VariableMap& variables) {
    // The blank test looks at the expression as written. One that becomes blank only after
    // substitution goes on to eval_condition and does not match.
    if (text::trim(rule.expr).empty()) return true;
    return eval_condition(resolve(rule.expr, variables));
}

std::vector<std::string> parse_list(std::string_view list) {
    std::vector<std::string> items;
    const std::string_view trimmed = text::trim(list);
    if (trimmed.starts_with('[')) {
        if (const auto value = path::parse_json_value(trimmed, path::NumberTexts::kept)) {
            if (value->is_array()) {
                for (const auto& element : *value) {
                    items.push_back(element.is_string() ? element.get<std::string>()
                                                        : text::compact_json(element));
                }
                // Returning inside the array branch makes "[]" an empty list. A text that opens
                // with a bracket but is not a JSON array falls through to the comma split, so "[a,
                // b" gives "[a" and "b".
                return items;
            }
        }
    }
    // Without this a blank text would give one empty item, since the loop below adds a piece
    // before it looks for the end.
    if (trimmed.empty()) return items;
    std::size_t start = 0;
    for (;;) {
        const auto comma = list.find(',', start);
        const auto piece = list.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Empty pieces are kept so that positions hold: "a,,b" gives three items and "a," gives
        // two.
        items.emplace_back(text::trim(piece));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return items;
}

}  // namespace quorvel::engine::chain
