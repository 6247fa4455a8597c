/*
 * Parses NAME=value text in one pass, working on views into the input and copying just the names
 * and values it stores.
 */
#include "secrets/secret_lines.hpp"

#include "quorvel/engine/text/unicode_text.hpp"

namespace quorvel::workspace::secrets {
namespace {

std::string_view unquote(std::string_view value) {
    // The size test keeps a lone quote, which is both front and back, from making size() - 2 wrap
    // around.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

std::expected<MapSecretStore::Values, std::size_t> parse_secret_lines(std::string_view text,
                                                                      LineWithoutEquals rule) {
    MapSecretStore::Values values;
    std::size_t line_number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t newline = text.find('\n', pos);
        std::string_view line = text.substr(
            pos, newline == std::string_view::npos ? std::string_view::npos : newline - pos);
        // Advancing before any `continue` below keeps skipped lines from looping forever.
        pos = newline == std::string_view::npos ? text.size() : newline + 1;
        // Blank and comment lines count too, so a reported number matches the line in the text.
        ++line_number;
        if (line.ends_with('\r')) line.remove_suffix(1);

        line = engine::text::trim(line);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            if (rule == LineWithoutEquals::fail) return std::unexpected(line_number);
            continue;
        }
        std::string_view name = engine::text::trim(line.substr(0, equals));
        // Trimming comes before unquoting, so spaces inside the quotes survive. A value may itself
        // contain "=": A=b=c gives "b=c".
        std::string_view value = unquote(engine::text::trim(line.substr(equals + 1)));
        values.insert_or_assign(std::string(name), std::string(value));
    }
    return values;
}

}  // namespace quorvel::workspace::secrets
