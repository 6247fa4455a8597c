// The Node test peers (tests/peers/server.js) as a child process of a test.
//
// PeerProcess::start launches `node tests/peers/server.js --exit-with-stdin`
// in its own process group, waits (up to a deadline) for the JSON ready line
// and keeps it: the listeners' ports, the private CA file, the client
// certificate files, the descriptor set and the fixture credentials.
// Destruction ends the whole process group; should the test process die
// instead, the peer stops by itself when its standard input closes.
//
// Every listener binds 127.0.0.1 only. Listener names: http, https, mtls,
// httpsOtherName, h2c, proxy, proxyAuth, socks, socksAuth, grpc, grpcs,
// grpcsMtls (tests/peers/README.md says what each one does).
//
// Header-only; needs POSIX and nlohmann_json. No function throws.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace quorvel::testing {

struct PeerError {
    std::string message;
};

struct PeerOptions {
    // The repository root; tests/peers/server.js is found below it.
#ifdef QUORVEL_SOURCE_DIR
    std::string source_dir = QUORVEL_SOURCE_DIR;
#else
    std::string source_dir = ".";
#endif
    std::string node = "node";
    // Certificates and descriptors are made at start-up; a loaded machine
    // may need a few seconds.
    std::chrono::milliseconds ready_timeout{20000};
};

// One HTTP answer of the admin routes.
struct AdminReply {
    int status = 0;
    std::string body;
};

class PeerProcess {
  public:
    // Starts the peers and waits for their ready line.
    static std::expected<PeerProcess, PeerError> start(const PeerOptions& options = {}) {
        PeerProcess peer;
        if (auto started = peer.launch(options); !started) return std::unexpected(started.error());
        return peer;
    }

