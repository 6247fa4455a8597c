// The XPath subset: "/" and "//" steps of names, "*", "@attr" and "text()",
// each followed by predicates [n], [name], [name='v'], [name!='v'] or [*].
// Names lose their namespace prefix, as the XML model keeps local names.

#include <fmt/format.h>

#include <charconv>

#include "path/path_chars.hpp"
#include "quorvel/engine/path/syntax.hpp"

namespace quorvel::engine::path {
namespace {

// Only the first colon counts: `ns:id` gives `id`, and `a:b:c` gives `b:c`. A name whose first
// colon is its last character stays whole, so that it does not become empty.
std::string_view local_part(std::string_view name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || colon + 1 == name.size()) return name;
    return name.substr(colon + 1);
}

// Gives the one spelling under which steps and predicates store a name: `text()` becomes `#text`,
// `@x:id` becomes `@id`, and `x:id` becomes `id`. The `@` is taken off before the prefix is cut
// and put back afterwards, as it would otherwise be lost with the prefix.
std::string normalise_name(std::string_view name) {
    if (name == "text()") return "#text";
    if (name.starts_with('@')) {
        // Built in place: "@" + std::string trips a false -Wrestrict in g++ 12.
        const std::string_view local = local_part(name.substr(1));
        // The string is filled with `@` and then overwritten from index 1, which leaves the
        // leading `@` in place.
        std::string attribute(local.size() + 1, '@');
        local.copy(attribute.data() + 1, local.size());
        return attribute;
    }
    return std::string(local_part(name));
}

// A `]` ends a step although no `[` is open there, so that for `/a]` the step reader stops at it
// and `read` reports it as unexpected.
bool is_step_end(char32_t c) {
    return c == '/' || c == '[' || c == ']';
}

// Walks by decoded character rather than by byte, since the white space test judges whole
// characters.
bool has_space(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const text::DecodedChar c = text::decode_at(text, at);
        if (text::is_space(c.value)) return true;
        at += c.length;
    }
    return false;
}

// Whether a name (a step, or the name of a predicate) is one this subset
// reads as a name: full XPath would read a space, `|`, a parenthesis, an
// `@` past the first character or `@*` as something else (an operator, a
// union, a function, an attribute wildcard), so matching them as literal
// names would silently select nothing.
bool is_plain_name(std::string_view name) {
    if (name == "." || name == ".." || has_space(name)) return false;
    if (name.find_first_of("|()") != std::string_view::npos) return false;
    // The search starts at index 1 so that the `@` of an attribute passes, while `a@b` and `@@a`
    // are refused.
    if (name.find('@', 1) != std::string_view::npos) return false;
    // Compared after normalising, so that a prefixed wildcard such as `@ns:*` is refused along
    // with `@*`.
    return normalise_name(name) != "@*";
}

// The same for the name inside a predicate, where a path (`b/c`), a
// comparison other than `=` and `!=`, or a sum on a position (`1+1`,
// `-1`) would be read as more than a name.
bool is_predicate_name(std::string_view name) {
    if (!is_plain_name(name) || name.find_first_of("/<>") != std::string_view::npos) return false;
    // The name must not be empty here; `read_predicate` refuses empty content and an empty left
    // side before it calls this.
    const char first = name.front();
    // Only the first character is tested, so `-1` and `1+1` are refused but a name with a hyphen
    // further in, such as `line-no`, is kept.
    return !(first == '-' || first == '+' || (first >= '0' && first <= '9'));
}

// A comparison's value: one quoted literal without its own quote inside,
// or a bare word; anything else is an expression (`'x' and @b='y'`).
bool is_plain_value(std::string_view value) {
    // Inside a quoted literal only the quote that opened it is refused, so the other kind of quote
    // may appear in the value.
    if (is_quoted(value)) {
        return value.substr(1, value.size() - 2).find(value.front()) == std::string_view::npos;
    }
    return !has_space(value) && value.find_first_of("'\"=()|<>") == std::string_view::npos;
}

