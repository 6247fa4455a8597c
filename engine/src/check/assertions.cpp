// Evaluating one assertion: the actual value from its source, the resolved
// expected text, then the operator's test and its reason on failure.

#include "quorvel/engine/check/assertions.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <cmath>

#include "check/list_text.hpp"
#include "path/member_scan.hpp"
#include "quorvel/engine/path/selection.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/engine/text/unicode_case.hpp"
#include "quorvel/engine/text/unicode_text.hpp"
#include "quorvel/schema/records/enums.hpp"
#include "text/number_text.hpp"

namespace quorvel::engine::check {
namespace {

using schema::AssertOp;
using schema::AssertSource;

// Takes digits from the low end and reverses them: 205 is gathered as "502" and returned as "205".
// Zero is answered first because the loop would leave it as empty text.
std::string decimal(Millis128 value) {
    if (value == 0) return "0";
    std::string digits;
    while (value > 0) {
        digits += static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    }
    return {digits.rbegin(), digits.rend()};
}

// The actual value, or the selection error that ends the assertion.
struct Actual {
    std::optional<std::string> value;
    std::optional<std::string> selection_error;
    // A many-node path that selected no node: its text is `[]`, but there
    // is nothing there for `exists` to find.
    bool selected_nothing = false;
};

// An empty Actual means there is nothing to look at, and each operator decides what that means for
// it; a selection_error ends the assertion before any operator is asked. A missing path is treated
// as an empty one.
Actual actual_value(const schema::Assertion& assertion, const AssertionContext& context) {
    const std::string_view path = assertion.path ? std::string_view(*assertion.path) : "";
    const EngineResponse* response = context.response;
    switch (assertion.source) {
        case AssertSource::status:
            if (!response) return {};
            return {std::to_string(response->status), {}};
        case AssertSource::body: {
            if (!response) return {};
            // The commonest check reads one member: a scan answers it,
            // where it can, without building the document.
            if (auto scanned = path::scan_member_text(response->body, path)) {
                return {std::move(*scanned), {}};
            }
            const path::Document* document = context.parsed_body->get();
            // A body that does not parse counts as absent here, not as an error, so `ne` and
            // `isEmpty` pass on it while `eq` fails.
            if (!document) return {};
            auto selected = path::select(*document, path);
            // A failed selection is kept apart from an absent value, because otherwise `ne` or
            // `notContains` would pass on a path that could not be evaluated.
            if (!selected) return {std::nullopt, selected.error().display()};
            if (!*selected) return {};
            const bool nothing = (*selected)->many && (*selected)->count == 0;
            return {std::move((*selected)->text), {}, nothing};
        }
        case AssertSource::header: {
            if (!response) return {};
            auto value = response->header(path);
            if (!value) return {};
            return {std::string(*value), {}};
        }
        case AssertSource::var: {
            auto it = context.variables.find(std::string(path));
            if (it == context.variables.end()) return {};
            return {it->second, {}};
        }
        case AssertSource::duration:
            if (!response) return {};
            return {decimal(response->duration_ms), {}};
        case AssertSource::size:
            if (!response) return {};
            // The raw body is measured when there is one, and only otherwise the body that the
            // other checks read.
            return {std::to_string(response->raw_body ? response->raw_body->size()
                                                      : response->body.size()),
                    {}};
        case AssertSource::cookie:
            // The first cookie with exactly this name wins when several share it. Cookies come
            // from the context, so this works without a response.
            for (const auto& cookie : context.cookies) {
                if (cookie.name == path) return {cookie.value, {}};
            }
            return {};
    }
    return {};
}

std::string not_present(const std::string& label) {
    return fmt::format("not present (nothing at {})", label);
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

// The failure reason of an operator, or nothing when it passed.
using Reason = std::optional<std::string>;

// Both sides are trimmed and compared as numbers, so "10" is greater than "9" here although it
// sorts before it as text. An absent value or one that is not a number fails with its own reason.
Reason numeric(AssertOp op, const std::optional<std::string>& actual, const std::string& expected,
               const std::string& label) {
    if (!actual) return not_present(label);
    const auto x = text::read_number(text::trim(*actual));
    if (!x)
        return fmt::format("{} is not a number (this is a numeric comparison)",
                           quote_text(*actual));
    // Answered before the expected text is read as a single number, which "1..10" is not.
    if (op == AssertOp::between) {
        const auto range = parse_range(expected);
        if (!range) {
            return fmt::format("expected a range like \"1..10\" (or \"1,10\"), got {}",
                               quote_text(expected));
        }
        // Written as "inside the range" so that a NaN on either side fails,
        // as it does for every other numeric comparison.
        if (!(*x >= range->first && *x <= range->second)) {
            return fmt::format("expected between {} and {} (inclusive), got {}",
                               text::format_number(range->first),
                               text::format_number(range->second), text::format_number(*x));
        }
        return std::nullopt;
    }
    const auto e = text::read_number(text::trim(expected));
    if (!e) {
        return fmt::format("expected value {} is not a number (this is a numeric comparison)",
                           quote_text(expected));
    }
    bool ok = false;
    std::string_view symbol;
    switch (op) {
        case AssertOp::gt:
            ok = *x > *e;
            symbol = ">";
            break;
        case AssertOp::gte:
            ok = *x >= *e;
            symbol = ">=";
            break;
        case AssertOp::lt:
            ok = *x < *e;
            symbol = "<";
            break;
        case AssertOp::lte:
            ok = *x <= *e;
            symbol = "<=";
            break;
        // Only the numeric comparisons are sent here (between is answered
        // above); should another ever be, it fails rather than passes.
        case AssertOp::eq:
        case AssertOp::ne:
        case AssertOp::contains:
        case AssertOp::notContains:
        case AssertOp::startsWith:
        case AssertOp::endsWith:
        case AssertOp::between:
        case AssertOp::exists:
        case AssertOp::isEmpty:
        case AssertOp::length:
        case AssertOp::in:
        case AssertOp::notIn:
        case AssertOp::matches:
        case AssertOp::schema:
            return fmt::format("{} is not a numeric comparison", schema::canonical_name(op));
    }
    if (ok) return std::nullopt;
    return fmt::format("expected {} {}, got {}", symbol, text::format_number(*e),
                       text::format_number(*x));
}

// What is counted depends on the content: `[1,2,3]` has length 3, its items, and not 7, its
// characters. JSON strings and numbers are not containers, so their text is counted as it stands.
Reason length(const std::string& actual, const std::string& expected) {
    std::size_t count = 0;
    std::string_view unit = "characters";
    auto document = path::parse_document(actual);
    std::optional<text::JsonTree::Value> json;
    // std::get throws when the variant holds something else, so is_xml() is asked first; XML is
    // then counted in characters.
    if (document && !document->is_xml())
        json = std::get<path::Document::Json>(document->value).value.root();
    if (json && json->is_array()) {
        count = json->size();
        unit = "array items";
    } else if (json && json->is_object()) {
        count = json->size();
        unit = "object keys";
    } else {
        count = text::char_count(actual);
    }
    const auto comparator = parse_comparator(text::trim(expected));
    if (!comparator) {
        return fmt::format("expected a count like \"3\", \">=1\", \"<10\" or \"1..5\", got {}",
                           quote_text(expected));
    }
    // With three items, ">=1" becomes `ge` with bound 1, and 3 >= 1 passes.
    if (compare_values(*comparator, static_cast<double>(count))) return std::nullopt;
    return fmt::format("expected length {}, got {} ({})", comparator_text(*comparator), count,
                       unit);
}

// Bounds given the wrong way round are swapped, so "10..1" means 1 to 10. Each side is trimmed,
// which allows "1 .. 10".
std::optional<std::pair<double, double>> number_pair(std::string_view left,
                                                     std::string_view right) {
    const auto a = text::read_number(text::trim(left));
    const auto b = text::read_number(text::trim(right));
    if (!a || !b) return std::nullopt;
    if (*b < *a) return std::pair{*b, *a};
    return std::pair{*a, *b};
}

Reason schema_reason(const schema::Assertion& assertion, const AssertionContext& context,
                     const std::string& expected);

// Answers none for a pass. Absent values follow one pattern: `ne`, `notContains`, `isEmpty` and
// `notIn` pass, since what they rule out is not there, while the other operators that read the
// value fail. `schema` ignores `actual` and reads the body through the context.
Reason apply(const schema::Assertion& assertion, const AssertionContext& context,
             const std::optional<std::string>& actual, const std::string& expected,
             const std::string& label) {
    // Absent and empty values look the same in `a`, so branches where the difference matters must
    // test `actual` itself.
    const std::string_view a = actual ? std::string_view(*actual) : std::string_view{};
    switch (assertion.op) {
        case AssertOp::eq:
            // An absent value does not equal an empty expected text.
            if (actual && a == expected) return std::nullopt;
            return fmt::format("expected {}, got {}", quote_text(expected), quote_text(a));
        case AssertOp::ne:
            if (!actual || a != expected) return std::nullopt;
            return fmt::format("expected anything but {}, got it", quote_text(expected));
        case AssertOp::contains:
            if (!actual) return not_present(label);
            // An empty expected text is found at position 0 of every present value, so `contains`
            // passes with it and `notContains` fails.
            if (a.find(expected) != std::string_view::npos) return std::nullopt;
            return fmt::format("{} does not contain {}", quote_text(a), quote_text(expected));
        case AssertOp::notContains:
            if (!actual || a.find(expected) == std::string_view::npos) return std::nullopt;
            return fmt::format("{} contains {}", quote_text(a), quote_text(expected));
        case AssertOp::startsWith:
            if (!actual) return not_present(label);
            if (a.starts_with(expected)) return std::nullopt;
            return fmt::format("{} does not start with {}", quote_text(a), quote_text(expected));
        case AssertOp::endsWith:
            if (!actual) return not_present(label);
            if (a.ends_with(expected)) return std::nullopt;
            return fmt::format("{} does not end with {}", quote_text(a), quote_text(expected));
        case AssertOp::gt:
        case AssertOp::gte:
        case AssertOp::lt:
        case AssertOp::lte:
        case AssertOp::between:
            return numeric(assertion.op, actual, expected, label);
        case AssertOp::exists:
            if (!actual) return not_present(label);
            // Presence alone is not enough: an empty header or variable fails `exists`.
            if (!a.empty()) return std::nullopt;
            return std::string("present but empty");
        case AssertOp::isEmpty: {
            if (!actual || a.empty()) return std::nullopt;
            const auto trimmed = text::trim(a);
            // An empty array or object counts as empty even with blanks around it. The match is on
            // the text, so `[ ]` does not count, and neither does a value made only of blanks.
            if (trimmed == "[]" || trimmed == "{}") return std::nullopt;
            return fmt::format("expected empty, got {}", quote_text(a));
        }
        case AssertOp::length:
            if (!actual) return not_present(label);
            return length(*actual, expected);
        case AssertOp::in:
        case AssertOp::notIn: {
            const bool want_in = assertion.op == AssertOp::in;
            // The cast to Reason gives both arms of the conditional one type.
            if (!actual) return want_in ? Reason(not_present(label)) : std::nullopt;
            const auto items = parse_list(expected);
            const auto trimmed = text::trim(a);
            bool found = false;
            for (const auto& item : items) {
                if (item == trimmed) {
                    found = true;
                    break;
                }
            }
            // One search serves both operators: it passes when being in the list agrees with what
            // was wanted. The value is compared trimmed but quoted untrimmed in the reason.
            if (found == want_in) return std::nullopt;
            // The format text is chosen while running, so fmt cannot check it at compile time and
            // needs fmt::runtime.
            return fmt::format(
                fmt::runtime(want_in ? "{} is not one of [{}]" : "{} is one of [{}]"),
                quote_text(a), join(items, ", "));
        }
        case AssertOp::matches: {
            RE2::Options options;
            // Keeps RE2 from logging a bad pattern itself; its error text goes into the reason
            // instead.
            options.set_log_errors(false);
            const RE2 pattern(expected, options);
            // Checked before the value, so a bad pattern is reported even when there is nothing to
            // match.
            if (!pattern.ok()) {
                return fmt::format("{} is not a valid regular expression: {}", quote_text(expected),
                                   pattern.error());
            }
            if (!actual) return not_present(label);
            // The pattern may match anywhere in the value: `b` matches "abc", and an exact match
            // needs `^` and `$`.
            if (RE2::PartialMatch(a, pattern)) return std::nullopt;
            return fmt::format("{} does not match /{}/", quote_text(a), expected);
        }
        case AssertOp::schema:
            return schema_reason(assertion, context, expected);
    }
    return std::nullopt;
}

// Integer, unsigned and real values all answer "number", the single kind check_schema() uses for
// declared integers and numbers.
std::string_view json_kind(const text::JsonTree::Value& value) {
    switch (value.kind()) {
        case text::JsonKind::boolean:
            return "boolean";
        case text::JsonKind::integer:
        case text::JsonKind::unsigned_integer:
        case text::JsonKind::real:
            return "number";
        case text::JsonKind::string:
            return "string";
        case text::JsonKind::array:
            return "array";
        case text::JsonKind::object:
            return "object";
        case text::JsonKind::null:
            break;
    }
    return "null";
}

// Checks what must be in place in turn, the source, a response and declared schemas, so the reason
// names the first thing missing. Only then is the body compared with the fields declared for one
// status.
Reason schema_reason(const schema::Assertion& assertion, const AssertionContext& context,
                     const std::string& expected) {
    if (assertion.source != AssertSource::body) {
        return fmt::format(
            "the schema operator validates the response body — change the source from `{}` to "
            "`body`",
            schema::name_of(assertion.source));
    }
    if (!context.response) return std::string("no response in scope to validate against the spec");
    if (context.declared_responses.empty()) {
        return std::string(
            "no declared response schema in scope — bind this request to an API provider's "
            "OpenAPI spec (the schema operator reads that endpoint's declared response)");
    }
    // The expected text names the status whose schema applies, and blank means the response's own.
    // With "201" the body is checked against the 201 fields even if the response was a 200.
    const auto trimmed = text::trim(expected);
    const std::string key =
        trimmed.empty() ? std::to_string(context.response->status) : std::string(trimmed);
    const DeclaredResponse* chosen = nullptr;
    for (const auto& declared : context.declared_responses) {
        if (declared.status == key) {
            chosen = &declared;
            break;
        }
    }
    // A second pass rather than one combined loop, so an exact status wins even when `default` is
    // listed before it.
    if (!chosen) {
        for (const auto& declared : context.declared_responses) {
            if (declared.status == "default") {
                chosen = &declared;
                break;
            }
        }
    }
    if (!chosen) {
        std::vector<std::string> statuses;
        for (const auto& declared : context.declared_responses)
            statuses.push_back(declared.status);
        return fmt::format("the spec declares no response for status {} (it declares {})", key,
                           join(statuses, ", "));
    }
    // Without declared fields there is nothing to compare, so the assertion passes before the body
    // is parsed, whatever the body holds.
    if (chosen->fields.empty()) return std::nullopt;
    const path::Document* document = context.parsed_body->get();
    if (!document || document->is_xml()) {
        return fmt::format("body is not JSON, but the spec declares {} field(s) for status {}",
                           chosen->fields.size(), chosen->status);
    }
    const auto body = std::get<path::Document::Json>(document->value).value.root();
    std::vector<std::string> problems;
    if (body.is_array()) {
        // For a list response only the first item is checked against the fields, and an empty list
        // passes since it has no item to check.
        if (body.empty()) return std::nullopt;
        check_schema(chosen->fields, body.first_child(), "[]", 0, problems);
    } else {
        check_schema(chosen->fields, body, "", 0, problems);
    }
    if (problems.empty()) return std::nullopt;
    // With 7 problems the reason starts with the total, lists five and ends in "+2 more", which
    // keeps it readable for large bodies.
    const std::size_t shown = std::min<std::size_t>(problems.size(), 5);
    std::string list =
        join(std::vector<std::string>(problems.begin(), problems.begin() + shown), "; ");
    if (problems.size() > 5) list += fmt::format("; +{} more", problems.size() - 5);
    return fmt::format("{} problem(s) against the declared {} schema: {}", problems.size(),
                       chosen->status, list);
}

}  // namespace

// The label opens each failure message and names the place in "not present" reasons.
std::string source_label(const schema::Assertion& assertion) {
    const std::string path = assertion.path.value_or("");
    switch (assertion.source) {
        case AssertSource::status:
            return "status";
        case AssertSource::body:
            // The body alone tells a missing path from an empty one: none gives "body", `id` gives
            // "body.id". The other sources with a path show empty brackets when it is missing.
            return assertion.path ? "body." + path : "body";
        case AssertSource::header:
            return "header[" + path + "]";
        case AssertSource::var:
            return "{{" + path + "}}";
        case AssertSource::duration:
            return "duration";
        case AssertSource::size:
            return "size";
        case AssertSource::cookie:
            return "cookie[" + path + "]";
    }
    return {};
}

// `..` is looked for first and settles the form: "1.5..2.5" splits into 1.5 and 2.5, since single
// dots do not match, while "1,5..10" fails on its left side and is not tried again at the comma.
std::optional<std::pair<double, double>> parse_range(std::string_view text) {
    if (const auto dots = text.find(".."); dots != std::string_view::npos) {
        return number_pair(text.substr(0, dots), text.substr(dots + 2));
    }
    if (const auto comma = text.find(','); comma != std::string_view::npos) {
        return number_pair(text.substr(0, comma), text.substr(comma + 1));
    }
    return std::nullopt;
}

std::optional<Comparator> parse_comparator(std::string_view text) {
    using Kind = Comparator::Kind;
    struct Prefix {
        std::string_view text;
        Kind kind;
    };
    // The longer signs must be tried first: ">=1" also starts with ">", and would then leave "=1",
    // which is not a number.
    constexpr Prefix two[] = {
        {">=", Kind::ge}, {"<=", Kind::le}, {"!=", Kind::ne}, {"==", Kind::eq}};
    constexpr Prefix one[] = {{"<", Kind::lt}, {"=", Kind::eq}, {">", Kind::gt}};
    for (const auto& group : {std::span<const Prefix>(two), std::span<const Prefix>(one)}) {
        for (const auto& prefix : group) {
            if (!text.starts_with(prefix.text)) continue;
            const auto bound = text::read_number(text::trim(text.substr(prefix.text.size())));
            // Once a sign has matched, text after it that is not a number is refused outright and
            // not tried as a range.
            if (!bound) return std::nullopt;
            // The kind decides which numbers count: `bound` for the single comparisons, `lower`
            // and `upper` for `between`. The unused ones are set to 0.
            return Comparator{prefix.kind, *bound, 0, 0};
        }
    }
    if (const auto range = parse_range(text)) {
        return Comparator{Kind::between, 0, range->first, range->second};
    }
    // A bare number means equality, so "3", "=3" and "==3" give the same comparator.
    if (const auto plain = text::read_number(text)) return Comparator{Kind::eq, *plain, 0, 0};
    return std::nullopt;
}

// Compares doubles exactly, with no tolerance, and both ends of a range are included. The lengths
// passed in by length() are whole numbers, which a double holds exactly up to 2^53.
bool compare_values(const Comparator& comparator, double value) {
    using Kind = Comparator::Kind;
    switch (comparator.kind) {
        case Kind::eq:
            return value == comparator.bound;
        case Kind::ne:
            return value != comparator.bound;
        case Kind::gt:
            return value > comparator.bound;
        case Kind::ge:
            return value >= comparator.bound;
        case Kind::lt:
            return value < comparator.bound;
        case Kind::le:
            return value <= comparator.bound;
        case Kind::between:
            return value >= comparator.lower && value <= comparator.upper;
    }
    return false;
}

// Writes the comparator as it was understood, not as it was typed: "=3" and "==3" read like a
// plain 3, and a range typed as "5..1" comes out with the lower bound first.
std::string comparator_text(const Comparator& comparator) {
    using Kind = Comparator::Kind;
    const std::string bound = text::format_number(comparator.bound);
    switch (comparator.kind) {
        case Kind::eq:
            return bound;
        case Kind::ne:
            return "!= " + bound;
        case Kind::gt:
            return "> " + bound;
        case Kind::ge:
            return ">= " + bound;
        case Kind::lt:
            return "< " + bound;
        case Kind::le:
            return "<= " + bound;
        case Kind::between:
            return text::format_number(comparator.lower) + ".." +
                   text::format_number(comparator.upper);
    }
    return bound;
}

// Collects problems instead of stopping at the first, so one failure can show several. Members the
// schema does not declare are not reported.
void check_schema(std::span<const DeclaredField> fields, const text::JsonTree::Value& value,
                  std::string_view prefix, int depth, std::vector<std::string>& problems) {
    // Levels 0 to 6 are checked and deeper ones are left alone, which bounds the recursion. A
    // value that is not an object has no members to look up and adds no problem.
    if (depth >= 7 || !value.is_object() || fields.empty()) return;
    for (const auto& field : fields) {
        // The prefix builds up the way down: a list response starts at "[]", its field `items`
        // becomes "[].items", and a field `id` in that array's first item becomes "[].items[].id".
        const std::string path =
            prefix.empty() ? field.name : fmt::format("{}.{}", prefix, field.name);
        const auto member = value.find(field.name);
        if (!member) {
            if (field.required) {
                problems.push_back(
                    fmt::format("missing required field {} ({})", quote_text(path), field.type));
            }
            continue;
        }
        // A null member passes for any declared type, and it also satisfies `required`, which asks
        // only that the member is there.
        if (member->is_null()) continue;
        const std::string type = text::to_lower_ascii(text::trim(field.type));
        std::string_view kind;
        // Only the start of the lowercased type is compared, so a type with details after its
        // name, such as "array<string>", is still recognised.
        if (type.starts_with("array")) {
            kind = "array";
        } else if (type.starts_with("object")) {
            kind = "object";
        } else if (type.starts_with("enum")) {
            kind = {};
        } else if (type.starts_with("string")) {
            kind = "string";
        } else if (type.starts_with("integer") || type.starts_with("number")) {
            kind = "number";
        } else if (type.starts_with("boolean")) {
            kind = "boolean";
        }
        // Enums and type names not recognised above have no JSON kind to compare with; their
        // nested fields are not looked at either.
        if (kind.empty()) continue;
        const auto actual_kind = json_kind(*member);
        if (actual_kind != kind) {
            problems.push_back(fmt::format("{} is {} in the spec, got {}", quote_text(path),
                                           field.type, actual_kind));
            // A member of the wrong kind is reported once, without a list of everything missing
            // beneath it.
            continue;
        }
        if (field.fields.empty()) continue;
        if (member->is_object()) {
            check_schema(field.fields, *member, path, depth + 1, problems);
        } else if (member->is_array() && !member->empty()) {
            // Nested arrays are judged by their first item too, as the top level is in
            // schema_reason().
            check_schema(field.fields, member->first_child(), path + "[]", depth + 1, problems);
        }
    }
}

namespace {

// The context with a parsed body to read: the caller's, or `own`.
AssertionContext with_body(const AssertionContext& context, ParsedBody& own) {
    // The copy may point at `own`, so `own` must outlive it; both callers keep the two in the same
    // function.
    AssertionContext full = context;
    if (!full.parsed_body) full.parsed_body = &own;
    return full;
}

// `context.parsed_body` is set.
AssertionResult evaluate_with(const schema::Assertion& assertion, const AssertionContext& context) {
    // `passed` is written only on failure, so a pass relies on the value AssertionResult starts
    // with.
    AssertionResult result;
    result.label = source_label(assertion);
    Actual actual = actual_value(assertion, context);
    // Without this, `exists` would see the two characters `[]` and pass. Other operators keep that
    // text, so `isEmpty` passes on a path that matched nothing.
    if (actual.selected_nothing && assertion.op == AssertOp::exists) actual.value.reset();
    // No operator has run at this point, so the result shows the expected text as written,
    // placeholders included, and no actual value.
    if (actual.selection_error) {
        result.expected = assertion.expected;
        result.message = result.label + ": " + *actual.selection_error;
        result.passed = false;
        return result;
    }
    // A missing expected text is tested as an empty one, while result.expected stays unset so that
    // the two can be told apart in the report.
    const std::string expected = assertion.expected
                                     ? substitute_leniently(*assertion.expected, context.variables)
                                     : std::string();
    if (assertion.expected) result.expected = expected;
    if (auto reason = apply(assertion, context, actual.value, expected, result.label)) {
        result.message = result.label + ": " + *reason;
        result.passed = false;
    }
    // Moved only now, because apply() above still reads it.
    result.actual = std::move(actual.value);
    return result;
}

}  // namespace

// Parses on the first call and keeps the outcome. read_ is set before the attempt, so a body that
// fails to parse is not tried again by the next assertion. Null means no response or no readable
// document; otherwise the pointer leads into this object and is valid only as long as it lives.
const path::Document* ParsedBody::get() {
    if (!read_) {
        read_ = true;
        if (response_) {
            if (auto document = path::parse_document(response_->body))
                document_ = std::move(*document);
        }
    }
    return document_ ? &*document_ : nullptr;
}

AssertionResult evaluate_assertion(const schema::Assertion& assertion,
                                   const AssertionContext& context) {
    // Costs no parse by itself: the body is read when an assertion first calls get(), and this
    // object goes unused when the caller brought one.
    ParsedBody own(context.response);
    return evaluate_with(assertion, with_body(context, own));
}

std::vector<AssertionResult> evaluate_assertions_with(std::span<const schema::Assertion> assertions,
                                                      const AssertionContext& context) {
    // One parsed body serves the whole batch, so ten assertions on the same response parse it at
    // most once. It must be declared before `full`, which may point to it.
    ParsedBody own(context.response);
    const AssertionContext full = with_body(context, own);
    std::vector<AssertionResult> results;
    results.reserve(assertions.size());
    for (const auto& assertion : assertions)
        results.push_back(evaluate_with(assertion, full));
    return results;
}

}  // namespace quorvel::engine::check
