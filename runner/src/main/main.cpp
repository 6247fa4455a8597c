// The quorvel executable: everything lives in the runner library; this
// file only hands the process arguments over and returns its exit status.
#include "quorvel/runner/main/main.hpp"

int main(int argc, char** argv) {
    return quorvel::runner::run_main(argc, argv);
}
