// Conditions, router rules and transforms.

#include "chain/expressions.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "dynamic/utility_values.hpp"
#include "quorvel/engine/base/header_lookup.hpp"
#include "quorvel/engine/path/selection.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "text/number_text.hpp"

namespace quorvel::engine::chain {
namespace {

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
    return left < right;
}

}  // namespace

bool eval_condition(std::string_view condition) {
    const std::string_view text = text::trim(condition);
    constexpr std::array<std::string_view, 6> operators{"==", "!=", ">=", "<=", ">", "<"};
    for (const std::string_view op : operators) {
        const auto at = text.find(op);
        if (at == std::string_view::npos) continue;
        const std::string_view left = text::trim(text.substr(0, at));
        const std::string_view right = text::trim(text.substr(at + op.size()));
        const auto left_number = text::read_number(left);
        const auto right_number = text::read_number(right);
        if (left_number && right_number) return compare(op, *left_number, *right_number);
        return compare(op, strip_quotes(left), strip_quotes(right));
    }
    return !(text.empty() || text == "0" || engine::equals_ignoring_ascii_case(text, "false"));
}

bool rule_matches(const schema::BranchRule& rule, const VariableMap& variables) {
    if (text::trim(rule.expr).empty()) return true;
    return eval_condition(substitute_leniently(rule.expr, variables));
}

}  // namespace quorvel::engine::chain
