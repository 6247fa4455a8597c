// The small languages written inside workspace files: placeholders and
// their substitution under the growth ceiling, the chain's arithmetic,
// conditions, list texts and transforms, and the transcoding path
// templates. The input's first lines (up to four, while they hold "=") are
// variables, the next line a JSON request message, the rest the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "chain/expressions.hpp"
#include "check/list_text.hpp"
#include "proto/http_rule.hpp"
#include "quorvel/engine/placeholder/placeholder_syntax.hpp"
#include "quorvel/engine/placeholder/substitution.hpp"
#include "quorvel/engine/text/json_text.hpp"
#include "transcode/path_template.hpp"

namespace {

std::string_view next_line(std::string_view& text) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::engine;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    VariableMap variables;
    while (variables.size() < 4 && rest.substr(0, rest.find('\n')).find('=') != rest.npos) {
        const std::string_view line = next_line(rest);
        const std::size_t equals = line.find('=');
        variables[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
    }
    const std::string_view message_text = next_line(rest);
    const std::string_view text = rest;

    // Placeholders, found one after another, each past the one before.
    for (std::size_t from = 0; auto match = find_placeholder(text, from);) {
        if (match->end <= from || match->end > text.size() || !is_placeholder_name(match->name))
            __builtin_trap();
        from = match->end;
    }
    const auto unresolved = unresolved_placeholders(text, variables);
    const auto first = first_unresolved_placeholder(text, variables);
    if (first != (unresolved.empty() ? std::nullopt : std::optional(unresolved.front())))
        __builtin_trap();
    if (!unresolved.empty() && !has_placeholder(text)) __builtin_trap();

    const auto substituted = substitute_variables(text, variables);
    if (substituted) {
        if (substituted->size() > substitution_ceiling(text.size())) __builtin_trap();
        if (!has_placeholder(text) && *substituted != text) __builtin_trap();
    }
    if (auto expanded = substitute(text, variables)) {
        if (expanded->size() > substitution_ceiling(text.size())) __builtin_trap();
    }
    (void)substitute_leniently(text, variables);

    // The chain's expressions over the same text.
    (void)chain::eval_number(text);
    (void)chain::eval_condition(text);
    (void)check::parse_list(text);
    const quorvel::schema::TextMap config{{"path", std::string(message_text)}};
    for (const char* op :
         {"trim", "length", "jsonpath", "uppercase", "lowercase", "base64encode", "base64decode"}) {
        (void)chain::transform(op, text, config);
    }

    // A path template filled from the message.
    const std::string normalized = proto::normalize_template(text);
    if (proto::normalize_template(normalized) != normalized) __builtin_trap();
    (void)transcode::encode_path_value(text);
    if (auto message = text::parse_json(message_text)) {
        (void)transcode::value_at(*message, text);
        (void)transcode::expand_template(text, *message);
        (void)transcode::expand_template(normalized, *message);
    }
    return 0;
}
