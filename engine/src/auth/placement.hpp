#pragma once
// Placing a credential on a request: choosing and checking the inject rule,
// merging a cookie into an existing Cookie header, and writing a token into
// a JSON body at a dotted path. What is placed is the rule's template
// ("Bearer {{token}}"); resolution fills it from the credential's values.

#include <expected>
#include <string>
#include <string_view>

#include "quorvel/engine/base/engine_error.hpp"
#include "quorvel/schema/records/auth_provider.hpp"
#include "quorvel/schema/records/collection.hpp"
#include "quorvel/schema/records/request.hpp"

namespace quorvel::engine::auth {

// The request's rule, else the provider's, else header Authorization with
// "Bearer {{token}}".
schema::AuthInject choose_inject(const std::optional<schema::AuthInject>& request_rule,
                                 const schema::AuthProvider& provider);

// A variable target always passes; every other target needs a name that is
// not blank; a body target is refused on WebSocket requests and on
// multipart or file bodies. `provider` names the provider in messages
// ("inline" for inline auth).
[[nodiscard]] std::expected<void, EngineError> validate_inject(const schema::Request& request,
                                                               const schema::AuthInject& rule,
                                                               std::string_view provider);

// Appends "; " and `pair` to an existing Cookie value unless one of its
// ";"-separated pieces (leading white space trimmed) already starts with
// `name` followed by "=": the request's own cookie wins.
void merge_cookie(std::string& cookie_value, std::string_view name, std::string_view pair);

// Places the rule's template on the request copy by target: a header the
// request already has under that name in any letter case wins, a query
// parameter of exactly that name wins, a cookie is merged into the Cookie
// header whatever its case; body and variable targets place nothing here.
// Provider and inline credentials both come through here. Answers whether
// something was placed.
bool place(schema::Request& request, const schema::AuthInject& rule);

// A query parameter that `place` added yields to one of the same name in the
// request's URL: the URL's own query is only known once the request is
// resolved, so this runs after each resolution. Names are compared exactly,
// those of the URL after form decoding ("+" a space, escapes decoded).
void yield_to_url_query(schema::Request& request, const std::string& placed_name);

// Writes the rule's substituted template as a JSON string at its dotted
// path inside the request's JSON slot: the body's content, or the gRPC
// message, GraphQL variables or MCP arguments of those protocols. Missing
// objects on the path are created; an existing member at the end wins. The
// slot is rewritten compactly, or indented by two spaces when it spanned
// several lines.
[[nodiscard]] std::expected<void, EngineError> inject_body(schema::Request& request,
                                                           const schema::AuthInject& rule,
                                                           const schema::Environment& variables,
                                                           bool strict);

}  // namespace quorvel::engine::auth