    PeerProcess(PeerProcess&& other) noexcept { *this = std::move(other); }
    PeerProcess& operator=(PeerProcess&& other) noexcept {
        if (this != &other) {
            stop();
            pid_ = std::exchange(other.pid_, -1);
            stdin_fd_ = std::exchange(other.stdin_fd_, -1);
            stdout_fd_ = std::exchange(other.stdout_fd_, -1);
            ready_ = std::move(other.ready_);
        }
        return *this;
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() { stop(); }

    // The port of a listener; 0 for a name the peer did not report.
    std::uint16_t port(std::string_view listener) const {
        auto ports = ready_.find("ports");
        if (ports == ready_.end()) return 0;
        auto it = ports->find(std::string(listener));
        if (it == ports->end() || !it->is_number_unsigned()) return 0;
        return it->get<std::uint16_t>();
    }

    // "http://127.0.0.1:{port}{path}", or https for the TLS listeners.
    std::string url(std::string_view listener, std::string_view path = "/") const {
        const bool tls =
            listener.starts_with("https") || listener.starts_with("grpcs") || listener == "mtls";
        std::string out = tls ? "https://127.0.0.1:" : "http://127.0.0.1:";
        out += std::to_string(port(listener));
        out += path;
        return out;
    }

    std::string ca_file() const { return text("ca"); }
    std::string client_cert_file() const { return text("clientCert"); }
    std::string client_key_file() const { return text("clientKey"); }
    // A client certificate from an unrelated CA, which the mTLS listeners refuse.
    std::string rogue_client_cert_file() const { return text("rogueClientCert"); }
    std::string rogue_client_key_file() const { return text("rogueClientKey"); }
    // A FileDescriptorSet of tests/peers/protos, imports included.
    std::string protoset_file() const { return text("protoset"); }
    std::string protos_dir() const { return text("protos"); }
    // The whole ready line (ports, files, fixture credentials).
    const nlohmann::json& ready() const { return ready_; }
    pid_t pid() const { return pid_; }

    // The request log, oldest first; only one listener's entries when named.
    std::expected<nlohmann::json, PeerError> log(std::string_view listener = {}) const {
        std::string target = "/__admin/log";
        if (!listener.empty()) target += "?listener=" + std::string(listener);
        auto reply = admin("GET", target);
        if (!reply) return std::unexpected(reply.error());
        if (reply->status != 200) {
            return std::unexpected(PeerError{"the peer answered the log request with status " +
                                             std::to_string(reply->status)});
        }
        auto parsed = nlohmann::json::parse(reply->body, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_array()) {
            return std::unexpected(PeerError{"the peer's log is not a JSON array"});
        }
        return parsed;
    }

    // Empties the request log of every listener.
    std::expected<void, PeerError> reset_log() const {
        auto reply = admin("POST", "/__admin/reset");
        if (!reply) return std::unexpected(reply.error());
        if (reply->status != 204) {
            return std::unexpected(PeerError{"the peer answered the reset with status " +
                                             std::to_string(reply->status)});
        }
        return {};
    }

    // One request to the plain HTTP listener, for the /__admin routes.
    std::expected<AdminReply, PeerError> admin(std::string_view method,
                                               std::string_view target) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::unexpected(PeerError{errno_text("socket")});
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port("http"));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            return std::unexpected(PeerError{errno_text("connect to the peer")});
        }
        std::string request = std::string(method) + " " + std::string(target) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n";
        for (std::size_t sent = 0; sent < request.size();) {
            const ssize_t n =
                ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return std::unexpected(PeerError{errno_text("send to the peer")});
            sent += static_cast<std::size_t>(n);
        }
        std::string raw;
        char buf[16384];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(PeerError{errno_text("read from the peer")});
            }
            raw.append(buf, static_cast<std::size_t>(n));
        }
        const auto head_end = raw.find("\r\n\r\n");
        if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || head_end == std::string::npos) {
            return std::unexpected(PeerError{"the peer sent no HTTP answer"});
        }
        AdminReply reply;
        reply.status = std::atoi(raw.c_str() + 9);
        reply.body = raw.substr(head_end + 4);
        return reply;
    }

  private:
    PeerProcess() = default;

    std::string text(const char* key) const {
        auto it = ready_.find(key);
        return it != ready_.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    static std::string errno_text(std::string_view what) {
        return std::string(what) + ": " + std::strerror(errno);
    }

    std::expected<void, PeerError> launch(const PeerOptions& options) {
        int in_pipe[2];
        int out_pipe[2];
        if (::pipe2(in_pipe, O_CLOEXEC) != 0) return std::unexpected(PeerError{errno_text("pipe")});
        if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
            ::close(in_pipe[0]);
            ::close(in_pipe[1]);
            return std::unexpected(PeerError{errno_text("pipe")});
        }
        const std::string script = options.source_dir + "/tests/peers/server.js";
        std::vector<std::string> args = {options.node, script, "--exit-with-stdin"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Its own process group, so that ending the peers also ends whatever
        // they started.
        posix_spawnattr_setflags(
            &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attr, 0);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attr, &defaults);

        pid_t child = -1;
        const int rc =
            ::posix_spawnp(&child, options.node.c_str(), &actions, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        if (rc != 0) {
            ::close(in_pipe[1]);
            ::close(out_pipe[0]);
            return std::unexpected(
                PeerError{"cannot start " + options.node + ": " + std::strerror(rc)});
        }
        pid_ = child;
        stdin_fd_ = in_pipe[1];
        stdout_fd_ = out_pipe[0];

        auto line = read_ready_line(std::chrono::steady_clock::now() + options.ready_timeout);
        if (!line) {
            stop();
            return std::unexpected(line.error());
        }
        auto parsed = nlohmann::json::parse(*line, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object() || !parsed.value("ready", false)) {
            stop();
            return std::unexpected(
                PeerError{"the peer's ready line is not what it should be: " + *line});
        }
        ready_ = std::move(parsed);
        return {};
    }

    std::expected<std::string, PeerError> read_ready_line(
        std::chrono::steady_clock::time_point deadline) {
        std::string got;
        for (;;) {
            if (auto nl = got.find('\n'); nl != std::string::npos) return got.substr(0, nl);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::unexpected(PeerError{"the peer was not ready in time"});
            }
            pollfd p{stdout_fd_, POLLIN, 0};
            const int n = ::poll(&p, 1, static_cast<int>(left.count()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::unexpected(PeerError{errno_text("poll")});
            if (n == 0) continue;
            char buf[4096];
            const ssize_t r = ::read(stdout_fd_, buf, sizeof buf);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                int status = 0;
                std::string how = "closed its output";
                for (int i = 0; i < 200; ++i) {
                    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                        pid_ = -1;
                        how = WIFEXITED(status)
                                  ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                  : "was killed by signal " + std::to_string(WTERMSIG(status));
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                return std::unexpected(
                    PeerError{"the peer " + how + " before it was ready (see its stderr)"});
            }
            got.append(buf, static_cast<std::size_t>(r));
        }
    }

    void stop() noexcept {
        if (stdin_fd_ >= 0) ::close(std::exchange(stdin_fd_, -1));
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            int status = 0;
            bool reaped = false;
            for (int i = 0; i < 300 && !reaped; ++i) {
                const pid_t r = ::waitpid(pid_, &status, WNOHANG);
                if (r == pid_ || (r < 0 && errno == ECHILD)) {
                    reaped = true;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            if (!reaped) {
                // It ignored the request: the whole group goes now.
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            pid_ = -1;
        }
        if (stdout_fd_ >= 0) ::close(std::exchange(stdout_fd_, -1));
    }

    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    nlohmann::json ready_;
};

// One peer for the whole test binary, started on first use and ended at
// exit. Under ctest each test runs in its own process, so each gets its own.
inline const std::expected<PeerProcess, PeerError>& shared_peer() {
    static const std::expected<PeerProcess, PeerError> peer = PeerProcess::start();
    return peer;
}

// The shared peer, or null when it did not start (a benchmark then skips).
inline const PeerProcess* started_peer() {
    const auto& peer = shared_peer();
    return peer ? &*peer : nullptr;
}

}  // namespace quorvel::testing
