// The dotted, JSONPath-like notation: an optional leading "$", a bare first
// name, then ".name", "..name", "[n]", "[*]" and "['key']" steps.

#include <fmt/format.h>

#include <charconv>

#include "path/path_chars.hpp"
#include "quorvel/engine/path/syntax.hpp"

namespace quorvel::engine::path {
namespace {

// A slash does not end a name, so it would otherwise be taken silently as part of the key.
constexpr std::string_view kSlashInName =
    "`/` is not part of a dotted path — an XPath expression must start with `/` (try "
    "`/order/line`), or quote the key if it really contains a slash (`['a/b']`)";

// `]` starts no step, but it must still end a name: in "a]" the name is "a", and the stray bracket
// is then reported by the main loop.
bool is_separator(char32_t c) {
    return c == '.' || c == '[' || c == ']';
}

// `'a','b'`: several quoted keys, which this notation does not select
// (as `'a',1` and `0,2` are not), rather than one key holding `','`.
bool is_union(std::string_view quoted) {
    // Expects text that has already passed is_quoted, as the first and last characters are dropped
    // unchecked.
    const char quote = quoted.front();
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    for (std::size_t at = inner.find(quote); at != std::string_view::npos;
         at = inner.find(quote, at + 1)) {
        // A quote counts as closing only when a comma follows it, with or without white space
        // between. So 'a' , 'b' is a union, while 'it's' stays one key.
        const std::string_view rest = text::trim_start(inner.substr(at + 1));
        if (rest.starts_with(',')) return true;
    }
    return false;
}

// Reads the path from left to right in one pass. Each helper takes the position where its step
// begins, adds to `steps_`, and returns the position after the step or an error. Positions index
// characters, not bytes, and errors carry them as they are.
class DottedReader {
  public:
    explicit DottedReader(std::string_view text) : text_(text), chars_(text) {}

    // Moves `steps_` into the result, so a reader is good for one call.
    [[nodiscard]] std::expected<ParsedPath, PathError> read() {
        std::size_t pos = 0;
        if (chars_.is(0, '$')) pos = 1;
        // Only the first name may come without a dot, so "order.id" and "$.order.id" give the same
        // steps. "$order" is accepted as well.
        if (pos < chars_.size() && !is_separator(chars_.at(pos))) {
            auto end = read_name(pos, false);
            if (!end) return std::unexpected(end.error());
            pos = *end;
        }
        while (pos < chars_.size()) {
            const char32_t c = chars_.at(pos);
            // A placeholder that each branch below overwrites or leaves by returning.
            std::expected<std::size_t, PathError> next = std::unexpected(PathError{});
            if (c == '[') {
                next = read_bracket(pos);
            } else if (c == '.') {
                next = read_dot(pos);
            } else {
                // Reached when something other than a dot or bracket follows a finished step, such
                // as the "b" in "a[0]b". The character is encoded again so that the message can
                // show it.
                std::string shown;
                text::append_utf8(shown, c);
                return fail(fmt::format("unexpected `{}` in a path", shown), pos);
            }
            if (!next) return std::unexpected(next.error());
            pos = *next;
        }
        // Covers both an empty text and a lone "$".
        if (steps_.empty()) return fail("empty path", 0);
        return ParsedPath{std::move(steps_), std::string(text_), false};
    }

  private:
    static std::unexpected<PathError> fail(std::string message, std::size_t position) {
        return std::unexpected(PathError{std::move(message), position});
    }

    // A bare name from `begin` to the next separator; returns where it ends.
    [[nodiscard]] std::expected<std::size_t, PathError> read_name(std::size_t begin,
                                                                  bool descendant) {
        std::size_t end = begin;
        while (end < chars_.size() && !is_separator(chars_.at(end)))
            ++end;
        // Looked for within the name only, so that a long path is read in
        // one pass.
        const std::size_t slash = chars_.find('/', begin, end);
        // The position given is that of the slash, not of the name's start.
        if (slash < end) return fail(std::string(kSlashInName), slash);
        const std::string_view name = chars_.slice(begin, end);
        // A bare `*` is a wildcard, while a quoted one in brackets is an ordinary key, because
        // read_bracket builds its Name directly.
        if (name == "*") {
            steps_.push_back(descendant ? PathStep{PathStep::DescendantWildcard{}}
                                        : PathStep{PathStep::Wildcard{}});
        } else if (descendant) {
            steps_.push_back(PathStep{PathStep::Descendant{std::string(name)}});
        } else {
            steps_.push_back(PathStep{PathStep::Name{std::string(name)}});
        }
        return end;
    }

