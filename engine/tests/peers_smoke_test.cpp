// Proves that the Node test peers answer the way the network tests rely on:
// each listener is reached with libcurl directly, as a client would.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <quorvel/testing/peer_test.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quorvel::testing::PeerProcess;

struct Call {
    std::string url;
    std::vector<std::string> headers;
    std::optional<std::string> body;
    long http_version = CURL_HTTP_VERSION_1_1;
    std::string ca;
    std::string cert;
    std::string key;
    std::string proxy;
    std::string proxy_credentials;
    std::optional<std::string> accept_encoding;
    bool follow = false;
};

struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    long http_version = 0;
    long redirects = 0;
    std::string body;
    // Header lines as received; over HTTP/2 the trailers follow the body here.
    std::vector<std::string> header_lines;

    bool has_header_line(std::string_view line) const {
        for (const auto& h : header_lines) {
            if (h == line) return true;
        }
        return false;
    }
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

std::size_t collect_body(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

std::size_t collect_header(char* data, std::size_t size, std::size_t n, void* out) {
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (!line.empty()) static_cast<std::vector<std::string>*>(out)->push_back(std::move(line));
    return size * n;
}

Reply perform(const Call& call) {
    Reply reply;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& h : call.headers)
        headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, call.http_version);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The environment's proxies must not redirect loopback traffic.
    curl_easy_setopt(curl, CURLOPT_PROXY, call.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, call.proxy.empty() ? "*" : "");
    if (!call.proxy_credentials.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, call.proxy_credentials.c_str());
    }
    if (!call.ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, call.ca.c_str());
    if (!call.cert.empty()) curl_easy_setopt(curl, CURLOPT_SSLCERT, call.cert.c_str());
    if (!call.key.empty()) curl_easy_setopt(curl, CURLOPT_SSLKEY, call.key.c_str());
    if (call.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body->size()));
    }
    if (call.accept_encoding) {
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, call.accept_encoding->c_str());
    }
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, call.follow ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.header_lines);
    reply.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &reply.http_version);
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &reply.redirects);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

// gRPC messages by hand: a protobuf string field and the 5-byte framing.
std::string string_field(int field, std::string_view value) {
    std::string out(1, static_cast<char>((field << 3) | 2));
    for (auto n = value.size();; n >>= 7) {
        out += static_cast<char>((n & 0x7f) | (n >= 0x80 ? 0x80 : 0));
        if (n < 0x80) break;
    }
    out += value;
    return out;
}

std::string grpc_frame(std::string_view message) {
    std::string out(5, '\0');
    const auto n = static_cast<std::uint32_t>(message.size());
    out[1] = static_cast<char>(n >> 24);
    out[2] = static_cast<char>(n >> 16);
    out[3] = static_cast<char>(n >> 8);
    out[4] = static_cast<char>(n);
    return out + std::string(message);
}

std::vector<std::string> grpc_messages(std::string_view body) {
    std::vector<std::string> out;
    while (body.size() >= 5) {
        const auto b = [&](int i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(body[i]));
        };
        const std::uint32_t n = b(1) << 24 | b(2) << 16 | b(3) << 8 | b(4);
        if (body.size() < 5 + n) break;
        out.emplace_back(body.substr(5, n));
        body.remove_prefix(5 + n);
    }
    return out;
}

// The length-delimited fields numbered `field`; other fields are skipped.
std::vector<std::string> bytes_fields(std::string_view msg, int field) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    auto varint = [&]() {
        std::uint64_t v = 0;
        for (int shift = 0; pos < msg.size(); shift += 7) {
            const auto byte = static_cast<unsigned char>(msg[pos++]);
            v |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) break;
        }
        return v;
    };
    while (pos < msg.size()) {
        const auto key = varint();
        const auto wire = key & 7;
        if (wire == 0) {
            varint();
        } else if (wire == 2) {
            const auto n = varint();
            if ((key >> 3) == static_cast<std::uint64_t>(field))
                out.emplace_back(msg.substr(pos, n));
            pos += n;
        } else if (wire == 1) {
            pos += 8;
        } else if (wire == 5) {
            pos += 4;
        } else {
            break;
        }
    }
    return out;
}

