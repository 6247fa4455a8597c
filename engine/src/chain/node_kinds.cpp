/*
 * Finds the variable name a chain node uses for a given role: the node's own config key first,
 * then a second key, then the fixed fallback where the caller's rule accepts one.
 */
#include "quorvel/engine/chain/node_kinds.hpp"

#include "chain/node_config.hpp"

namespace quorvel::engine::chain {

std::optional<std::string_view> configured_name(const schema::ChainNode& node,
                                                const ConfigVariable& variable) {
    if (variable.key.empty()) return std::nullopt;
    if (auto name = config_of(node, variable.key)) return name;
    if (variable.fallback_key.empty()) return std::nullopt;
    return config_of(node, variable.fallback_key);
}

std::string_view variable_name(const schema::ChainNode& node, const ConfigVariable& variable) {
    return configured_name(node, variable).value_or(variable.fallback);
}

std::optional<std::string_view> checked_name(const schema::ChainNode& node,
                                             const ConfigVariable& variable) {
    // `when_named` leaves the fixed fallback out, so a node that names nothing answers none;
    // `always` accepts the fallback unless it is empty.
    switch (variable.checked) {
        case CheckCounts::never:
            return std::nullopt;
        case CheckCounts::when_named:
            return configured_name(node, variable);
        case CheckCounts::always:
            if (auto name = configured_name(node, variable)) return name;
            if (variable.fallback.empty()) return std::nullopt;
            return variable.fallback;
    }
    return std::nullopt;
}

}  // namespace quorvel::engine::chain
