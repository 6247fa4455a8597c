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

}  // namespace
}  // namespace quorvel::engine::route