// Reads one path from left to right. The position is handed to the step and predicate readers and
// comes back advanced, while both append to `steps_`, so a predicate directly follows the step it
// belongs to. `read` moves `steps_` into its result, so a reader serves for one path, and the text
// it views must outlive it.
class XPathReader {
  public:
    explicit XPathReader(std::string_view text) : text_(text), chars_(text) {}

    // Alternates between one step and its predicates until the text ends. For `//a[1]/b` the steps
    // are a descendant `a`, a predicate with position 0, and a child `b`.
    [[nodiscard]] std::expected<ParsedPath, PathError> read() {
        std::size_t pos = 0;
        while (pos < chars_.size() && text::is_space(chars_.at(pos)))
            ++pos;
        if (pos == chars_.size()) return fail("empty path", 0);
        if (chars_.at(pos) != '/') return unexpected_at(pos);
        // One slash asks for a child and two for a descendant. A third is left for `read_step`,
        // which finds an empty name there and fails.
        bool descendant = chars_.is(pos + 1, '/');
        pos += descendant ? 2 : 1;
        for (;;) {
            auto after_step = read_step(pos, descendant);
            if (!after_step) return std::unexpected(after_step.error());
            auto after_predicates = read_predicates(*after_step);
            if (!after_predicates) return std::unexpected(after_predicates.error());
            pos = *after_predicates;
            // The end is accepted only after a complete step, so a path with a closing slash goes
            // round once more and fails for want of a name.
            if (pos == chars_.size()) break;
            // Catches text directly after a predicate, such as the `b` in `/a[1]b`.
            if (chars_.at(pos) != '/') return unexpected_at(pos);
            descendant = chars_.is(pos + 1, '/');
            pos += descendant ? 2 : 1;
        }
        return ParsedPath{std::move(steps_), std::string(text_), true};
    }

  private:
    static std::unexpected<PathError> fail(std::string message, std::size_t position) {
        return std::unexpected(PathError{std::move(message), position});
    }

    std::unexpected<PathError> unexpected_at(std::size_t pos) const {
        std::string shown;
        text::append_utf8(shown, chars_.at(pos));
        return fail(fmt::format("unexpected `{}` in a path", shown), pos);
    }

    [[nodiscard]] std::expected<std::size_t, PathError> read_step(std::size_t begin,
                                                                  bool descendant) {
        // Tested before the name is read, because `/[1]` would otherwise be reported as a missing
        // name.
        if (chars_.is(begin, '[')) {
            return fail("a predicate needs a step before it (try `line[1]`)", begin);
        }
        std::size_t end = begin;
        while (end < chars_.size() && !is_step_end(chars_.at(end)))
            ++end;
        const std::string_view step = text::trim(chars_.slice(begin, end));
        if (step.empty()) {
            // With `/a/` the step begins at 3, one past the end, so the error points at the last
            // character, index 2.
            const std::size_t at = begin < chars_.size() ? begin : chars_.size() - 1;
            return fail(descendant ? "`//` needs a name after it (try `//id`)"
                                   : "`/` needs a name after it",
                        at);
        }
        // `.` and `..` are the self and parent axes written short.
        if (step.find("::") != std::string_view::npos || step == "." || step == "..") {
            return fail(fmt::format("`{}` uses an XPath axis — only the child, `//` descendant "
                                    "and `@` attribute axes are supported",
                                    step),
                        begin);
        }
        // This check and the axis check above come before the general name test, which would
        // refuse the same steps with a less exact message.
        if (step.find_first_of("()") != std::string_view::npos && step != "text()") {
            return fail(fmt::format("`{}` is not supported — `text()` is the only function in "
                                    "this XPath subset",
                                    step),
                        begin);
        }
        // `text()` is let past by hand, since the name test refuses parentheses.
        if (step != "text()" && !is_plain_name(step)) {
            return fail(fmt::format("`{}` is not supported — a step is a name, `*`, `@name` or "
                                    "`text()`",
                                    step),
                        begin);
        }
        std::string name = normalise_name(step);
        // Tested on the normalised name, so `ns:*` counts as a wildcard too.
        if (name == "*") {
            steps_.push_back(descendant ? PathStep{PathStep::DescendantWildcard{}}
                                        : PathStep{PathStep::Wildcard{}});
        } else if (descendant) {
            steps_.push_back(PathStep{PathStep::Descendant{std::move(name)}});
        } else {
            steps_.push_back(PathStep{PathStep::Name{std::move(name)}});
        }
        // The end before trimming is returned, so the caller goes on at the delimiter and not at
        // white space before it.
        return end;
    }

