/*
 * Keeps one process-wide list of temporary paths behind a mutex, so that finishing a file and
 * cleaning up on an interrupt cannot interleave. A path is added first, then committed or
 * discarded, and either step drops it from the list. The cleanup unlinks whatever is still listed
 * and sets a flag that turns later commits into removals.
 */
#include "output/pending_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

namespace quorvel::runner::output {
namespace {

struct PendingFiles {
    std::mutex lock;
    std::vector<std::string> paths;
    bool closed = false;  // set by the interrupt path
};

// Never destroyed: the interrupt thread may use it while statics go away.
PendingFiles& pending() {
    static auto* files = new PendingFiles;
    return *files;
}

void forget(PendingFiles& files, const std::string& path) {
    files.paths.erase(std::remove(files.paths.begin(), files.paths.end(), path), files.paths.end());
}

}  // namespace

void add_pending_file(const std::string& temporary_path) {
    auto& files = pending();
    std::lock_guard guard(files.lock);
    files.paths.push_back(temporary_path);
}

int commit_pending_file(const std::string& temporary_path, const std::string& final_path) {
    auto& files = pending();
    std::lock_guard guard(files.lock);
    forget(files, temporary_path);
    // After the cleanup has run, nothing may be renamed into place: the caller gets EINTR although
    // no system call failed.
    if (files.closed) {
        ::unlink(temporary_path.c_str());
        return EINTR;
    }
    if (std::rename(temporary_path.c_str(), final_path.c_str()) != 0) {
        // Saved first, because unlink may overwrite errno.
        const int error = errno;
        ::unlink(temporary_path.c_str());
        return error;
    }
    return 0;
}

void discard_pending_file(const std::string& temporary_path) {
    auto& files = pending();
    std::lock_guard guard(files.lock);
    forget(files, temporary_path);
    ::unlink(temporary_path.c_str());
}

void remove_pending_files() {
    auto& files = pending();
    std::lock_guard guard(files.lock);
    for (const auto& path : files.paths)
        ::unlink(path.c_str());
    files.paths.clear();
    files.closed = true;
}

}  // namespace quorvel::runner::output
