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

// A rewrite the gateway applies, as a prefix pair only where the pair undoes
// it exactly: the pattern is its literal part followed by capture groups and
// nothing else (no group nested in another), and the replacement is a
// literal followed by references to every group in order, so that what the
// groups took arrives unchanged behind the new literal. "\2/instance/\1"
// reorders what it took and has no pair.
std::optional<PrefixPair> rewrite_to_prefix(std::string_view pattern, std::string_view replacement);

// A rewrite pair as a route sees it that only takes the paths under
// `matched` (its match prefix, exact path or location): where the two
// overlap, the deeper of them is the gateway path and the upstream prefix
// follows it; none when no path the route takes is rewritten.
std::optional<PrefixPair> within_match(std::string_view matched, const PrefixPair& rewrite);

}  // namespace quorvel::engine::route
