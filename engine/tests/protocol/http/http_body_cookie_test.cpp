// Bodies, cookies, decoding, the size limit, timing and time-outs against
// the peers.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "protocol/http/http_test_support.hpp"

namespace quorvel::engine::protocol::http::testing {
namespace {

class HttpBodies : public HttpPeerTest {
  protected:
    void SetUp() override {
        HttpPeerTest::SetUp();
        dir = std::filesystem::temp_directory_path() /
              ("quorvel-http-body-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string write(const std::string& name, const std::string& bytes) {
        const auto path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::filesystem::path dir;
};

TEST_F(HttpBodies, FileAndMultipartBodies) {
    HttpProtocol http;
    const std::string report = write("report.pdf", std::string("%PDF\0\xFF", 6));

    auto file = get(url("http", "/echo"));
    file.method = schema::HttpMethod::POST;
    file.body = schema::Body{.kind = schema::BodyKind::file, .file_path = report};
    const auto sent = http.send(file);
    ASSERT_TRUE(sent.has_value()) << sent.error().display();
    auto echo = echo_of(*sent);
    EXPECT_EQ(echo["headers"]["content-type"], "application/octet-stream");
    EXPECT_EQ(echo["bodyBytes"], 6);

    auto form = get(url("http", "/echo"));
    form.method = schema::HttpMethod::POST;
    form.headers = {{"Content-Type", "text/plain"}};
    form.body = schema::Body{
        .kind = schema::BodyKind::multipart,
        .parts = {{.name = "note", .value = "hello", .content_type = "text/markdown"},
                  {.name = "doc", .kind = schema::BodyPartKind::file, .file_path = report},
                  {.name = "named",
                   .kind = schema::BodyPartKind::file,
                   .file_path = report,
                   .content_type = "application/pdf",
                   .file_name = "given.pdf"}}};
    const auto multipart = http.send(form);
    ASSERT_TRUE(multipart.has_value()) << multipart.error().display();
    echo = echo_of(*multipart);
    EXPECT_TRUE(echo["headers"]["content-type"].get<std::string>().starts_with(
        "multipart/form-data; boundary="));
    const auto& parts = echo["multipart"];
    ASSERT_EQ(parts.size(), 3u) << echo.dump();
    EXPECT_EQ(parts[0]["name"], "note");
    EXPECT_EQ(parts[0]["contentType"], "text/markdown");
    EXPECT_EQ(parts[1]["filename"], "report.pdf");
    EXPECT_EQ(parts[1]["contentType"], "application/octet-stream");
    EXPECT_EQ(parts[2]["filename"], "given.pdf");
    EXPECT_EQ(parts[2]["contentType"], "application/pdf");
}

TEST_F(HttpBodies, BodyFailuresStopBeforeSending) {
    const std::string ok = write("ok.txt", "x");
    struct Case {
        const char* name;
        schema::Body body;
        std::string text;
    };
    const Case cases[] = {
        {"file body without a path",
         {.kind = schema::BodyKind::file},
         "no file selected for file body"},
        {"unreadable file",
         {.kind = schema::BodyKind::file, .file_path = (dir / "nope").string()},
         "cannot read body file " + (dir / "nope").string() + ": No such file or directory"},
        {"text part with a bad type",
         {.kind = schema::BodyKind::multipart,
          .parts = {{.name = "p", .value = "v", .content_type = "not a type"},
                    {.name = "q", .kind = schema::BodyPartKind::file}}},
         "part p: bad MIME not a type: "},
        {"file part with a bad type",
         {.kind = schema::BodyKind::multipart,
          .parts = {{.name = "f",
                     .kind = schema::BodyPartKind::file,
                     .file_path = ok,
                     .content_type = "nope"}}},
         "part f: bad MIME: "},
        {"file part without a path",
         {.kind = schema::BodyKind::multipart,
          .parts = {{.name = "f", .kind = schema::BodyPartKind::file}}},
         "no file selected for file body"},
    };
    HttpProtocol http;
    ASSERT_TRUE(peer->reset_log().has_value());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = get(url("http", "/echo"));
        request.method = schema::HttpMethod::POST;
        request.body = c.body;
        const auto response = http.send(request);
        ASSERT_FALSE(response.has_value());
        ASSERT_EQ(response.error().kind(), EngineError::Kind::Body) << response.error().display();
        const std::string& message = response.error().message();
        EXPECT_TRUE(message.starts_with(c.text)) << message;
    }
    EXPECT_TRUE(peer->log("http")->empty());
}

TEST_F(HttpBodies, CookieJarOnAndOff) {
    HttpProtocol http;
    const auto send = [&](std::string path, std::optional<bool> use_jar) {
        auto request = get(url("http", path));
        request.use_cookie_jar = use_jar;
        auto response = http.send(request);
        EXPECT_TRUE(response.has_value()) << response.error().display();
        return response ? echo_of(*response) : nlohmann::json();
    };
    send("/cookies/set?off=1", false);
    EXPECT_TRUE(http.cookies().empty());

    // Set on a redirect response and sent on the redirected request.
    const auto redirected = send("/cookies/set?kept=1&redirect=/cookies", std::nullopt);
    EXPECT_EQ(redirected["cookies"]["kept"], "1");
    send("/cookies/set-raw?c=" + form_encode("gone=1; Max-Age=0") +
             "&c=" + form_encode("old=1; Expires=Thu, 01 Jan 1970 00:00:01 GMT"),
         std::nullopt);
    auto secure =
        get(url("https", "/cookies/set-raw?c=" +
                             form_encode("flags=1; Path=/; Secure; HttpOnly; Max-Age=3600")));
    secure.settings = schema::SendSettings{.tls = ca_bundle(peer->ca_file())};
    ASSERT_TRUE(http.send(secure).has_value());

    const auto cookies = http.cookies();
    ASSERT_EQ(cookies.size(), 2u);
    const auto flags = std::find_if(cookies.begin(), cookies.end(),
                                    [](const JarCookie& c) { return c.name == "flags"; });
    ASSERT_NE(flags, cookies.end());
    EXPECT_TRUE(flags->secure);
    EXPECT_TRUE(flags->http_only);
    ASSERT_TRUE(flags->expires.has_value());
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    EXPECT_NEAR(static_cast<double>(*flags->expires), static_cast<double>(now + 3600), 60.0);
    const auto kept = std::find_if(cookies.begin(), cookies.end(),
                                   [](const JarCookie& c) { return c.name == "kept"; });
    ASSERT_NE(kept, cookies.end());
    EXPECT_EQ(kept->value, "1");
    EXPECT_EQ(kept->domain, "127.0.0.1");
    EXPECT_EQ(kept->path, "/");
    EXPECT_FALSE(kept->expires.has_value());
    for (const auto& c : cookies) {
        EXPECT_NE(c.name, "gone");
        EXPECT_NE(c.name, "old");
        EXPECT_NE(c.name, "off");
    }

    EXPECT_EQ(send("/cookies", std::nullopt)["cookies"]["kept"], "1");
    EXPECT_TRUE(send("/cookies", false)["header"].is_null());
}

TEST_F(HttpBodies, AllFourEncodingsAreDecoded) {
    HttpProtocol http;
    for (const char* encoding : {"gzip", "deflate", "br", "zstd"}) {
        SCOPED_TRACE(encoding);
        const auto response =
            http.send(get(url("http", std::string("/compressed/") + encoding + "?size=100000")));
        ASSERT_TRUE(response.has_value()) << response.error().display();
        EXPECT_EQ(response->header("content-encoding").value_or(""), encoding);
        ASSERT_EQ(response->body.size(), 100000u);
        EXPECT_EQ(response->body.substr(0, 3), "abc");
        // Byte i is the letter i % 26: 99998 % 26 == 2.
        EXPECT_EQ(response->body.substr(99998), "cd");
    }
}

TEST_F(HttpBodies, SizeLimitCutsTheDecodedBody) {
    struct Case {
        const char* name;
        std::string path;
        std::uint64_t max;
        std::string text;
        std::optional<std::size_t> raw;
    };
    // a, é, € in standard Base64; é first; 0xFF first.
    const Case cases[] = {
        {"cut inside the euro sign", "/base64/YcOp4oKs", 4, "a\xC3\xA9", std::nullopt},
        {"é cut to nothing", "/base64/w6lhYmM=", 1, "", std::nullopt},
        {"invalid bytes keep max", "/base64/" + std::string("_2FhYWFhYWFhYWFhYWFh"), 10,
         "\xEF\xBF\xBD"
         "aaaaaaaaa",
         10},
        {"limit equal to the length", "/base64/YcOp4oKs", 6, "a\xC3\xA9\xE2\x82\xAC", std::nullopt},
        {"decoded, then cut", "/compressed/gzip?size=50000", 5, "abcde", std::nullopt},
        {"a huge body keeps only the limit", "/bytes/20000000", 3, "abc", std::nullopt},
    };
    HttpProtocol http;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = get(url("http", c.path));
        request.settings = schema::SendSettings{.max_response_bytes = c.max};
        const auto response = http.send(request);
        ASSERT_TRUE(response.has_value()) << response.error().display();
        EXPECT_EQ(response->body, c.text);
        EXPECT_EQ(response->raw_body.has_value(), c.raw.has_value());
        if (c.raw) {
            EXPECT_EQ(response->raw_body->size(), *c.raw);
        }
    }
}

TEST_F(HttpBodies, HeaderMapListAndOddBytes) {
    HttpProtocol http;
    const auto response = http.send(
        get(url("http", "/response-headers?Set-Cookie=a%3D1&Set-Cookie=b%3D2&X-Odd=caf%FF")));
    ASSERT_TRUE(response.has_value()) << response.error().display();
    EXPECT_EQ(response->headers.at("set-cookie"), "a=1, b=2");
    EXPECT_EQ(response->headers.at("x-odd"), "caf\xEF\xBF\xBD");
    std::vector<std::string> cookies;
    for (const auto& [name, value] : response->header_list) {
        if (name == "set-cookie") cookies.push_back(value);
    }
    EXPECT_EQ(cookies, (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_TRUE(response->trailers.empty());
}

TEST_F(HttpBodies, TimingIsAbsentForWhatAReusedConnectionSkips) {
    HttpProtocol http;
    const std::string by_name = "http://localhost:" + std::to_string(peer->port("http")) + "/echo";
    const auto first = http.send(get(by_name));
    const auto second = http.send(get(by_name));
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(echo_of(*first)["connection"], echo_of(*second)["connection"]);
    ASSERT_TRUE(first->timing && second->timing);
    EXPECT_TRUE(first->timing->dns_ms.has_value());
    EXPECT_TRUE(first->timing->connect_ms.has_value());
    EXPECT_FALSE(second->timing->dns_ms.has_value());
    EXPECT_FALSE(second->timing->connect_ms.has_value());

    // An address needs no lookup; a delayed body shows as download time.
    const auto slow = http.send(get(url("http", "/bytes/40?chunk=10&interval=100")));
    ASSERT_TRUE(slow.has_value()) << slow.error().display();
    EXPECT_FALSE(slow->timing->dns_ms.has_value());
    EXPECT_TRUE(slow->timing->connect_ms.has_value());
    EXPECT_GE(slow->timing->download_ms, 200u);
    // Each figure is rounded down from its own duration.
    const auto sum = slow->timing->first_byte_ms + slow->timing->download_ms;
    EXPECT_TRUE(slow->timing->total_ms == sum || slow->timing->total_ms == sum + 1);
}

TEST_F(HttpBodies, TimeOutsAreHttpFailures) {
    HttpProtocol http;
    for (const char* path : {"/delay/3000",
                             "/redirect/302?path="
                             "%2Fdelay%2F3000"}) {
        SCOPED_TRACE(path);
        auto request = get(url("http", path));
        request.settings = schema::SendSettings{.timeout_ms = 300};
        const auto started = std::chrono::steady_clock::now();
        const auto response = http.send(request);
        const auto spent = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(response.has_value());
        EXPECT_EQ(response.error().kind(), EngineError::Kind::Http);
        EXPECT_LT(spent, std::chrono::milliseconds(2000));
    }
}

}  // namespace
}  // namespace quorvel::engine::protocol::http::testing
