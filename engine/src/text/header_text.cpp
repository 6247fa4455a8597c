/*
 * Strips spaces and tabs from both ends but CR and LF from the back only, returning a view into
 * the caller's characters.
 */
#include "text/header_text.hpp"

namespace quorvel::engine::text {

std::string_view trim_header_space(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}  // namespace quorvel::engine::text
