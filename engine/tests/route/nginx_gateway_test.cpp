// A real NGINX in front of the echo peer: a request written against the
// upstream, rewritten by the matcher that holds NGINX's own configuration,
// goes to NGINX, which forwards it so that the upstream sees the path the
// request was written with.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <quorvel/testing/peer_process.hpp>
#include <thread>

#include "quorvel/engine/core/engine.hpp"
#include "quorvel/engine/route/gateway_router.hpp"

extern char** environ;

namespace quorvel::engine::route {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> nginx_binary() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"}) {
        if (::access(candidate, X_OK) == 0) return fs::path(candidate);
    }
    return std::nullopt;
}

// A port that was free a moment ago (NGINX binds it right after).
std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// NGINX in the foreground with everything it writes in its own folder.
class NginxProcess {
  public:
    ~NginxProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // The server block's locations go into a configuration of their own.
    // The port was free a moment before NGINX binds it, so another process
    // may take it in between; NGINX then fails to bind and is started again
    // on another port.
    std::string start(const fs::path& binary, const std::string& locations) {
        std::string pattern = (fs::temp_directory_path() / "quorvel-nginx-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return "cannot make a temporary folder";
        dir_ = pattern;
        std::string failed;
        for (int attempt = 0; attempt < 3; ++attempt) {
            failed = start_once(binary, locations);
            if (failed.empty() || failed.find("Address already in use") == std::string::npos) break;
        }
        return failed;
    }

    std::uint16_t port() const { return port_; }

  private:
    std::string start_once(const fs::path& binary, const std::string& locations) {
        port_ = free_port();
        const std::string d = dir_.string();
        std::ofstream(dir_ / "nginx.conf")
            << "daemon off;\nmaster_process off;\npid " << d << "/nginx.pid;\nerror_log " << d
            << "/error.log;\nevents {}\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << d << "/body;\n"
            << "  proxy_temp_path " << d << "/proxy;\n"
            << "  fastcgi_temp_path " << d << "/fastcgi;\n"
            << "  uwsgi_temp_path " << d << "/uwsgi;\n"
            << "  scgi_temp_path " << d << "/scgi;\n"
            << "  server {\n    listen 127.0.0.1:" << port_ << ";\n"
            << locations << "  }\n}\n";
        const std::string binary_text = binary.string();
        const std::string conf = (dir_ / "nginx.conf").string();
        const std::string errors = (dir_ / "error.log").string();
        std::vector<std::string> args{binary_text, "-p", d + "/", "-c", conf, "-e", errors};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, binary_text.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            return "cannot start nginx";
        // NGINX writes its pid file only once its sockets are bound, so a
        // listener that answers before it exists is some other process's.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(dir_ / "nginx.pid") && accepts(port_)) return "";
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                std::ifstream log(errors);
                return "nginx stopped: " + std::string(std::istreambuf_iterator<char>(log), {});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "nginx did not listen within 10 s";
    }

    fs::path dir_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// NGINX started with the locations in front of the echo peer, and requests
// written against the peer sent through it by a matcher holding the same
// locations.
class Gateway {
  public:
    // The peer's origin stands for "UP" in the locations.
    std::string start(std::string locations) {
        const auto binary = nginx_binary();
        if (!binary) return "nginx is not installed";
        const auto& peer = quorvel::testing::shared_peer();
        if (!peer) return peer.error().message;
        if (!peer->reset_log()) return "cannot reset the peer's log";
        upstream_ = "http://127.0.0.1:" + std::to_string(peer->port("http"));
        for (auto at = locations.find("UP"); at != std::string::npos;
             at = locations.find("UP", at + upstream_.size()))
            locations.replace(at, 2, upstream_);
        if (auto started = nginx_.start(*binary, locations); !started.empty()) return started;
        matchers_ = {
            {"edge", schema::RouteMatcherKind::nginx, "server {\n" + locations + "}\n", {}, {}}};
        variables_ = {"e", {{"gateway", "http://127.0.0.1:" + std::to_string(nginx_.port())}}};
        return "";
    }

    // The request for the upstream path, redirects not followed, so that
    // one NGINX answers itself shows.
    std::expected<SendOutcome, EngineError> send(const std::string& upstream_path) {
        schema::Request r;
        r.name = "through-the-gateway";
        r.url = upstream_ + upstream_path;
        r.route_matcher = schema::RouteMatcherRef{"edge", {}, std::string("{{gateway}}/")};
        r.settings = schema::SendSettings{};
        r.settings->follow_redirects = false;
        return engine_.send(r, variables_, EngineContextRefs{}, matchers_, SettingsLayerRefs{});
    }

  private:
    NginxProcess nginx_;
    Engine engine_{{.routes = make_gateway_router(nullptr)}};
    std::string upstream_;
    std::vector<schema::RouteMatcher> matchers_;
    schema::Environment variables_;
};

// The answer came through NGINX from the peer, which saw `forwarded`.
void expect_forwarded(const std::expected<SendOutcome, EngineError>& sent,
                      const std::string& forwarded) {
    ASSERT_TRUE(sent) << sent.error().display();
    EXPECT_EQ(sent->response.status, 200) << sent->response.body;
    const auto server = sent->response.headers.find("server");
    ASSERT_NE(server, sent->response.headers.end());
    EXPECT_TRUE(server->second.starts_with("nginx")) << server->second;
    const auto echoed = nlohmann::json::parse(sent->response.body, nullptr, false);
    EXPECT_EQ(echoed.value("url", ""), forwarded);
}

TEST(NginxGateway, ForwardsTheRewrittenRequestToTheOriginalUpstreamPath) {
    if (!nginx_binary())
        GTEST_SKIP() << "nginx is not installed (scripts/setup installs Debian's nginx)";
    // The gateway serves /api/ and /legacy/ in front of the echo service.
    Gateway gateway;
    ASSERT_EQ(gateway.start("    location /api/ { proxy_pass UP/echo/; }\n"
                            "    location /legacy { rewrite ^/legacy/(.*)$ /echo/old/$1 "
                            "break; proxy_pass UP; }\n"),
              "");
    const struct {
        std::string upstream_path;
    } cases[] = {{"/echo/users/7?view=full&n=1"}, {"/echo/old/list"}};
    for (const auto& c : cases)
        expect_forwarded(gateway.send(c.upstream_path), c.upstream_path);
    const auto log = quorvel::testing::shared_peer()->log("http");
    ASSERT_TRUE(log);
    ASSERT_EQ(log->size(), 2u);
    EXPECT_EQ((*log)[0]["url"], "/echo/users/7?view=full&n=1");
    EXPECT_EQ((*log)[1]["url"], "/echo/old/list");
}

TEST(NginxGateway, RewritesQuotesTrailingSlashesAndCatchAlls) {
    if (!nginx_binary())
        GTEST_SKIP() << "nginx is not installed (scripts/setup installs Debian's nginx)";
    // Two rewrites onto "/" that take every path (the deeper location's
    // only where its own path begins), a quoted rewrite, a location with a
    // trailing '/' and no URI part, a URI part, and a location passing its
    // own path on.
    Gateway gateway;
    ASSERT_EQ(gateway.start(
                  "    location /grafana/ { rewrite ^/grafana/(.*) /$1 break; proxy_pass UP; }\n"
                  "    location /grafana/api/live/ { rewrite ^/grafana/(.*) /$1 break; "
                  "proxy_pass UP; }\n"
                  "    location /q/ { rewrite \"^/q/(.*)$\" '/echo/quoted/$1' break; "
                  "proxy_pass UP; }\n"
                  "    location /echo/reg/ { proxy_pass UP; }\n"
                  "    location /mirror/ { proxy_pass UP/echo/mirror/; }\n"
                  "    location /echo/id/ { proxy_pass UP; }\n"),
              "");
    const struct {
        std::string upstream_path, forwarded;
    } cases[] = {
        {"/echo/users/1", "/echo/users/1"},
        {"/api/live/ws", "/api/live/ws"},
        {"/echo/quoted/x", "/echo/quoted/x"},
        {"/echo/id/7", "/echo/id/7"},
        {"/echo/mirror/z?k=v", "/echo/mirror/z?k=v"},
        // NGINX serves only the path with the '/'; without it, a redirect.
        {"/echo/reg", "/echo/reg/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upstream_path);
        if (c.upstream_path.starts_with("/api/")) {
            // Not the peer's: NGINX forwards it, the peer has no such route.
            const auto sent = gateway.send(c.upstream_path);
            ASSERT_TRUE(sent) << sent.error().display();
            EXPECT_EQ(sent->response.status, 404) << sent->response.body;
            EXPECT_EQ(nlohmann::json::parse(sent->response.body, nullptr, false).value("path", ""),
                      c.forwarded);
            continue;
        }
        expect_forwarded(gateway.send(c.upstream_path), c.forwarded);
    }
}

}  // namespace
}  // namespace quorvel::engine::route
