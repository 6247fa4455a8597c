#include <cstdio>
#include <string_view>

#include "quorvel/runner/main.hpp"

namespace quorvel::runner {

int run_main(int argc, char** argv) {
    std::string_view arg = argc > 1 ? argv[1] : "";
    if (arg == "--version" || arg == "-V") {
        std::printf("quorvel %s\n", QUORVEL_VERSION);
        return 0;
    }
    std::fprintf(stderr,
                 "quorvel %s\n"
                 "Commands: run chain, run request, lint, ls, secrets list, check contract, "
                 "snapshot spec (not available in this build yet)\n",
                 QUORVEL_VERSION);
    return arg == "--help" || arg == "-h" ? 0 : 2;
}

}  // namespace quorvel::runner