    // Works out whether this is one dot or two and checks that a name follows; read_name itself
    // accepts an empty range, so the check has to come first.
    [[nodiscard]] std::expected<std::size_t, PathError> read_dot(std::size_t pos) {
        const bool descendant = chars_.is(pos + 1, '.');
        const std::size_t begin = pos + (descendant ? 2 : 1);
        if (chars_.is(begin, '[')) return begin;  // "$.[0]" reads as "$[0]"
        std::size_t end = begin;
        while (end < chars_.size() && !is_separator(chars_.at(end)))
            ++end;
        if (end == begin) {
            // At the end of the text there is no character to point at, so the error marks the
            // last one: for "$." that is position 1, the dot.
            const std::size_t at = begin < chars_.size() ? begin : chars_.size() - 1;
            return fail(descendant ? "`..` needs a field name after it (try `..id`)"
                                   : "`.` needs a field name after it",
                        at);
        }
        return read_name(begin, descendant);
    }

    // Takes everything up to the first `]`, trims it, and tells the forms apart by content. The
    // order of the tests matters: the empty case must come before the calls to front().
    [[nodiscard]] std::expected<std::size_t, PathError> read_bracket(std::size_t open) {
        const std::size_t close = chars_.find(']', open + 1);
        if (close == chars_.size()) return fail("unclosed `[` — add a matching `]`", open);
        const std::string_view content = text::trim(chars_.slice(open + 1, close));
        if (content == "*") {
            steps_.push_back(PathStep{PathStep::Wildcard{}});
        } else if (content.empty()) {
            return fail("`[]` needs a number, `*`, or a quoted key", open);
        } else if (all_ascii_digits(content)) {
            std::uint64_t index = 0;
            const auto [end, ec] =
                std::from_chars(content.data(), content.data() + content.size(), index);
            // The digits are already checked, so what can fail here is the range:
            // 18446744073709551616 is one more than 64 bits can hold.
            if (ec != std::errc{} || end != content.data() + content.size()) {
                return fail(fmt::format("`[{}]` is too large to be an index", content), open);
            }
            steps_.push_back(PathStep{PathStep::Index{index}});
        } else if (content.front() == '-' &&
                   (content.size() == 1 || all_ascii_digits(content.substr(1)))) {
            return fail("negative indexes aren't supported — count from the start", open);
        } else if (is_quoted(content) && !is_union(content)) {
            steps_.push_back(
                PathStep{PathStep::Name{std::string(content.substr(1, content.size() - 2))}});
        } else {
            return fail(fmt::format("`[{}]` must be a number, `*`, or a quoted key", content),
                        open);
        }
        // Past the bracket, so that the main loop can go straight on to the next step, as in
        // "[0][1]".
        return close + 1;
    }

    std::string_view text_;
    PathChars chars_;
    std::vector<PathStep> steps_;
};

}  // namespace

// The position counts from 0, so an unclosed bracket in "a[" is shown at character 1.
std::string PathError::display() const {
    return fmt::format("{} (at character {})", message, position);
}

std::expected<ParsedPath, PathError> parse_jsonpath(std::string_view text) {
    // The result holds its own copies of the text and names, so it does not depend on `text`
    // afterwards.
    return DottedReader(text).read();
}

// Looks only at the first character after white space, and does not check that the rest is a valid
// expression.
bool is_xpath_text(std::string_view text) {
    return text::trim_start(text).starts_with('/');
}

}  // namespace quorvel::engine::path
