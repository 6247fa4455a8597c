#include "route/path_text.hpp"

#include <gtest/gtest.h>

#include "route/regex_to_prefix.hpp"

namespace quorvel::engine::route {
namespace {

TEST(PathText, TrimTrailingSlashesAndJoin) {
    const struct {
        std::string_view text, trimmed;
    } trims[] = {{"", ""},          {"/", "/"},         {"//", ""},
                 {"/api/", "/api"}, {"/api//", "/api"}, {"a", "a"}};
    for (const auto& c : trims)
        EXPECT_EQ(trim_trailing_slashes(c.text), c.trimmed) << c.text;

    const struct {
        std::string_view base, rest, joined;
    } joins[] = {
        {"", "", "/"},
        {"/", "", "/"},
        {"/api/", "", "/api"},
        {"/api", "/users", "/api/users"},
        {"/api/", "users", "/api/users"},
        {"/", "/users", "/users"},
        {"", "users", "/users"},
    };
    for (const auto& c : joins)
        EXPECT_EQ(join_path(c.base, c.rest), c.joined) << c.base << " + " << c.rest;
}

TEST(PathText, SplitUrl) {
    const struct {
        std::string_view url;
        SplitUrl parts;
    } cases[] = {
        {"http://h:1/a/b?x=1", {"http://h:1", "/a/b", "x=1"}},
        {"http://h:1/a?", {"http://h:1", "/a", ""}},
        {"http://h:1", {"http://h:1", "/", std::nullopt}},
        {"http://h:1?q", {"http://h:1", "/", "q"}},
        {"/just/path?z", {"", "/just/path", "z"}},
        {"relative", {"", "relative", std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_url(c.url), c.parts) << c.url;
}

TEST(RegexToPrefix, LiteralPartsAndCaptureReferences) {
    const struct {
        std::string_view pattern, replacement;
        std::optional<PrefixPair> pair;
    } cases[] = {
        {"^/service/([^/]+)(/.*)$", "\\2/instance/\\1", PrefixPair{"/service", "/instance"}},
        {"^/a/(.*)$", "/next/$1", PrefixPair{"/a", "/next"}},
        {"^^/v1/(.*)$$", "/${1}", PrefixPair{"/v1", "/"}},  // a lone "/" stays
        {"/{tenant}/(.*)", "/t/$12/", PrefixPair{"/{tenant}", "/t"}},
        {"^/api/.*", "$1", std::nullopt},                // no group
        {"^/api.v1/(.*)", "/$1", std::nullopt},          // '.' in the literal part
        {"^/a|b/(.*)", "/$1", std::nullopt},             // '|' in the literal part
        {"^/a/(.*)", "/x/(\\w)", std::nullopt},          // a group left in the replacement
        {"^/a/(.*)", "/x/$", PrefixPair{"/a", "/x/$"}},  // a lone '$' is no reference
    };
    for (const auto& c : cases)
        EXPECT_EQ(regex_to_prefix(c.pattern, c.replacement), c.pair) << c.pattern;
}

TEST(RegexToPrefix, RewritesThatAPairUndoesExactly) {
    const struct {
        std::string_view pattern, replacement;
        std::optional<PrefixPair> pair;
    } cases[] = {
        {"^/a/(.*)$", "/next/$1", PrefixPair{"/a", "/next"}},
        {"^/api(/.*)", "\\1", PrefixPair{"/api", ""}},
        {"^/v1/([^/]+)(/.*)$", "/svc/${1}\\2", PrefixPair{"/v1", "/svc"}},
        {"^/c/([a-z(]+)((?:/[0-9]+)*)", "/d/$1$2", PrefixPair{"/c", "/d"}},
        // Groups reordered, left out, repeated or followed by text: what
        // the groups took does not arrive unchanged.
        {"^/service/([^/]+)(/.*)$", "\\2/instance/\\1", std::nullopt},
        {"^/a/(x)(.*)", "/b/$2", std::nullopt},
        {"^/a/(.*)", "/b/$1$1", std::nullopt},
        {"^/a/(.*)", "/b/$1/end", std::nullopt},
        {"^/a/(.*)", "/b/$host/$1", std::nullopt},  // a variable in the literal
        // The slash before the groups taken on one side only.
        {"^/service/([^/]+)(/.*)$", "/instance$1$2", std::nullopt},
        {"^/a(/.*)$", "/b/$1", std::nullopt},
        // More than one slash before the groups: the pair joins at one.
        {"^rvice/([^/]+)(/.*)$", "/,ie//$1$2", std::nullopt},
        {"^/a//(.*)$", "/b//$1", std::nullopt},
        // Anything but groups after the literal part.
        {"^/a(/.*)?$", "/b$1", std::nullopt},
        {"^/a/(.*)/tail", "/b/$1", std::nullopt},
        {"^/a/((.*))", "/b/$1", std::nullopt},  // a nested capture renumbers
        {"^/a/(?:x)(.*)", "/b/$1", std::nullopt},
        {"^/a/(.*", "/b/$1", std::nullopt},
        {"^/a.b/(.*)", "/b/$1", std::nullopt},  // what regex_to_prefix refuses too
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrite_to_prefix(c.pattern, c.replacement), c.pair)
            << c.pattern << " -> " << c.replacement;
}

TEST(RegexToPrefix, RewriteWithinTheRoutesMatch) {
    const struct {
        std::string_view matched;
        PrefixPair rewrite;
        std::optional<PrefixPair> within;
    } cases[] = {
        {"/grafana/", {"/grafana", "/"}, PrefixPair{"/grafana/", "/"}},
        // The rewrite acts deeper than the match: its own literal.
        {"/", {"/api", "/v2"}, PrefixPair{"/api", "/v2"}},
        {"/api", {"/api/v1", "/"}, PrefixPair{"/api/v1", "/"}},
        // The match is deeper: its own path, the upstream prefix following.
        {"/grafana/api/live/", {"/grafana", "/"}, PrefixPair{"/grafana/api/live/", "/api/live/"}},
        {"/api/x", {"/api", "/v2"}, PrefixPair{"/api/x", "/v2/x"}},
        {"/anything", {"/", "/up"}, PrefixPair{"/anything", "/up/anything"}},
        // No path of the match is rewritten: whole segments count.
        {"/apix", {"/api", "/v2"}, std::nullopt},
        {"/other", {"/api", "/v2"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(within_match(c.matched, c.rewrite), c.within) << c.matched;
}

}  // namespace
}  // namespace quorvel::engine::route
