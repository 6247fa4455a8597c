/*
 * Runs a shell command as a child process and exchanges data with it over three pipes.
 * run_shell_command opens the pipes, spawns the child, closes its own copies of the child's ends,
 * polls until its three remaining ends are closed, and only then collects the exit status. Small
 * owning types give back descriptors, spawn settings and the signal mask on every return path. A
 * failure inside the poll loop also kills and reaps the child.
 */
#include "secrets/shell_command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <string>
#include <tuple>

extern char** environ;

namespace quorvel::workspace::secrets {
namespace {

using Stage = ShellCommandFailure::Stage;

// Takes the error number as an argument because callers save errno before cleanup can change it,
// and posix_spawnp returns its error instead of setting errno.
ShellCommandFailure failure(Stage stage, int err) {
    return {stage, IoError::from_errno(err)};
}

// Owns one descriptor, with -1 meaning none, so closing twice is harmless. Copying is deleted
// because two owners would close the same number twice, the second time perhaps after it was
// reused for another file.
class Fd {
  public:
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    void reset(int fd) {
        close();
        fd_ = fd;
    }
    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

[[nodiscard]] std::expected<void, int> open_pipe(Pipe& p) {
    int fds[2];
    // Setting close-on-exec in the same call leaves no gap in which another thread could start a
    // process that inherits an end and holds the pipe open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
    p.read_end.reset(fds[0]);
    p.write_end.reset(fds[1]);
    return {};
}

// Writes to a pipe whose reader has gone away raise SIGPIPE in the writing
// thread. Blocking it here keeps the process alive whatever the disposition;
// a SIGPIPE our writes made pending is consumed before the mask is restored.
class SigpipeBlock {
  public:
    SigpipeBlock() {
        sigemptyset(&sigpipe_);
        sigaddset(&sigpipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        // A SIGPIPE pending before this block is not ours, so the destructor must leave it alone.
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &sigpipe_, &previous_);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;
    ~SigpipeBlock() {
        if (!was_pending_) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec no_wait{0, 0};
                // The zero timeout means this never waits, even if the signal has been taken
                // elsewhere in the meantime; only an interruption repeats the call.
                while (sigtimedwait(&sigpipe_, nullptr, &no_wait) < 0 && errno == EINTR) {
                }
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

  private:
    sigset_t sigpipe_;
    sigset_t previous_;
    bool was_pending_ = false;
};

// The child starts with an empty signal mask (a signal blocked in the
// spawning thread would stay blocked, and Ctrl-C must reach the command)
// and SIGPIPE at its default (an ignored signal would stay ignored across
// exec).
class SpawnSettings {
  public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        // The mask and the default set above take effect only when these flags are set.
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    ~SpawnSettings() {
        posix_spawnattr_destroy(&attr_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    // The pipes are close-on-exec; only their duplicates on 0, 1, 2 survive.
    void connect(int child_stdin, int child_stdout, int child_stderr) {
        posix_spawn_file_actions_adddup2(&actions_, child_stdin, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, child_stdout, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, child_stderr, STDERR_FILENO);
    }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attr() const { return &attr_; }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

// Returns the raw wait status, which needs WIFEXITED and its relatives to read. An interrupted
// wait is repeated, or the child would be left unreaped.
[[nodiscard]] std::expected<int, int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(errno);
    }
    return status;
}

// SIGKILL cannot be caught or ignored, so the blocking wait that follows does not depend on the
// command's cooperation.
void kill_and_reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    (void)wait_for(pid);
}

// Reads what is there, keeping no more than `keep` bytes in all; at the
// pipe's end, closes it.
[[nodiscard]] std::expected<void, int> drain_once(Fd& fd, std::string& into, std::size_t keep) {
    char buffer[1 << 16];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
        // With `keep` 10 and 8 bytes held, room is 2: of 5 bytes read, 2 are stored and 3 dropped.
        // The inner min stops the unsigned subtraction from wrapping. At room 0 reading goes on,
        // so the command never blocks on a full pipe.
        const std::size_t room = keep - std::min(keep, into.size());
        into.append(buffer, std::min(room, static_cast<std::size_t>(n)));
        return {};
    }
    if (n == 0) {
        fd.close();
        return {};
    }
    // Nothing was read but the pipe is still open; the poll loop will come back to it.
    if (errno == EINTR || errno == EAGAIN) return {};
    return std::unexpected(errno);
}

ShellCommandFailure output_too_large(std::size_t max_out) {
    return {Stage::wait, IoError::larger_than("standard output", max_out)};
}

}  // namespace

std::expected<ShellCommandResult, ShellCommandFailure> run_shell_command(std::string_view command,
                                                                         std::string_view input,
                                                                         OutputLimits limits) {
    Pipe in, out, err;
    for (Pipe* p : {&in, &out, &err}) {
        if (auto opened = open_pipe(*p); !opened)
            return std::unexpected(failure(Stage::start, opened.error()));
    }
    // A blocking write of a long input could wait for a command that is itself waiting for its
    // output to be read, and neither would move again.
    if (::fcntl(in.write_end.get(), F_SETFL, O_NONBLOCK) != 0) {
        return std::unexpected(failure(Stage::start, errno));
    }

    SpawnSettings settings;
    settings.connect(in.read_end.get(), out.write_end.get(), err.write_end.get());
    // A string_view need not end in a null byte and argv needs mutable pointers, so this copy must
    // live until the spawn call returns.
    std::string command_text(command);
    std::array<char*, 4> argv{const_cast<char*>("sh"), const_cast<char*>("-c"), command_text.data(),
                              nullptr};
    pid_t pid = -1;
    if (const int rc =
            ::posix_spawnp(&pid, "sh", settings.actions(), settings.attr(), argv.data(), environ);
        rc != 0) {
        return std::unexpected(failure(Stage::start, rc));
    }
    // While this process held the write ends, reading would never reach the end of output; while
    // it held the read end, a write to a command that had gone would not report EPIPE.
    in.read_end.close();
    out.write_end.close();
    err.write_end.close();

    ShellCommandResult result;
    {
        SigpipeBlock no_sigpipe;
        std::size_t written = 0;
        // Nothing to send, so the command sees end of input at once.
        if (input.empty()) in.write_end.close();
        // An output pipe ends only when every process holding its write end has closed it, so a
        // background child of the command can keep this loop going after the shell exits.
        while (in.write_end.is_open() || out.read_end.is_open() || err.read_end.is_open()) {
            std::array<pollfd, 3> fds{};
            nfds_t count = 0;
            // Closed pipes are left out of the array, so positions shift: once standard input is
            // closed, standard output is slot 0 and standard error slot 1. A slot of -1 means not
            // polled this round.
            int in_slot = -1, out_slot = -1, err_slot = -1;
            if (in.write_end.is_open()) {
                in_slot = static_cast<int>(count);
                fds[count++] = {in.write_end.get(), POLLOUT, 0};
            }
            if (out.read_end.is_open()) {
                out_slot = static_cast<int>(count);
                fds[count++] = {out.read_end.get(), POLLIN, 0};
            }
            if (err.read_end.is_open()) {
                err_slot = static_cast<int>(count);
                fds[count++] = {err.read_end.get(), POLLIN, 0};
            }
            if (::poll(fds.data(), count, -1) < 0) {
                if (errno == EINTR) continue;
                // Saved first, as kill and waitpid may overwrite errno.
                const int e = errno;
                kill_and_reap(pid);
                return std::unexpected(failure(Stage::wait, e));
            }
            // Any event counts, not just POLLOUT: after an error or hang-up the write itself
            // reports what happened, while ignoring it would make poll return again and again.
            if (in_slot >= 0 && fds[in_slot].revents != 0) {
                const ssize_t n =
                    ::write(in.write_end.get(), input.data() + written, input.size() - written);
                if (n >= 0) {
                    // A write may take only part of the input; the next round continues from here.
                    written += static_cast<std::size_t>(n);
                    if (written == input.size()) in.write_end.close();
                } else if (errno == EPIPE) {
                    // The command closed its input: the names were not wanted.
                    in.write_end.close();
                } else if (errno != EAGAIN && errno != EINTR) {
                    const int e = errno;
                    kill_and_reap(pid);
                    return std::unexpected(failure(Stage::write_input, e));
                }
            }
            // One byte past the cap is kept on standard output: that is how
            // a flood is told from output of exactly the cap.
            for (auto [slot, fd, into, keep] :
                 {std::tuple{out_slot, &out.read_end, &result.out, limits.max_out + 1},
                  std::tuple{err_slot, &err.read_end, &result.err, limits.max_err_kept}}) {
                // End of output can arrive as a hang-up without POLLIN; the read then returns 0
                // and closes the pipe.
                if (slot < 0 || fds[slot].revents == 0) continue;
                if (auto drained = drain_once(*fd, *into, keep); !drained) {
                    kill_and_reap(pid);
                    return std::unexpected(failure(Stage::wait, drained.error()));
                }
            }
            // With a cap of 100, up to 101 bytes are kept: size 100 passes and 101 fails.
            if (result.out.size() > limits.max_out) {
                kill_and_reap(pid);
                return std::unexpected(output_too_large(limits.max_out));
            }
        }
    }

    // Closed pipes do not mean the process has ended, so this may still block.
    auto status = wait_for(pid);
    if (!status) return std::unexpected(failure(Stage::wait, status.error()));
    // Otherwise a signal ended the command, and the result keeps `exited` false and exit_code 0.
    if (WIFEXITED(*status)) {
        result.exited = true;
        result.exit_code = WEXITSTATUS(*status);
    }
    return result;
}

}  // namespace quorvel::workspace::secrets
