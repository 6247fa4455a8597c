#pragma once
// The spellings a secret value takes once something on its way has escaped
// it: a JSON string (a peer echoing a request), percent-encoding (a URL, a
// form body) or XML text. Hiding only the value as it was given would let
// every one of these through.

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine::report {

// The value itself first, then each distinct escaped spelling of it, as the
// common encoders write them:
// - JSON: `"` `\` and control characters escaped; `/` as it is or as `\/`;
//   other characters as they are, or (all non-ASCII, or only `<` `>` `&`)
//   as \u escapes in either case of hex digit; and each of these escaped
//   once more, as a message that quotes a JSON body writes it.
// - percent-encoding: every byte but letters, digits and one of the usual
//   sets of kept punctuation (RFC 3986 unreserved, HTML forms,
//   encodeURIComponent, encodeURI) as %XX in either case; a space as %20 or +.
// - XML: `&` `<` `>` as entities (`>` also as it is), quotes as they are,
//   as named entities or as numeric references; and exactly as the JUnit
//   reporter writes attribute values and element text.
std::vector<std::string> secret_spellings(std::string_view value);

}  // namespace quorvel::engine::report
