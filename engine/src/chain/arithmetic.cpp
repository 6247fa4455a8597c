// The math node's arithmetic: a tokenizer and a recursive descent over
// sum = term {(+|-) term}, term = factor {(*|/|%) factor},
// factor = number | - factor | ( sum ).

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chain/expressions.hpp"

namespace quorvel::engine::chain {
namespace {

// Deeper nesting than this is refused rather than risking the stack on a
// hostile expression.
constexpr std::size_t kMaxDepth = 256;

struct Token {
    char op = 0;  // 0 for a number
    double number = 0;
};

// Signs are not part of numbers: "1-2" gives three tokens, and the parser decides what a minus
// means. One unknown character refuses the whole text, so "1e5" fails at the e.
std::optional<std::vector<Token>> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '(' ||
                   c == ')') {
            tokens.push_back(Token{c, 0});
            ++i;
        } else if ((c >= '0' && c <= '9') || c == '.') {
            const std::size_t start = i;
            std::size_t points = 0;
            while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) {
                if (text[i] == '.') ++points;
                ++i;
            }
            const std::string_view run = text.substr(start, i - start);
            // ".5" and "5." pass on to from_chars; "1.2.3" and a lone point are refused.
            if (points > 1 || run == ".") return std::nullopt;
            double value = 0;
            const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value,
                                                   std::chars_format::fixed);
            if (end != run.data() + run.size()) return std::nullopt;
            // from_chars leaves value untouched when out of range. strtod gives infinity for a
            // number too large and zero or a tiny value for one too small, so neither is a syntax
            // error.
            if (ec == std::errc::result_out_of_range) {
                value = std::strtod(std::string(run).c_str(), nullptr);
            } else if (ec != std::errc{}) {
                return std::nullopt;
            }
            tokens.push_back(Token{0, value});
        } else {
            return std::nullopt;
        }
    }
    return tokens;
}

// The methods share pos_: each starts at it and leaves it just past what it consumed. An empty
// result passes straight up, with no attempt at another reading.
class Parser {
  public:
    explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

    std::optional<double> whole() {
        auto value = sum(0);
        // Leftover tokens mean a malformed text: "1 2" yields 1 with one token unread, and is
        // refused.
        if (!value || pos_ != tokens_.size()) return std::nullopt;
        return value;
    }

  private:
    bool at(char op) const { return pos_ < tokens_.size() && tokens_[pos_].op == op; }

    // The loop groups from the left, so 10-4-3 is (10-4)-3 = 3.
    std::optional<double> sum(std::size_t depth) {
        auto left = term(depth);
        if (!left) return std::nullopt;
        while (at('+') || at('-')) {
            const char op = tokens_[pos_++].op;
            auto right = term(depth);
            if (!right) return std::nullopt;
            *left = op == '+' ? *left + *right : *left - *right;
        }
        return left;
    }

    // Division by zero follows floating point and gives infinity or NaN, not an empty result. The
    // remainder works on fractions and takes the left side's sign: 7.5 % 2 is 1.5 and -7 % 3 is
    // -1.
    std::optional<double> term(std::size_t depth) {
        auto left = factor(depth);
        if (!left) return std::nullopt;
        while (at('*') || at('/') || at('%')) {
            const char op = tokens_[pos_++].op;
            auto right = factor(depth);
            if (!right) return std::nullopt;
            if (op == '*') {
                *left *= *right;
            } else if (op == '/') {
                *left /= *right;
            } else {
                *left = std::fmod(*left, *right);
            }
        }
        return left;
    }

    // Only a minus or a parenthesis raises depth, as only these recurse; a long flat sum stays at
    // the same depth.
    std::optional<double> factor(std::size_t depth) {
        if (depth > kMaxDepth || pos_ >= tokens_.size()) return std::nullopt;
        const Token& token = tokens_[pos_];
        if (token.op == 0) {
            ++pos_;
            return token.number;
        }
        if (token.op == '-') {
            ++pos_;
            auto inner = factor(depth + 1);
            if (!inner) return std::nullopt;
            return -*inner;
        }
        if (token.op == '(') {
            ++pos_;
            auto inner = sum(depth + 1);
            // In "(1+2" the tokens run out here, at() returns false and the expression is refused.
            if (!inner || !at(')')) return std::nullopt;
            ++pos_;
            return inner;
        }
        // An operator other than minus, or a closing parenthesis, cannot start a factor, so "2*+3"
        // and "()" fail.
        return std::nullopt;
    }

    const std::vector<Token>& tokens_;
    std::size_t pos_ = 0;
};

}  // namespace

// Empty or blank text has no value rather than zero.
std::optional<double> eval_number(std::string_view expression) {
    const auto tokens = tokenize(expression);
    if (!tokens || tokens->empty()) return std::nullopt;
    return Parser(*tokens).whole();
}

}  // namespace quorvel::engine::chain
