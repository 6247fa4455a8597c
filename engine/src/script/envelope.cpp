/*
 * Takes a script's JSON answer apart into an output value and text variables, or into an error
 * that starts with the caller's label. Members of `set` and, later, those of the output go through
 * the same scalarize, so equal values give equal text from either source. Failures pass through
 * with_logs, which rebuilds the error around its own display text when there are log lines.
 */
#include "script/envelope.hpp"

#include <fmt/format.h>

#include "quorvel/engine/text/json_text.hpp"

namespace quorvel::engine::script {

std::expected<std::pair<nlohmann::ordered_json, VariableMap>, EngineError> parse_envelope(
    std::string_view label, std::string_view envelope) {
    auto parsed = text::parse_json(envelope);
    if (!parsed) {
        return std::unexpected(
            EngineError::script(fmt::format("{} returned non-JSON: {}", label, parsed.error())));
    }
    const nlohmann::ordered_json& value = *parsed;
    const auto ok = value.is_object() ? value.find("ok") : value.end();
    // Only a boolean true counts as success: {"ok":1}, a missing `ok` and a bare array all fail,
    // with "unknown error" unless an object carries a string `error`.
    if (ok == value.end() || !ok->is_boolean() || !ok->get<bool>()) {
        const auto error = value.is_object() ? value.find("error") : value.end();
        const std::string text = error != value.end() && error->is_string()
                                     ? error->get<std::string>()
                                     : "unknown error";
        return std::unexpected(EngineError::script(fmt::format("{}: {}", label, text)));
    }
    VariableMap vars;
    if (const auto set = value.find("set"); set != value.end() && set->is_object()) {
        for (const auto& [name, member] : set->items()) {
            if (auto text = scalarize(member)) vars[name] = std::move(*text);
        }
    }
    const auto out = value.find("out");
    // A missing `out` becomes JSON null, which json_to_vars turns into no variables at all.
    return std::pair{out == value.end() ? nlohmann::ordered_json() : *out, std::move(vars)};
}

std::optional<std::string> scalarize(const nlohmann::ordered_json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    return text::compact_json(value);
}

VariableMap json_to_vars(const nlohmann::ordered_json& value, std::string_view name) {
    VariableMap vars;
    // {"a":{"b":1},"c":null} gives a single variable, a = {"b":1}; `name` plays no part for an
    // object.
    if (value.is_object()) {
        for (const auto& [member, item] : value.items()) {
            if (auto text = scalarize(item)) vars[member] = std::move(*text);
        }
    } else if (auto text = scalarize(value)) {
        vars[std::string(name)] = std::move(*text);
    }
    return vars;
}

EngineError failure_of(FailureKind kind, std::string message) {
    return kind == FailureKind::auth ? EngineError::auth(std::move(message))
                                     : EngineError::script(std::move(message));
}

EngineError with_logs(EngineError failure, const std::vector<std::string>& logs, FailureKind kind) {
    if (logs.empty()) return failure;
    return failure_of(kind, fmt::format("{} (log: {})", failure.display(), fmt::join(logs, " | ")));
}

}  // namespace quorvel::engine::script