    // Reads as many predicates as follow one another; `[a][1]` becomes two predicate steps in that
    // order. Errors inside a predicate carry the position of its `[`.
    [[nodiscard]] std::expected<std::size_t, PathError> read_predicates(std::size_t pos) {
        while (chars_.is(pos, '[')) {
            const std::size_t close = chars_.find(']', pos + 1);
            if (close == chars_.size()) return fail("unclosed `[` — add a matching `]`", pos);
            auto predicate = read_predicate(text::trim(chars_.slice(pos + 1, close)), pos);
            if (!predicate) return std::unexpected(predicate.error());
            steps_.push_back(PathStep{PathStep::Predicate{std::move(*predicate)}});
            pos = close + 1;
        }
        return pos;
    }

    // The order of the tests decides the meaning: `*`, then a position, then a comparison, and
    // only what is left is taken as a name.
    [[nodiscard]] static std::expected<PathPredicate, PathError> read_predicate(
        std::string_view content, std::size_t open) {
        if (content == "*") return PathPredicate{PathPredicate::All{}};
        if (content.empty()) return fail("`[]` needs a position, a name, or a comparison", open);
        if (all_ascii_digits(content)) {
            std::uint64_t position = 0;
            const auto [end, ec] =
                std::from_chars(content.data(), content.data() + content.size(), position);
            // Digits alone can still fail to convert, when the number does not fit in 64 bits.
            if (ec != std::errc{} || end != content.data() + content.size()) {
                return fail(fmt::format("`[{}]` is too large to be a position", content), open);
            }
            if (position == 0) {
                return fail("XPath positions start at 1 — `[1]` is the first node", open);
            }
            // Positions are stored from zero, so `[1]` is kept as 0. The check for zero above
            // keeps this subtraction from wrapping.
            return PathPredicate{PathPredicate::Position{position - 1}};
        }
        // `!=` is looked for before `=`, because in `a!='v'` a search for `=` would leave `a!` as
        // the name.
        std::size_t op = content.find("!=");
        std::size_t op_length = 2;
        const bool negate = op != std::string_view::npos;
        if (!negate) {
            op = content.find('=');
            op_length = 1;
        }
        const auto unsupported = [&] {
            return fail(fmt::format("`[{}]` is not supported — predicates may be a position "
                                    "(`[2]`), a name (`[@sku]`), a comparison (`[@type='a']`), "
                                    "or `[*]`",
                                    content),
                        open);
        };
        if (op != std::string_view::npos) {
            const std::string_view name = text::trim(content.substr(0, op));
            if (name.empty()) return fail("a comparison needs a name on the left", open);
            std::string_view value = text::trim(content.substr(op + op_length));
            // `text()` is accepted as the left side of a comparison, but alone, as `[text()]`, it
            // fails the name test further down.
            if ((name != "text()" && !is_predicate_name(name)) || !is_plain_value(value)) {
                return unsupported();
            }
            // The quotes come off only after the value was checked, since that check relies on
            // them. `[@type='a']` ends up as the name `@type` and the value `a`.
            if (is_quoted(value)) value = value.substr(1, value.size() - 2);
            return PathPredicate{
                PathPredicate::Compare{normalise_name(name), std::string(value), negate}};
        }
        if (!is_predicate_name(content)) return unsupported();
        return PathPredicate{PathPredicate::HasChild{normalise_name(content)}};
    }

    std::string_view text_;
    PathChars chars_;
    std::vector<PathStep> steps_;
};

}  // namespace

std::expected<ParsedPath, PathError> parse_xpath(std::string_view text) {
    return XPathReader(text).read();
}

}  // namespace quorvel::engine::path