class PeersSmoke : public quorvel::testing::PeerTest {
  protected:
    PeersSmoke() : PeerTest(quorvel::testing::PeerLog::emptied) {}

    nlohmann::json log_of(std::string_view listener) const {
        auto entries = peer->log(listener);
        EXPECT_TRUE(entries.has_value()) << entries.error().message;
        return entries ? *entries : nlohmann::json::array();
    }
};

TEST_F(PeersSmoke, EchoesTheRequestAndLogsIt) {
    const auto reply = perform({.url = peer->url("http", "/echo/a?b=x+y&c=1"),
                                .headers = {"X-Probe: one"},
                                .body = std::string("payload")});
    ASSERT_EQ(reply.code, CURLE_OK);
    ASSERT_EQ(reply.status, 200);
    const auto echo = reply.json();
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["path"], "/echo/a");
    EXPECT_EQ(echo["query"]["b"], "x y");
    EXPECT_EQ(echo["rawQuery"], "b=x+y&c=1");
    EXPECT_EQ(echo["headers"]["x-probe"], "one");
    EXPECT_EQ(echo["body"], "payload");

    const auto entries = log_of("http");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["path"], "/echo/a");
    EXPECT_EQ(entries[0]["headers"]["x-probe"], "one");

    ASSERT_TRUE(peer->reset_log().has_value());
    EXPECT_TRUE(log_of("").empty());
}

