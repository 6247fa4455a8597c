#pragma once
// What this build of the program got where the build can take more than
// one road, one "name: what" line each: the libraries of
// engine::core::linked_libraries, then the link's layout.

#include <string>

namespace quorvel::runner::cli {

std::string build_details();

}  // namespace quorvel::runner::cli
