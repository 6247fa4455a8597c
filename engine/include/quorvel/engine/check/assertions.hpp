#pragma once
// The assertion evaluator shared by assert nodes and single requests. It
// never fails as a whole: every assertion gives one AssertionResult, and a
// missing value, an unreadable operand, a bad pattern or a missing schema is
// a failed result whose message says why ("{label}: {reason}").

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/engine/base/engine_response.hpp"
#include "quorvel/engine/path/selection.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine::check {

// One declared body field of an API description's response.
struct DeclaredField {
    std::string name;
    std::string type;  // as the description writes it: "string", "array of …", "enum: …"
    bool required = false;
    std::vector<DeclaredField> fields;  // object properties, or array item properties
    friend bool operator==(const DeclaredField&, const DeclaredField&) = default;
};

struct DeclaredResponse {
    std::string status;  // "200", "default", …
    std::vector<DeclaredField> fields;
    friend bool operator==(const DeclaredResponse&, const DeclaredResponse&) = default;
};

// A response body parsed on first use, at most once, for every assertion
// that reads it; assert nodes checking one response can share it. The
// response must outlive it.
class ParsedBody {
  public:
    explicit ParsedBody(const EngineResponse* response) : response_(response) {}
    const EngineResponse* response() const { return response_; }
    // The body as JSON or XML; null when it is neither (or there is no response).
    const path::Document* get();

  private:
    const EngineResponse* response_;
    bool read_ = false;
    std::optional<path::Document> document_;
};

// What one evaluation borrows; every member must outlive the call.
struct AssertionContext {
    const engine::VariableMap& variables;
    std::span<const JarCookie> cookies;                    // in jar order
    std::span<const DeclaredResponse> declared_responses;  // empty: no API description
    const EngineResponse* response = nullptr;              // none: no response in scope
    // The parsed body of `response` when the caller shares one between
    // evaluations; none: each evaluation parses its own.
    ParsedBody* parsed_body = nullptr;
};

struct AssertionResult {
    std::string label;
    std::optional<std::string> actual;
    std::optional<std::string> expected;  // resolved; absent when the assertion has none
    std::optional<std::string> message;   // present exactly when it failed
    bool passed = true;
    friend bool operator==(const AssertionResult&, const AssertionResult&) = default;
};

// The parsed operand of `length`.
struct Comparator {
    enum class Kind { eq, ne, gt, ge, lt, le, between };
    Kind kind = Kind::eq;
    double bound = 0;  // every kind but between
    double lower = 0;  // between: lower <= upper
    double upper = 0;
    friend bool operator==(const Comparator&, const Comparator&) = default;
};

std::vector<AssertionResult> evaluate_assertions_with(std::span<const schema::Assertion> assertions,
                                                      const AssertionContext& context);

AssertionResult evaluate_assertion(const schema::Assertion& assertion,
                                   const AssertionContext& context);

// "status", "body" / "body.{path}", "header[{path}]", "{{path}}", "duration",
// "size", "cookie[{path}]".
std::string source_label(const schema::Assertion& assertion);

// "a..b", else "a,b"; both sides numbers; ordered so lower <= upper.
std::optional<std::pair<double, double>> parse_range(std::string_view text);

// ">=n", "<=n", "!=n", "==n", "<n", "=n", ">n", a range, or a plain number.
std::optional<Comparator> parse_comparator(std::string_view text);
bool compare_values(const Comparator& comparator, double value);
std::string comparator_text(const Comparator& comparator);

// Appends the problems of a JSON value against declared fields; looks no
// deeper than depth 7.
void check_schema(std::span<const DeclaredField> fields, const text::JsonTree::Value& value,
                  std::string_view prefix, int depth, std::vector<std::string>& problems);

// The text between double quotes with \" \\ \t \r \n \0 escaped and other
// control characters as \u{hex}.
std::string quote_text(std::string_view text);

}  // namespace quorvel::engine::check
