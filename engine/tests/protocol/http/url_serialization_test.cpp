// The URL form the signer signs and the handler sends, checked against
// Node's URL parser (tests/peers/url_oracle.js) as the oracle.
#include "protocol/http/url_serialization.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorvel::engine::protocol::http {
namespace {

const std::vector<std::string> kUrls = {
    "http://example.com",
    "HTTP://EXAMPLE.COM:80/A/B",
    "https://example.com:443/",
    "https://example.com:8443/x",
    "http://h:0080/",
    "http://h/a b/c",
    "http://h/a%20b/%7e/%zz",
    "http://h/ü/中文/é",
    "http://h/a/./b/../../c/.",
    "http://h/a/%2e/b/%2E%2e/c",
    "http://h/a/..",
    "http://h//double//slash/",
    "http://h\\back\\slash",
    "http:example.com/no-slashes",
    "http://h/q?a=1 2&b=<>&c='\"#frag",
    "http://h/q?ü=é&x=%41+b",
    "http://h/brackets{}|^`/",
    "http://user:pa ss@h/",
    "http://Bücher.example/",
    "http://0x7f.1/",
    "http://127.0.0.1:9000/",
    "http://2130706433/",
    "http://[::1]:8080/",
    "http://[0:0:0:0:0:0:0:1]/",
    "http://[2001:db8:0:0:1:0:0:1]/",
    "http://[::ffff:1.2.3.4]/",
    "http://h/%2F/",
    "  http://h/trim  ",
    "http://h/tab\there",
    "ftp://h:21/f",
    "ws://h:80/s",
    "file:///etc/hosts",
    "mailto:someone@example.com",
    // No host, and a path that begins with "//" once its dot segments go.
    "x:/a/..//b/c",
    "web+x:/.//h/p?q",
    "http://h:99999/",
    "http://h:12a/",
    "http://",
    "http://a b/",
    "no scheme",
    "http://[::1/",
    "http://1.2.3.4.5/",
    "http://256.0.0.1/",
};

std::string run_oracle(const std::string& input) {
    const std::string in_path = ::testing::TempDir() + "/url_oracle_in.json";
    std::FILE* in = std::fopen(in_path.c_str(), "wb");
    std::fwrite(input.data(), 1, input.size(), in);
    std::fclose(in);
    const std::string command = std::string("node ") + QUORVEL_SOURCE_DIR +
                                "/tests/peers/url_oracle.js < " + in_path + " 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST(UrlSerialization, AgreesWithNodesUrlParser) {
    const std::string output = run_oracle(nlohmann::json(kUrls).dump());
    const auto oracle = nlohmann::json::parse(output, nullptr, false);
    if (!oracle.is_array()) GTEST_SKIP() << "node is not available";
    ASSERT_EQ(oracle.size(), kUrls.size());
    for (std::size_t i = 0; i < kUrls.size(); ++i) {
        SCOPED_TRACE(kUrls[i]);
        const auto parsed = parse_web_url(kUrls[i]);
        const auto& want = oracle[i];
        if (want.contains("error")) {
            EXPECT_FALSE(parsed) << parsed->serialize();
            continue;
        }
        ASSERT_TRUE(parsed) << parsed.error().text;
        EXPECT_EQ(parsed->serialize(true, false), want["href"].get<std::string>());
        if (parsed->host && !parsed->host->empty()) {
            EXPECT_EQ(parsed->host_and_port(), want["host"].get<std::string>());
        }
        EXPECT_EQ(parsed->path, want["pathname"].get<std::string>());
        const std::string search =
            parsed->query && !parsed->query->empty() ? "?" + *parsed->query : "";
        EXPECT_EQ(search, want["search"].get<std::string>());
    }
}

TEST(UrlSerialization, WritingItsOwnFormAgainChangesNothing) {
    for (const auto& text : kUrls) {
        const auto once = parse_web_url(text);
        if (!once) continue;
        SCOPED_TRACE(text);
        const auto twice = parse_web_url(once->serialize());
        ASSERT_TRUE(twice);
        EXPECT_EQ(twice->serialize(), once->serialize());
        EXPECT_EQ(twice->host, once->host);
        EXPECT_EQ(twice->path, once->path);
    }
}

}  // namespace
}  // namespace quorvel::engine::protocol::http