TEST_F(PeersSmoke, HttpsTrustsThePrivateCaAndNegotiatesH2) {
    const auto trusted = perform({.url = peer->url("https", "/echo"),
                                  .http_version = CURL_HTTP_VERSION_2TLS,
                                  .ca = peer->ca_file()});
    ASSERT_EQ(trusted.code, CURLE_OK);
    EXPECT_EQ(trusted.http_version, CURL_HTTP_VERSION_2);
    EXPECT_EQ(trusted.json()["protocol"], "h2");

    const auto by_name =
        perform({.url = "https://localhost:" + std::to_string(peer->port("https")) + "/echo",
                 .ca = peer->ca_file()});
    ASSERT_EQ(by_name.code, CURLE_OK);
    EXPECT_EQ(by_name.json()["protocol"], "http/1.1");

    const auto untrusted = perform({.url = peer->url("https", "/echo")});
    EXPECT_EQ(untrusted.code, CURLE_PEER_FAILED_VERIFICATION);

    const auto other_name =
        perform({.url = peer->url("httpsOtherName", "/echo"), .ca = peer->ca_file()});
    EXPECT_EQ(other_name.code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(PeersSmoke, MtlsListenerAcceptsOnlyTheCaSignedClientCertificate) {
    struct Case {
        const char* name;
        std::string cert;
        std::string key;
        bool accepted;
    };
    const Case cases[] = {
        {"no certificate", "", "", false},
        {"certificate of another CA", peer->rogue_client_cert_file(), peer->rogue_client_key_file(),
         false},
        {"certificate of the private CA", peer->client_cert_file(), peer->client_key_file(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = perform({.url = peer->url("mtls", "/echo"),
                                    .ca = peer->ca_file(),
                                    .cert = c.cert,
                                    .key = c.key});
        if (c.accepted) {
            ASSERT_EQ(reply.code, CURLE_OK);
            EXPECT_EQ(reply.json()["clientCert"], "quorvel-test-client");
        } else {
            EXPECT_NE(reply.code, CURLE_OK);
        }
    }
}

TEST_F(PeersSmoke, H2cSpeaksHttp2WithPriorKnowledge) {
    const auto reply = perform(
        {.url = peer->url("h2c", "/echo"), .http_version = CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE});
    ASSERT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.http_version, CURL_HTTP_VERSION_2);
    EXPECT_EQ(reply.json()["protocol"], "h2");
}

TEST_F(PeersSmoke, HttpProxyForwardsTunnelsAndChecksCredentials) {
    const std::string proxy = "http://127.0.0.1:" + std::to_string(peer->port("proxy"));
    const std::string auth_proxy = "http://127.0.0.1:" + std::to_string(peer->port("proxyAuth"));
    struct Case {
        const char* name;
        std::string proxy;
        std::string credentials;
        std::string url;
        CURLcode code;
        long status;
        const char* kind;
    };
    const Case cases[] = {
        {"absolute form", proxy, "", peer->url("http", "/echo"), CURLE_OK, 200, "forward"},
        {"CONNECT tunnel", proxy, "", peer->url("https", "/echo"), CURLE_OK, 200, "connect"},
        {"missing credentials", auth_proxy, "", peer->url("http", "/echo"), CURLE_OK, 407,
         "forward"},
        {"wrong credentials", auth_proxy, "proxy-user:wrong", peer->url("https", "/echo"),
         CURLE_RECV_ERROR, 0, "connect"},
        {"credentials", auth_proxy, "proxy-user:proxy-pass", peer->url("https", "/echo"), CURLE_OK,
         200, "connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(peer->reset_log().has_value());
        const auto reply = perform({.url = c.url,
                                    .ca = peer->ca_file(),
                                    .proxy = c.proxy,
                                    .proxy_credentials = c.credentials});
        EXPECT_EQ(reply.code, c.code);
        if (c.status != 0) {
            EXPECT_EQ(reply.status, c.status);
        }
        const auto entries = log_of(c.proxy == proxy ? "proxy" : "proxyAuth");
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries[0]["kind"], c.kind);
    }
    const auto forwarded = perform({.url = peer->url("http", "/echo"), .proxy = proxy});
    EXPECT_TRUE(forwarded.has_header_line("x-peer-proxy: proxy"));
}

TEST_F(PeersSmoke, Socks5ConnectsWithAndWithoutAuthentication) {
    const auto socks = std::to_string(peer->port("socks"));
    const auto socks_auth = std::to_string(peer->port("socksAuth"));
    struct Case {
        const char* name;
        std::string proxy;
        bool ok;
    };
    const Case cases[] = {
        {"no authentication", "socks5://127.0.0.1:" + socks, true},
        {"remote name resolution", "socks5h://127.0.0.1:" + socks, true},
        {"username and password", "socks5://socks-user:socks-pass@127.0.0.1:" + socks_auth, true},
        {"wrong password", "socks5://socks-user:nope@127.0.0.1:" + socks_auth, false},
        {"no credentials offered", "socks5://127.0.0.1:" + socks_auth, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = perform({.url = peer->url("http", "/echo"), .proxy = c.proxy});
        if (c.ok) {
            ASSERT_EQ(reply.code, CURLE_OK);
            EXPECT_EQ(reply.status, 200);
        } else {
            EXPECT_NE(reply.code, CURLE_OK);
        }
    }
    const auto entries = log_of("socksAuth");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["authOk"], true);
    EXPECT_EQ(entries[1]["authOk"], false);
    EXPECT_EQ(entries[2]["method"], "none acceptable");
}

TEST_F(PeersSmoke, CompressedBodiesDecodeInLibcurl) {
    for (const char* encoding : {"gzip", "deflate", "br", "zstd"}) {
        SCOPED_TRACE(encoding);
        const auto reply = perform(
            {.url = peer->url("http", std::string("/compressed/") + encoding + "?size=200000"),
             .accept_encoding = std::string()});
        ASSERT_EQ(reply.code, CURLE_OK);
        EXPECT_TRUE(reply.has_header_line(std::string("content-encoding: ") + encoding));
        ASSERT_EQ(reply.body.size(), 200000u);
        EXPECT_EQ(reply.body.substr(0, 4), "abcd");
        // The body cycles through a-z: byte 199998 is the 7th letter.
        EXPECT_EQ(reply.body.substr(199998), "gh");
    }
}

TEST_F(PeersSmoke, RedirectChainCountsEveryHop) {
    const auto reply =
        perform({.url = peer->url("http", "/redirect-chain/3?code=307"), .follow = true});
    ASSERT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.redirects, 3);
    EXPECT_EQ(reply.json()["path"], "/echo");
}

const std::vector<std::string> kGrpcHeaders = {"Content-Type: application/grpc", "TE: trailers"};

TEST_F(PeersSmoke, GrpcReflectionListsTheServicesInBothVersions) {
    for (const char* version : {"v1", "v1alpha"}) {
        SCOPED_TRACE(version);
        // ServerReflectionRequest with list_services (field 7) set.
        const auto reply =
            perform({.url = peer->url("grpc", std::string("/grpc.reflection.") + version +
                                                  ".ServerReflection/ServerReflectionInfo"),
                     .headers = kGrpcHeaders,
                     .body = grpc_frame(string_field(7, "")),
                     .http_version = CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE});
        ASSERT_EQ(reply.code, CURLE_OK);
        EXPECT_TRUE(reply.has_header_line("grpc-status: 0"));
        const auto messages = grpc_messages(reply.body);
        ASSERT_EQ(messages.size(), 1u);
        std::vector<std::string> names;
        for (const auto& listing : bytes_fields(messages[0], 6)) {
            for (const auto& service : bytes_fields(listing, 1)) {
                for (const auto& name : bytes_fields(service, 1))
                    names.push_back(name);
            }
        }
        EXPECT_EQ(names, (std::vector<std::string>{"quorvel.peer.v1.Echo", "quorvel.peer.v1.Status",
                                                   "grpc.reflection.v1.ServerReflection",
                                                   "grpc.reflection.v1alpha.ServerReflection"}));
    }
}

TEST_F(PeersSmoke, GrpcUnaryOverTlsAndTrailersOnlyStatus) {
    const auto said = perform({.url = peer->url("grpcs", "/quorvel.peer.v1.Echo/Say"),
                               .headers = kGrpcHeaders,
                               .body = grpc_frame(string_field(1, "hello")),
                               .http_version = CURL_HTTP_VERSION_2TLS,
                               .ca = peer->ca_file()});
    ASSERT_EQ(said.code, CURLE_OK);
    const auto messages = grpc_messages(said.body);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(bytes_fields(messages[0], 1), std::vector<std::string>{"hello"});
    EXPECT_TRUE(said.has_header_line("grpc-status: 0"));
    EXPECT_TRUE(said.has_header_line("x-peer-trailer: done"));

    // FailRequest{code: 5, message: "gone", trailers_only: true}.
    const std::string fail =
        std::string("\x08\x05", 2) + string_field(2, "gone") + std::string("\x18\x01", 2);
    const auto failed = perform({.url = peer->url("grpc", "/quorvel.peer.v1.Echo/Fail"),
                                 .headers = kGrpcHeaders,
                                 .body = grpc_frame(fail),
                                 .http_version = CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE});
    ASSERT_EQ(failed.code, CURLE_OK);
    EXPECT_TRUE(failed.body.empty());
    EXPECT_TRUE(failed.has_header_line("grpc-status: 5"));
    EXPECT_TRUE(failed.has_header_line("grpc-message: gone"));

    const auto entries = log_of("grpc");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["path"], "/quorvel.peer.v1.Echo/Fail");
    EXPECT_EQ(entries[0]["messages"][0]["code"], 5);
}

TEST(PeerProcessStart, ReportsPeersThatCannotStartAndStopsWhatItStarted) {
    struct Case {
        const char* name;
        quorvel::testing::PeerOptions options;
        const char* message;
    };
    const Case cases[] = {
        {"no such program", {.node = "/nonexistent/node"}, "cannot start /nonexistent/node"},
        {"no server script", {.source_dir = "/nonexistent"}, "before it was ready"},
        {"too slow", {.ready_timeout = std::chrono::milliseconds(1)}, "not ready in time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = PeerProcess::start(c.options);
        ASSERT_FALSE(started.has_value());
        EXPECT_NE(started.error().message.find(c.message), std::string::npos)
            << started.error().message;
    }

    pid_t pid = 0;
    {
        auto started = PeerProcess::start();
        ASSERT_TRUE(started.has_value()) << started.error().message;
        pid = started->pid();
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    EXPECT_EQ(::kill(pid, 0), -1) << "the peer outlived its PeerProcess";
}

// The peers' own tests (tests/peers/test, node's test runner) cover the
// routes' and reflection modes' finer behaviour; they run here so that
// ctest runs them too.
TEST(PeersSelfTest, NodeTestsOfThePeersPass) {
    const std::string command = std::string("cd '") + QUORVEL_SOURCE_DIR +
                                "/tests/peers' && timeout 120 node --test test/ 2>&1";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, out))
        text.append(buf, n);
    const int status = ::pclose(out);
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("# fail 0"), std::string::npos) << text;
}

}  // namespace
