#pragma once

// Report files are written under a temporary name and renamed into place.
// The names still being written are kept here so that an interrupt, which
// ends the process from another thread, can remove them: no half report and
// no stray temporary file is left behind.

#include <string>

namespace quorvel::runner::output {

void add_pending_file(const std::string& temporary_path);

// Renames the pending file to `final_path` and forgets it, atomically with
// respect to remove_pending_files(). Returns the rename's errno, 0 on success
// (on failure the temporary file is removed).
int commit_pending_file(const std::string& temporary_path, const std::string& final_path);

// Removes the pending file without committing it.
void discard_pending_file(const std::string& temporary_path);

// Removes every pending file, and keeps new ones from being committed.
// For the interrupt path only: the process ends right after.
void remove_pending_files();

}  // namespace quorvel::runner::output
