/*
 * Turns a path glob into an anchored RE2 pattern and compiles it, giving null when RE2 rejects the
 * result, for instance because the glob is not valid UTF-8.
 */
#include <string_view>

#include "quorvel/workspace/authrules/request_auth.hpp"

namespace quorvel::workspace::authrules {

std::string glob_pattern(std::string_view glob) {
    constexpr std::string_view kEscaped = "\\^$.|?+()[]{}";
    std::string out = "^";
    for (std::size_t i = 0; i < glob.size(); ++i) {
        const char c = glob[i];
        if (c == '*') {
            if (i + 1 < glob.size() && glob[i + 1] == '*') {
                out += ".*";
                ++i;
            } else {
                out += "[^/]*";
            }
        } else if (kEscaped.find(c) != std::string_view::npos) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    out += '$';
    return out;
}

std::unique_ptr<re2::RE2> glob_to_regex(std::string_view glob) {
    RE2::Options options;
    options.set_log_errors(false);
    auto re = std::make_unique<re2::RE2>(glob_pattern(glob), options);
    if (!re->ok()) return nullptr;
    return re;
}

}  // namespace quorvel::workspace::authrules
