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
    std::string start(const fs::path& binary, const std::string& locations) {
        std::string pattern = (fs::temp_directory_path() / "quorvel-nginx-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return "cannot make a temporary folder";
        dir_ = pattern;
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
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (accepts(port_)) return "";
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                std::ifstream log(errors);
                return "nginx stopped: " + std::string(std::istreambuf_iterator<char>(log), {});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "nginx did not listen within 10 s";
    }

    std::uint16_t port() const { return port_; }

  private:
    fs::path dir_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

TEST(NginxGateway, ForwardsTheRewrittenRequestToTheOriginalUpstreamPath) {
    const auto binary = nginx_binary();
    if (!binary) GTEST_SKIP() << "nginx is not installed (scripts/setup installs Debian's nginx)";
    const auto& peer = quorvel::testing::shared_peer();
    ASSERT_TRUE(peer) << peer.error().message;
    ASSERT_TRUE(peer->reset_log());

    // The gateway serves /api/ and /legacy/ in front of the echo service.
    const std::string upstream = "http://127.0.0.1:" + std::to_string(peer->port("http"));
    const std::string locations = "    location /api/ { proxy_pass " + upstream +
                                  "/echo/; }\n"
                                  "    location /legacy { rewrite ^/legacy/(.*)$ /echo/old/$1 "
                                  "break; proxy_pass " +
                                  upstream + "; }\n";
    NginxProcess nginx;
    const std::string started = nginx.start(*binary, locations);
    ASSERT_EQ(started, "");

    Engine engine(make_http_handler(), make_grpc_handler());
    engine.set_gateway_routes(make_gateway_router(nullptr));
    const std::vector<schema::RouteMatcher> matchers{
        {"edge", schema::RouteMatcherKind::nginx, "server {\n" + locations + "}\n", {}, {}}};
    const schema::Environment variables{
        "e", {{"gateway", "http://127.0.0.1:" + std::to_string(nginx.port())}}};
    const EngineContextRefs context;
    const SettingsLayerRefs layers;

    const struct {
        std::string upstream_path;
    } cases[] = {{"/echo/users/7?view=full&n=1"}, {"/echo/old/list"}};
    for (const auto& c : cases) {
        schema::Request r;
        r.name = "through-the-gateway";
        r.url = upstream + c.upstream_path;
        r.route_matcher = schema::RouteMatcherRef{"edge", {}, std::string("{{gateway}}/")};
        const auto sent = engine.send(r, variables, context, matchers, layers);
        ASSERT_TRUE(sent) << sent.error().display();
        EXPECT_EQ(sent->response.status, 200) << sent->response.body;
        // The answer came through NGINX, not straight from the peer.
        const auto server = sent->response.headers.find("server");
        ASSERT_NE(server, sent->response.headers.end());
        EXPECT_TRUE(server->second.starts_with("nginx")) << server->second;
        const auto echoed = nlohmann::json::parse(sent->response.body, nullptr, false);
        EXPECT_EQ(echoed.value("url", ""), c.upstream_path);
    }
    const auto log = peer->log("http");
    ASSERT_TRUE(log);
    ASSERT_EQ(log->size(), 2u);
    EXPECT_EQ((*log)[0]["url"], "/echo/users/7?view=full&n=1");
    EXPECT_EQ((*log)[1]["url"], "/echo/old/list");
}

}  // namespace
}  // namespace quorvel::engine::route
