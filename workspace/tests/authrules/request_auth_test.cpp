/*
 * Checks how a request's auth is chosen, working up from the string steps to the whole decision.
 * Globs become anchored patterns and URLs are cut down to a path; provider rules are then tried
 * against a path in list order. The last step combines three sources: the request's own auth, the
 * provider section with its rules, and the defaults. The tests are mostly tables of inputs and
 * expected results, and the two small builders keep their rows short.
 */
#include "quorvel/workspace/authrules/request_auth.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::workspace::authrules {
namespace {

// The inline part has a fixed value, because the tables using this builder compare only whether
// inline auth is present.
schema::AuthRef ref(std::string provider, std::optional<std::string> sender = std::nullopt,
                    bool with_inline = false) {
    schema::AuthRef r;
    r.provider = std::move(provider);
    r.sender = std::move(sender);
    if (with_inline) r.inline_ = schema::InlineAuth{.value_ref = "TOKEN"};
    return r;
}

// A false `none` is stored as an unset optional rather than as false, so passing false explicitly
// builds the same rule as leaving the argument out.
schema::ProviderAuthRule rule(std::string match, std::optional<std::string> provider,
                              std::optional<std::string> sender = std::nullopt, bool none = false) {
    return {std::move(match), std::move(provider), std::move(sender),
            none ? std::optional<bool>(true) : std::nullopt};
}

TEST(GlobToRegex, TranslationAndWholePathMatching) {
    struct Case {
        std::string glob, pattern;
        std::vector<std::pair<std::string, bool>> paths;
    };
    const Case cases[] = {
        {"/users/*", "^/users/[^/]*$", {{"/users/42", true}, {"/users/42/orders", false}}},
        {"/admin/**", "^/admin/.*$", {{"/admin/", true}, {"/admin/a/b", true}, {"/admin", false}}},
        {"/files/report.pdf",
         "^/files/report\\.pdf$",
         {{"/files/report.pdf", true}, {"/files/reportXpdf", false}}},
        {"/***", "^/.*[^/]*$", {{"/a/b", true}}},
        {"/a+b(c)[d]{e}|^$?\\",
         "^/a\\+b\\(c\\)\\[d\\]\\{e\\}\\|\\^\\$\\?\\\\$",
         {{"/a+b(c)[d]{e}|^$?\\", true}}},
        {"/caf\xC3\xA9-#&~ x", "^/caf\xC3\xA9-#&~ x$", {{"/caf\xC3\xA9-#&~ x", true}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(glob_pattern(c.glob), c.pattern);
        auto re = glob_to_regex(c.glob);
        // Must stop the test here on null, because the loop below dereferences the pattern.
        ASSERT_NE(re, nullptr) << c.glob;
        for (const auto& [path, matches] : c.paths) {
            EXPECT_EQ(re2::RE2::FullMatch(path, *re), matches) << c.glob << " on " << path;
        }
    }
}

TEST(PathFromUrl, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://api.example.test/a/b?q=1#frag", "/a/b"},
        {"http://127.0.0.1", "/"},
        {"{{baseUrl}}/users/{{id}}", "/users/{{id}}"},
        {"{{host}}:8080/a", "/:8080/a"},
        {"h2c://127.0.0.1/x", "/h2c://127.0.0.1/x"},
        {"a+b://127.0.0.1/x", "/a+b://127.0.0.1/x"},
        {"users/list", "/users/list"},
        {"", "/"},
        {"://host/x", "/://host/x"},
    };
    for (const auto& [url, path] : cases)
        EXPECT_EQ(path_from_url(url), path) << url;
}

TEST(ResolveProviderAuth, RulesDecideInOrder) {
    // Provider A with its own sender is the fallback; the loop below swaps in each row's rules and
    // leaves these two values alone.
    schema::ProviderAuth section{"A", "default-sender", {}};
    const auto a_none_then_b =
        std::vector{rule("/admin/**", std::nullopt, std::nullopt, true), rule("/**", "B")};
    const auto b_then_none =
        std::vector{rule("/**", "B"), rule("/admin/**", std::nullopt, std::nullopt, true)};
    struct Case {
        std::vector<schema::ProviderAuthRule> rules;
        std::string path;
        ProviderRuleOutcome outcome;
    };
    // The first matching rule decides: with B listed before the none rule, /admin/x gets B and the
    // later rule has no effect. The section's sender belongs to the section's provider, so
    // choosing B drops it, while a rule that names A or gives an empty provider keeps it. A rule
    // with only a sender stays with A and replaces the sender. An empty match text matches
    // nothing.
    const Case cases[] = {
        {a_none_then_b, "/admin/x", NoAuth{}},
        {a_none_then_b, "/orders", ProviderChoice{"B", std::nullopt}},
        {b_then_none, "/admin/x", ProviderChoice{"B", std::nullopt}},
        {{rule("/**", std::nullopt, "s2")}, "/x", ProviderChoice{"A", "s2"}},
        {{rule("/**", "")}, "/x", ProviderChoice{"A", "default-sender"}},
        {{rule("/**", "A")}, "/x", ProviderChoice{"A", "default-sender"}},
        {{rule("", "B"), rule("/other", "B")}, "/x", ProviderChoice{"A", "default-sender"}},
        {{rule("/**", "B", std::nullopt, false)}, "/x", ProviderChoice{"B", std::nullopt}},
    };
    for (const auto& c : cases) {
        section.rules = c.rules;
        EXPECT_EQ(resolve_provider_auth(&section, c.path), c.outcome) << c.path;
    }
    // A null section and a section with an empty provider both leave the decision open. In the
    // second case the rule for B is not used, although its glob would match /x.
    EXPECT_EQ(resolve_provider_auth(nullptr, "/x"), ProviderRuleOutcome{NoDecision{}});
    schema::ProviderAuth undecided{"", "s", {rule("/**", "B")}};
    EXPECT_EQ(resolve_provider_auth(&undecided, "/x"), ProviderRuleOutcome{NoDecision{}});
}

TEST(ResolveRequestAuth, RequestThenRulesThenDefaults) {
    const schema::ProviderAuth rules_b{
        "B", std::nullopt, {rule("/admin/**", std::nullopt, std::nullopt, true)}};
    const schema::ProviderAuth undecided{"", std::nullopt, {rule("/**", "B")}};
    const auto defaults_p = ref("P", "dp");
    const auto defaults_none_word = ref("@none");
    const auto defaults_inline = ref("", "ds", true);
    struct Case {
        std::string name;
        std::optional<schema::AuthRef> own;
        std::string url;
        const schema::ProviderAuth* section;
        const schema::AuthRef* defaults;
        std::optional<std::string> provider, sender;
        bool has_inline;
    };
    const Case cases[] = {
        {"@none wins over everything", ref("@none"), "/x", &rules_b, &defaults_p, {}, {}, false},
        {"@NONE is a provider name", ref("@NONE"), "/x", &rules_b, &defaults_p, "@NONE", {}, false},
        {"provider beats inline beside it", ref("Q", "s", true), "/x", nullptr, nullptr, "Q", "s",
         false},
        {"inline ignores its sender",
         ref("", "s", true),
         "/x",
         &rules_b,
         &defaults_p,
         {},
         {},
         true},
        {"sender alone falls through", ref("", "s"), "/x", nullptr, &defaults_p, "P", "dp", false},
        {"rule says none", {}, "http://127.0.0.1/admin/1", &rules_b, &defaults_p, {}, {}, false},
        {"section default", {}, "http://127.0.0.1/orders", &rules_b, &defaults_p, "B", {}, false},
        {"empty section → defaults", {}, "/x", &undecided, &defaults_p, "P", "dp", false},
        {"defaults take @none literally",
         {},
         "/x",
         nullptr,
         &defaults_none_word,
         "@none",
         {},
         false},
        {"defaults inline", {}, "/x", nullptr, &defaults_inline, {}, "ds", true},
        {"nothing anywhere", {}, "/x", nullptr, nullptr, {}, {}, false},
    };
    for (const auto& c : cases) {
        schema::Request request;
        request.url = c.url;
        request.auth = c.own;
        const auto got = resolve_request_auth(request, c.section, c.defaults);
        EXPECT_EQ(got.provider, c.provider) << c.name;
        EXPECT_EQ(got.sender, c.sender) << c.name;
        EXPECT_EQ(got.inline_.has_value(), c.has_inline) << c.name;
    }
}

TEST(RequestAuthToRef, EmptyWithoutProviderOrInline) {
    EXPECT_EQ(RequestAuth{}.to_ref(), std::nullopt);
    // A sender alone does not make a reference. The extra parentheses keep the preprocessor from
    // splitting the macro argument at the commas inside the braces.
    EXPECT_EQ((RequestAuth{std::nullopt, "s", std::nullopt, std::nullopt}.to_ref()), std::nullopt);
    const auto with_inline = RequestAuth{
        std::nullopt, std::nullopt, std::nullopt,
        schema::InlineAuth{
            .value_ref = "T"}}.to_ref();
    ASSERT_TRUE(with_inline.has_value());
    // A missing provider turns into an empty string in the reference, not into an absent value.
    EXPECT_EQ(with_inline->provider, "");
    EXPECT_EQ(with_inline->inline_->value_ref, "T");
}

}  // namespace
}  // namespace quorvel::workspace::authrules
