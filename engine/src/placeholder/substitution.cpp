#include "quorvel/engine/placeholder/substitution.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "placeholder/inline_utilities.hpp"
#include "quorvel/engine/placeholder/placeholder_syntax.hpp"

namespace quorvel::engine {
namespace {

// If a placeholder for `name` starts at `open` (which points at "{{"), the
// index just past its "}}". White space around the name is allowed only for
// names the strict check can see; any other variable name (one the pattern
// cannot capture) is replaced only in its exact form.
std::optional<std::size_t> placeholder_end(std::string_view text, std::size_t open,
                                           std::string_view name, bool spaced) {
    const std::size_t start = open + kPlaceholderOpen.size();
    std::size_t i = spaced ? skip_placeholder_space(text, start) : start;
    if (text.substr(i, name.size()) != name) return std::nullopt;
    i = spaced ? skip_placeholder_space(text, i + name.size()) : i + name.size();
    if (text.substr(i, kPlaceholderClose.size()) != kPlaceholderClose) return std::nullopt;
    return i + kPlaceholderClose.size();
}

enum class Pass { unchanged, replaced, too_long };

// One pass for one variable: its placeholders in `text` replaced left to
// right, written to `out` (which must not hold `text`); the inserted value is
// not searched again. Unchanged, with `out` left as it is, when `text` has
// none; too_long as soon as `out` would pass `ceiling` bytes, before it does.
Pass replace_variable(std::string_view text, std::string_view name, std::string_view value,
                      std::size_t ceiling, std::string& out) {
    const bool spaced = is_placeholder_name(name);
    bool replaced = false;
    std::size_t copied = 0;
    std::size_t open = text.find(kPlaceholderOpen);
    while (open != std::string_view::npos) {
        if (const auto end = placeholder_end(text, open, name, spaced)) {
            if (!replaced) {
                // Room for one replacement, which is what most texts hold.
                out.clear();
                out.reserve(std::min(text.size() + value.size(), ceiling));
                replaced = true;
            }
            if (out.size() + (open - copied) + value.size() > ceiling) return Pass::too_long;
            out.append(text.substr(copied, open - copied));
            out.append(value);
            copied = *end;
            open = text.find(kPlaceholderOpen, copied);
        } else {
            open = text.find(kPlaceholderOpen, open + 1);
        }
    }
    if (!replaced) return Pass::unchanged;
    if (out.size() + (text.size() - copied) > ceiling) return Pass::too_long;
    out.append(text.substr(copied));
    return Pass::replaced;
}

template <typename OnName>
void for_each_placeholder_name(std::string_view text, OnName&& on_name) {
    for (auto found = find_placeholder(text); found; found = find_placeholder(text, found->end)) {
        if (!on_name(found->name)) return;
    }
}

}  // namespace

EngineError substituted_text_too_long(SubstitutionCeiling ceiling) {
    switch (ceiling.of) {
        case SubstitutionCeiling::Of::text:
            return EngineError::body(fmt::format(
                "the substituted text would grow past {} bytes, the most one text may hold — "
                "variables whose values name other variables, or utility placeholders asking for "
                "long values, multiply it",
                ceiling.bytes));
        case SubstitutionCeiling::Of::request:
            break;
    }
    return EngineError::body(fmt::format(
        "the request's substituted texts would together grow past {} bytes, the most one request "
        "may hold — a long value taken by many of its texts multiplies it; nothing was sent",
        kMaxRequestSubstitutedBytes));
}

std::expected<std::string, EngineError> substitute_variables(
    std::string_view text, const VariableMap& variables, std::optional<SubstitutionCeiling> given) {
    const SubstitutionCeiling ceiling = given.value_or(SubstitutionCeiling::for_text(text.size()));
    // Each pass reads the text as the one before left it and writes to the
    // other buffer; the text is copied only if no pass changes it.
    std::string current;
    std::string spare;
    std::string_view now = text;
    bool changed = false;
    for (const auto& [name, value] : variables) {
        if (now.find(kPlaceholderOpen) == std::string_view::npos) break;
        switch (replace_variable(now, name, value, ceiling.bytes, spare)) {
            case Pass::unchanged:
                break;
            case Pass::replaced:
                current.swap(spare);
                now = current;
                changed = true;
                break;
            case Pass::too_long:
                return std::unexpected(substituted_text_too_long(ceiling));
        }
    }
    if (!changed) current.assign(text);
    return current;
}

std::expected<std::string, EngineError> substitute(std::string_view text,
                                                   const VariableMap& variables,
                                                   std::optional<SubstitutionCeiling> given) {
    const SubstitutionCeiling ceiling = given.value_or(SubstitutionCeiling::for_text(text.size()));
    auto replaced = substitute_variables(text, variables, ceiling);
    if (!replaced || replaced->find(kUtilityOpen) == std::string::npos) return replaced;
    return expand_inline(*replaced, ceiling);
}

std::vector<std::string> unresolved_placeholders(std::string_view text,
                                                 const VariableMap& variables) {
    std::vector<std::string> names;
    for_each_placeholder_name(text, [&](std::string_view name) {
        const bool known = variables.find(std::string(name)) != variables.end();
        if (!known && std::find(names.begin(), names.end(), name) == names.end()) {
            names.emplace_back(name);
        }
        return true;
    });
    return names;
}

std::optional<std::string> first_unresolved_placeholder(std::string_view text,
                                                        const VariableMap& variables) {
    std::optional<std::string> first;
    for_each_placeholder_name(text, [&](std::string_view name) {
        if (variables.find(std::string(name)) != variables.end()) return true;
        first.emplace(name);
        return false;
    });
    return first;
}

bool has_placeholder(std::string_view text) {
    if (text.find(kUtilityOpen) != std::string_view::npos) return true;
    // A variable whose name is no placeholder name ("a b", "1abc") is still
    // replaced where "{{" + name + "}}" stands, so any "{{" closed later may
    // be filled by one.
    const std::size_t open = text.find(kPlaceholderOpen);
    return open != std::string_view::npos &&
           text.find(kPlaceholderClose, open + kPlaceholderOpen.size()) != std::string_view::npos;
}

std::string substitute_leniently(std::string_view text, const VariableMap& variables) {
    if (auto substituted = engine::substitute(text, variables)) return std::move(*substituted);
    // A refused utility value: keep the variables' part. A text that would
    // grow past the ceiling stays as written.
    if (auto replaced = engine::substitute_variables(text, variables)) return std::move(*replaced);
    return std::string(text);
}

}  // namespace quorvel::engine
