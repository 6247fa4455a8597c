// The HTTP handler's pure rules: header collection, the size-limit cut,
// the redirect policy and origins, no-proxy lists, query encoding, MIME
// checks and credential redaction.

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include "protocol/http/proxy_choice.hpp"
#include "protocol/http/redirects.hpp"
#include "protocol/http/response_reading.hpp"
#include "protocol/http/trust_material.hpp"
#include "quorvel/engine/protocol/http/http_client.hpp"
#include "quorvel/engine/protocol/http/request_building.hpp"

namespace quorvel::engine::protocol::http {
namespace {

TEST(HttpRules, HeadersKeepFirstArrivalOrderAndJoinRepeats) {
    const HeaderLines received = {{"Set-Cookie", "a=1"},
                                  {"Content-Type", "text/plain"},
                                  {"set-cookie", "b=2"},
                                  {"X-Odd", std::string("caf\xFF", 4)}};
    const auto got = collect_headers(received);
    EXPECT_EQ(got.map.at("set-cookie"), "a=1, b=2");
    EXPECT_EQ(got.map.at("x-odd"), "caf\xEF\xBF\xBD");
    const HeaderLines list = {{"set-cookie", "a=1"},
                              {"set-cookie", "b=2"},
                              {"content-type", "text/plain"},
                              {"x-odd", "caf\xEF\xBF\xBD"}};
    EXPECT_EQ(got.list, list);

    // Several names repeated, interleaved: grouped by first arrival, each
    // name's values in arrival order; without repeats the order is kept.
    const auto interleaved =
        collect_headers({{"B", "1"}, {"a", "2"}, {"b", "3"}, {"C", "4"}, {"A", "5"}, {"b", "6"}});
    const HeaderLines grouped = {{"b", "1"}, {"b", "3"}, {"b", "6"},
                                 {"a", "2"}, {"a", "5"}, {"c", "4"}};
    EXPECT_EQ(interleaved.list, grouped);
    EXPECT_EQ(interleaved.map.at("b"), "1, 3, 6");
    EXPECT_EQ(interleaved.map.at("a"), "2, 5");
    const HeaderLines distinct = {{"z", "1"}, {"y", "2"}, {"x", "3"}};
    EXPECT_EQ(collect_headers({{"Z", "1"}, {"y", "2"}, {"X", "3"}}).list, distinct);
}

TEST(HttpRules, SizeLimitCutsOnCharacterBoundaries) {
    const std::string mixed = "a\xC3\xA9\xE2\x82\xAC";  // a, é, €
    std::string invalid(100, 'x');
    invalid[1] = '\xFF';
    struct Case {
        const char* name;
        std::string body;
        std::uint64_t max;
        std::size_t kept;
    };
    const Case cases[] = {
        {"inside the euro sign", mixed, 4, 3},
        {"é cut at its first byte", "\xC3\xA9xyz", 1, 0},
        {"invalid text keeps max", invalid, 10, 10},
        {"limit equal to the length", mixed, 6, 6},
        {"no limit", mixed, 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool over = c.max != 0 && c.body.size() > c.max;
        // What the sink kept: at most max bytes.
        const std::string kept = c.max && over ? c.body.substr(0, c.max) : c.body;
        EXPECT_EQ(limited_length(kept, c.max, over), c.kept);
    }
    const auto text = body_text(invalid.substr(0, 10));
    ASSERT_TRUE(text.raw.has_value());
    EXPECT_EQ(text.raw->size(), 10u);
    EXPECT_EQ(text.text, "x\xEF\xBF\xBDxxxxxxxx");
    EXPECT_FALSE(body_text("a\xC3\xA9").raw.has_value());
}

TEST(HttpRules, RedirectPolicyCountsRequestedUrls) {
    const std::vector<std::string> one = {"u0"};
    std::vector<std::string> ten(10, "u");
    std::vector<std::string> eleven(11, "u");
    EXPECT_EQ(redirect_policy(10, true, ten).decision, RedirectDecision::follow);
    EXPECT_EQ(redirect_policy(10, true, eleven).decision, RedirectDecision::too_many);
    EXPECT_EQ(redirect_policy(0, true, one).decision, RedirectDecision::too_many);
    const auto stopped = redirect_policy(0, false, one);
    EXPECT_EQ(stopped.decision, RedirectDecision::stop);
    EXPECT_FALSE(stopped.within);
}

TEST(HttpRules, CrossOriginComparesHostAndEffectivePort) {
    struct Case {
        const char* from;
        const char* to;
        bool cross;
    };
    const Case cases[] = {
        {"http://h/a", "http://h/b", false},
        {"http://h/a", "http://h:80/b", false},
        {"http://h/a", "https://h/a", true},
        {"https://h:443/a", "https://H/b", false},
        {"http://127.0.0.1:8080/", "http://127.0.0.2:8080/", true},
        {"http://h:1/", "http://h:2/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(cross_origin(c.from, c.to), c.cross);
    }
    // Same host and port but another scheme is still another origin.
    EXPECT_FALSE(same_origin("http://h:8443/", "https://h:8443/"));
    EXPECT_FALSE(cross_origin("http://h:8443/", "https://h:8443/"));
}

TEST(HttpRules, NoProxyListsMatchHostsDomainsAndNetworks) {
    const auto list = NoProxyList::parse(" example.com, .internal ,10.0.0.0/8,::1, ");
    struct Case {
        const char* host;
        bool bypass;
    };
    const Case cases[] = {
        {"example.com", true},     {"api.example.com", true},
        {"badexample.com", false}, {"internal", true},
        {"a.b.internal", true},    {"10.2.3.4", true},
        {"11.0.0.1", false},       {"::1", true},
        {"127.0.0.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(list.matches(c.host), c.bypass);
    }
    EXPECT_TRUE(NoProxyList::parse("*").matches("anything"));
    EXPECT_TRUE(NoProxyList::parse("   ").empty());
}

TEST(HttpRules, ProxyPlanPicksTheSchemesProxyThenAll) {
    ProxyPlan plan;
    plan.https = ProxyRoute{"http://tls-proxy:1"};
    plan.all = ProxyRoute{"socks5://all:2"};
    plan.no_proxy = NoProxyList::parse("direct.test");
    EXPECT_EQ(plan.choose("https://x/")->url, "http://tls-proxy:1");
    EXPECT_EQ(plan.choose("http://x/")->url, "socks5://all:2");
    EXPECT_FALSE(plan.choose("https://direct.test/").has_value());
}

TEST(HttpRules, QueryPairsAreFormEncodedAfterTheExistingQuery) {
    const auto pairs = collect_query({{"b", "2"}, {"a", "x y&z"}});
    EXPECT_EQ(append_query("http://h/p?z=1#frag", pairs), "http://h/p?z=1&a=x+y%26z&b=2#frag");
    EXPECT_EQ(append_query("http://h/p", pairs), "http://h/p?a=x+y%26z&b=2");
    EXPECT_EQ(append_query("http://h/p?", pairs), "http://h/p?a=x+y%26z&b=2");
    EXPECT_EQ(append_query("http://h/p", {}), "http://h/p");
}

TEST(HttpRules, MimeTypesNeedTypeSubtypeAndWellFormedParameters) {
    for (const char* good :
         {"text/plain", "application/json; charset=utf-8", "multipart/mixed; boundary=\"a b\""}) {
        EXPECT_TRUE(is_mime_type(good)) << good;
    }
    for (const char* bad :
         {"", "text", "text/", "/plain", "text/pl ain", "text/plain; x", "text/plain; a=\"open"}) {
        EXPECT_FALSE(is_mime_type(bad)) << bad;
    }
}

TEST(HttpRules, UrlCredentialsNeverShowInTexts) {
    EXPECT_EQ(redact_url_credentials("proxy http://user:pa%40ss@127.0.0.1:3128/x failed"),
              "proxy http://127.0.0.1:3128/x failed");
    EXPECT_EQ(redact_url_credentials("socks5h://u@h:1 and https://h/p?q=a@b"),
              "socks5h://h:1 and https://h/p?q=a@b");
    EXPECT_EQ(redact_url_credentials("no url here"), "no url here");
}

TEST(HttpRules, SipHash13MatchesAnIndependentImplementation) {
    // Digests of CPython's SipHash-1-3 with a zero key (PYTHONHASHSEED=0).
    EXPECT_EQ(siphash13("abcdefgh12"), 0x91c210f428b8a09dULL);
    EXPECT_EQ(siphash13("hello world, this"), 0x943e57635d2483aaULL);
}

TEST(HttpRules, BuiltInRootsAreTheEmbeddedPublicSet) {
    // Debian's Mozilla set holds well over a hundred roots; all must parse.
    const auto& roots = builtin_roots();
    EXPECT_GT(roots.size(), 100u);
    EXPECT_EQ(&roots, &builtin_roots());  // parsed once
    for (X509* root : roots)
        EXPECT_GT(X509_check_ca(root), 0);
}

}  // namespace
}  // namespace quorvel::engine::protocol::http
