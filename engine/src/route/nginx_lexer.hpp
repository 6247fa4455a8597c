#pragma once
// The part of NGINX's configuration language the reader needs: words and
// the three punctuation tokens, then blocks of directives. A word may be
// quoted (the quotes removed, backslash escapes read) and may hold
// "${name}"; a '#' starts a comment wherever it stands, inside quotes too.

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::engine::route {

// Words and the tokens "{", "}" and ";", comments dropped.
std::vector<std::string> nginx_tokens(std::string_view text);

using NginxDirective = std::vector<std::string>;

struct NginxBlock {
    std::vector<std::string> header;         // the words before its "{"; empty for the top level
    std::vector<NginxDirective> directives;  // its own, not those of nested blocks
    friend bool operator==(const NginxBlock&, const NginxBlock&) = default;
};

// Every block, the top level first and then each block before the blocks
// it holds, in text order. An unclosed block ends with the text; a stray
// "}" at the top level is ignored.
std::vector<NginxBlock> nginx_blocks(std::string_view text);

}  // namespace quorvel::engine::route
