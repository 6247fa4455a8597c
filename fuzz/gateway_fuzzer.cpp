// The gateway readers: the same text through the Kong, Envoy and NGINX
// readers (and the NGINX lexer alone), each route's reverse match
// exercised; none may crash or take more than linear time (the run's time
// limit is low). The regex-rewrite reduction is held to its promise: the
// input's first two lines are a pattern and a replacement, the third a path
// tail, and where the reduction gives a prefix pair, the regular expression
// itself carries the gateway path onto the upstream one the pair says.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "route/gateway_config.hpp"
#include "route/nginx_lexer.hpp"
#include "route/path_text.hpp"
#include "route/regex_to_prefix.hpp"
#include "route/rewriting.hpp"

namespace {

using namespace quorvel::engine::route;

std::vector<std::string_view> lines(std::string_view text, std::size_t count) {
    std::vector<std::string_view> out;
    while (out.size() < count) {
        const std::size_t newline = text.find('\n');
        out.push_back(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    }
    return out;
}

// "$1", "${1}" and "\1" as RE2 writes a capture reference.
std::string re2_rewrite(std::string_view replacement) {
    std::string out;
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        if (c == '$' || c == '\\') {
            std::size_t j = i + 1;
            const bool braced = c == '$' && j < replacement.size() && replacement[j] == '{';
            if (braced) ++j;
            const std::size_t digits = j;
            while (j < replacement.size() && replacement[j] >= '0' && replacement[j] <= '9')
                ++j;
            if (j > digits) {
                if (braced && j < replacement.size() && replacement[j] == '}') ++j;
                out += '\\';
                out.append(replacement.substr(digits, j - digits).substr(0, 1));
                i = j - 1;
                continue;
            }
        }
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

void check_pair(std::string_view pattern, std::string_view replacement, std::string_view tail) {
    (void)regex_to_prefix(pattern, replacement);
    const auto pair = rewrite_to_prefix(pattern, replacement);
    if (!pair) return;
    (void)within_match(tail, *pair);
    RE2::Options options;
    options.set_log_errors(false);
    const RE2 re(std::string(pattern), options);
    if (!re.ok() || re.NumberOfCapturingGroups() > 9) return;
    const std::string gateway = join_path(pair->gateway_prefix, tail);
    if (!RE2::FullMatch(gateway, re)) return;
    std::string upstream;
    if (!RE2::Extract(gateway, re, re2_rewrite(replacement), &upstream)) return;
    if (trim_trailing_slashes(upstream) !=
        trim_trailing_slashes(join_path(pair->upstream_prefix, tail)))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)nginx_tokens(text);
    (void)nginx_blocks(text);
    for (auto config : {parse_kong(text), parse_envoy(text), parse_nginx(text)}) {
        if (!config) continue;
        for (const Route& route : config->routes) {
            (void)reverse_match(route, route.path);
            (void)reverse_match(route, "/");
            if (const auto* prefix = std::get_if<PrefixRewrite>(&route.rewrite)) {
                (void)reverse_match(route, join_path(prefix->upstream_prefix, "/x"));
            }
        }
        (void)best_route(config->routes, std::nullopt, "/x");
    }
    const auto parts = lines(text, 3);
    if (parts[0].size() <= 256) check_pair(parts[0], parts[1], parts[2]);
    return 0;
}
