#pragma once
// The authentication code's own placeholder filling, used instead of the
// engine's substitution for token requests and identity-provider settings:
// no utility placeholders, no strict check, nothing reported.

#include <string>
#include <string_view>

#include "quorvel/engine/placeholder/substitution.hpp"

namespace quorvel::engine::auth {

// For each variable in ascending byte order of the names, every "{{name}}"
// in the text so far becomes the value. A value put in earlier is searched
// again only for names that sort after its own. "{{ name }}", unknown names
// and every other brace syntax stay as written.
std::string fill_placeholders(std::string_view text, const VariableMap& variables);

}  // namespace quorvel::engine::auth
