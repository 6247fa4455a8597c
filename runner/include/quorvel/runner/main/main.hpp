#pragma once

namespace quorvel::runner {

// Runs the program with the process arguments and returns the exit status.
// The only place in the system that decides how the process ends.
int run_main(int argc, char** argv);

}  // namespace quorvel::runner
