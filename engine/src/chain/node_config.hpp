#pragma once
// Reading a chain node's `config` parameters.

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/schema/records/chain.hpp"

namespace quorvel::engine::chain {

// The parameter as written, or none when the key is absent.
inline std::optional<std::string_view> config_of(const schema::ChainNode& node,
                                                 std::string_view key) {
    const auto it = node.config.find(std::string(key));
    if (it == node.config.end()) return std::nullopt;
    return std::string_view(it->second);
}

// The parameter as written, or the fallback when the key is absent.
inline std::string_view config_or(const schema::ChainNode& node, std::string_view key,
                                  std::string_view fallback) {
    return config_of(node, key).value_or(fallback);
}

}  // namespace quorvel::engine::chain
