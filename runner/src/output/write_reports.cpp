#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>

#include "outcome/interrupt_listener.hpp"
#include "output/console_report.hpp"
#include "output/output.hpp"
#include "quorvel/engine/report/reporter.hpp"

namespace quorvel::runner::output {
namespace {

int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::string temporary_name(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path name = path;
    name.replace_filename(
        fmt::format(".{}.{}-{}.tmp", path.filename().string(), ::getpid(), counter.fetch_add(1)));
    return name.string();
}

// A symbolic link given as the destination stays a link: the report goes to
// the file it names, followed through further links. Returns the errno when
// a link cannot be read or the links go round in a circle.
constexpr int kMaxLinksFollowed = 40;

[[nodiscard]] std::expected<std::filesystem::path, int> follow_links(std::filesystem::path path) {
    for (int followed = 0; followed < kMaxLinksFollowed; ++followed) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) return std::unexpected(error.value());
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return std::unexpected(ELOOP);
}

// Only a regular file (or a name not taken yet) may be replaced by renaming a
// finished temporary file over it. A device, a FIFO or a socket is written
// where it is: renaming over /dev/null would turn the device into a file.
bool replaceable(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

// Writes a file's whole text to the open file; answers the errno of the
// first failed write, or 0.
using FileWriter = std::function<int(int fd)>;

int write_in_place(const std::filesystem::path& path, const FileWriter& write) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = write(fd);
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

// Reports are only written once the command has claimed its finish, so
// Ctrl-C can no longer end the process half-way: a temporary file is either
// renamed into place or removed here.
int write_through_temporary(const std::filesystem::path& path, const FileWriter& write) {
    const std::string temporary = temporary_name(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int error = write(fd);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temporary.c_str());
    return error;
}

[[nodiscard]] std::expected<void, CliError> write_file_with(const std::filesystem::path& path,
                                                            const FileWriter& write) {
    auto cannot_write = [&path](int error) {
        return std::unexpected(
            CliError{fmt::format("cannot write {}: {}", path.string(), std::strerror(error)),
                     ExitCode::usage});
    };
    const auto destination = follow_links(path);
    if (!destination) return cannot_write(destination.error());

    const std::filesystem::path folder = destination->parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            return std::unexpected(
                CliError{fmt::format("cannot create {}: {}", folder.string(), error.message()),
                         ExitCode::usage});
        }
    }
    const int error = replaceable(*destination) ? write_through_temporary(*destination, write)
                                                : write_in_place(*destination, write);
    if (error != 0) return cannot_write(error);
    return {};
}

}  // namespace

std::expected<void, CliError> write_file_in_pieces(
    const std::filesystem::path& path, const std::function<void(const FilePieceSink&)>& write) {
    return write_file_with(path, [&](int fd) {
        int error = 0;
        write([&](std::string_view piece) {
            error = write_all(fd, piece);
            return error == 0;
        });
        return error;
    });
}

namespace {

// The JSON form goes out piece by piece as it is written, never whole.
[[nodiscard]] std::expected<void, CliError> stream_json(const OutputTarget& target,
                                                        const engine::report::RunReport& report) {
    const engine::report::JsonReporter reporter;
    if (!target.destination) {
        return write_stdout_with([&](const StdoutSink& sink) { reporter.stream(report, sink); });
    }
    return write_file_in_pieces(*target.destination,
                                [&](const FilePieceSink& sink) { reporter.stream(report, sink); });
}

}  // namespace

std::expected<void, CliError> write_file(const std::filesystem::path& path,
                                         const std::string& text) {
    return write_file_with(path, [&text](int fd) { return write_all(fd, text); });
}

namespace {

// A text rendered whole; standard output's ends with a line feed.
[[nodiscard]] std::expected<void, CliError> write_text(const OutputTarget& target,
                                                       std::string text) {
    if (target.destination) return write_file(*target.destination, text);
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    return write_stdout(text);
}

[[nodiscard]] std::expected<void, CliError> write_target(const OutputTarget& target,
                                                         const engine::report::RunReport& report,
                                                         bool colour) {
    switch (target.kind) {
        case cli::ReporterKind::pretty:
            return write_text(target, render_console(report, colour && !target.destination));
        case cli::ReporterKind::junit: {
            auto text = engine::report::JunitReporter().render(report);
            if (!text)
                return std::unexpected(
                    CliError{"junit: " + text.error().display(), ExitCode::errored});
            return write_text(target, std::move(*text));
        }
        case cli::ReporterKind::json:
            return stream_json(target, report);
    }
    return std::unexpected(CliError{"unknown reporter", ExitCode::errored});
}

}  // namespace

std::expected<void, CliError> write_reports(std::span<const OutputTarget> targets,
                                            const engine::report::RunReport& report, bool colour) {
    // From here on the command's result stands: honoured now, Ctrl-C would
    // leave complete reports behind a run that says it was abandoned.
    if (!claim_finish()) wait_for_interrupt_exit();
    // Copied only when some text needs repair: a long run's report is big.
    std::optional<engine::report::RunReport> repaired;
    if (!has_valid_text(report)) repaired = with_valid_text(report);
    const engine::report::RunReport& valid = repaired ? *repaired : report;
    for (const auto& target : targets) {
        if (auto written = write_target(target, valid, colour); !written) return written;
    }
    return {};
}

}  // namespace quorvel::runner::output
