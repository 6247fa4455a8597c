#pragma once
// Which credential a request carries: none, an inline credential, or a named
// auth provider with an optional sender. The request's own `auth` decides
// first, then the path rules of an API provider's auth section, then the
// collection defaults. Nothing here touches the network or the secrets.

#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quorvel/schema/records/records.hpp"

namespace quorvel::workspace::authrules {

// The resolved choice; all fields empty means no credential.
struct RequestAuth {
    std::optional<std::string> provider;
    std::optional<std::string> sender;
    std::optional<schema::AuthInject> inject;
    std::optional<schema::InlineAuth> inline_;

    // The value placed in a planned request's `auth`: nothing when there is
    // neither a provider nor an inline credential.
    std::optional<schema::AuthRef> to_ref() const;
    friend bool operator==(const RequestAuth&, const RequestAuth&) = default;
};

// What an API provider's auth rules decide for one path.
struct NoAuth {
    friend bool operator==(const NoAuth&, const NoAuth&) = default;
};
struct NoDecision {
    friend bool operator==(const NoDecision&, const NoDecision&) = default;
};
struct ProviderChoice {
    std::string provider;
    std::optional<std::string> sender;
    friend bool operator==(const ProviderChoice&, const ProviderChoice&) = default;
};
using ProviderRuleOutcome = std::variant<NoAuth, NoDecision, ProviderChoice>;

RequestAuth resolve_request_auth(const schema::Request& request,
                                 const schema::ProviderAuth* provider_auth,
                                 const schema::AuthRef* defaults_auth);

// No section, or one whose default provider is empty, decides nothing; else
// the first rule whose glob matches the whole path decides, and without one
// the section's default provider and sender apply.
ProviderRuleOutcome resolve_provider_auth(const schema::ProviderAuth* provider_auth,
                                          std::string_view path);

// "**" matches across "/", "*" within one segment, everything else literally;
// anchored at both ends. Null when the translated pattern does not compile.
std::unique_ptr<re2::RE2> glob_to_regex(std::string_view glob);
// The pattern text glob_to_regex compiles.
std::string glob_pattern(std::string_view glob);

// The path of a URL as written (placeholders included): what follows the first
// "}}", without scheme and host, query and fragment; always begins with "/".
std::string path_from_url(std::string_view url);

}  // namespace quorvel::workspace::authrules
