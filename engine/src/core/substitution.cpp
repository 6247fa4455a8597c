#include "quorvel/engine/core/substitution.hpp"

#include <re2/re2.h>

#include <algorithm>

#include "dynamic/utility_values.hpp"
#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::engine {
namespace {

// Compiled once per process; RE2 objects are safe to share between threads.
const re2::RE2& placeholder_pattern() {
    static const re2::RE2 pattern(std::string(R"(\{\{)") + std::string(text::kSpaceClassRe2) +
                                  R"(*([A-Za-z_][A-Za-z0-9_.\-]*))" +
                                  std::string(text::kSpaceClassRe2) + R"(*\}\})");
    return pattern;
}

std::size_t skip_spaces(std::string_view text, std::size_t i) {
    while (i < text.size()) {
        const text::DecodedChar c = text::decode_at(text, i);
        if (!text::is_space(c.value)) break;
        i += c.length;
    }
    return i;
}

// Whether the placeholder pattern can capture this name.
bool is_placeholder_name(std::string_view name) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.empty() || !(letter(name.front()) || name.front() == '_')) return false;
    for (const char c : name) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '.' && c != '-') {
            return false;
        }
    }
    return true;
}

// If a placeholder for `name` starts at `open` (which points at "{{"), the
// index just past its "}}". White space around the name is allowed only for
// names the strict check can see; any other variable name (one the pattern
// cannot capture) is replaced only in its exact form.
std::optional<std::size_t> placeholder_end(std::string_view text, std::size_t open,
                                           std::string_view name, bool spaced) {
    std::size_t i = spaced ? skip_spaces(text, open + 2) : open + 2;
    if (text.substr(i, name.size()) != name) return std::nullopt;
    i = spaced ? skip_spaces(text, i + name.size()) : i + name.size();
    if (text.substr(i, 2) != "}}") return std::nullopt;
    return i + 2;
}

// One pass for one variable: replaces its placeholders left to right; the
// inserted value is not searched again.
std::string replace_variable(std::string_view text, std::string_view name, std::string_view value) {
    const bool spaced = is_placeholder_name(name);
    std::string out;
    std::size_t copied = 0;
    std::size_t open = text.find("{{");
    while (open != std::string_view::npos) {
        if (const auto end = placeholder_end(text, open, name, spaced)) {
            if (out.empty()) out.reserve(text.size());
            out.append(text.substr(copied, open - copied));
            out.append(value);
            copied = *end;
            open = text.find("{{", copied);
        } else {
            open = text.find("{{", open + 1);
        }
    }
    if (copied == 0) return std::string(text);
    out.append(text.substr(copied));
    return out;
}

template <typename OnName>
void for_each_placeholder_name(std::string_view text, OnName&& on_name) {
    re2::StringPiece rest(text.data(), text.size());
    re2::StringPiece name;
    while (re2::RE2::FindAndConsume(&rest, placeholder_pattern(), &name)) {
        if (!on_name(std::string_view(name.data(), name.size()))) return;
    }
}

}  // namespace

std::expected<std::string, EngineError> substitute(std::string_view text,
                                                   const VariableMap& variables) {
    std::string current(text);
    for (const auto& [name, value] : variables) {
        if (current.find("{{") == std::string::npos) break;
        current = replace_variable(current, name, value);
    }
    return dynamic::expand_inline(current);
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
    if (text.find("{{$") != std::string_view::npos) return true;
    return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()),
                                  placeholder_pattern());
}

}  // namespace quorvel::engine
