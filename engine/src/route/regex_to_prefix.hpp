#pragma once
// A regular-expression rewrite reduced to a pair of literal prefixes, where
// the pattern is a literal followed by groups and the replacement is a
// literal plus capture references: "^/service/([^/]+)(/.*)$" with
// "\2/instance/\1" is the prefix /service carried onto /instance.

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::engine::route {

struct PrefixPair {
    std::string gateway_prefix;
    std::string upstream_prefix;
    friend bool operator==(const PrefixPair&, const PrefixPair&) = default;
};

// None when the pattern has no group, its literal part holds a
// metacharacter, or the replacement without its capture references still
// holds '(', ')' or '\'.
std::optional<PrefixPair> regex_to_prefix(std::string_view pattern, std::string_view replacement);

}  // namespace quorvel::engine::route
