// The program under an address-space limit smaller than its work needs: the
// allocation that fails ends the case as errored (its report written, exit
// status 4), never as an abort or a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quorvel/testing/build_slowdown.hpp"

namespace quorvel::runner {
namespace {

namespace fs = std::filesystem;

struct Ended {
    int status = -1;  // the exit status, when it exited
    int signal = 0;   // the signal that ended it, when one did
    std::string output;
};

// The program run in `folder` with `args`, its address space limited to
// `bytes`, standard output and error gathered in one text.
Ended run_limited(const fs::path& folder, const std::vector<std::string>& args, rlim_t bytes) {
    const fs::path program = fs::path(QUORVEL_BINARY_DIR) / "runner" / "quorvel";
    const fs::path output = folder / "output.txt";
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::chdir(folder.c_str()) != 0) ::_exit(120);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(121);
        ::execv(argv[0], argv.data());
        ::_exit(122);
    }
    Ended ended;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return ended;
    if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    std::ifstream in(output);
    std::ostringstream text;
    text << in.rdbuf();
    ended.output = text.str();
    return ended;
}

// Variables whose values name the next one twice make the long text in the
// program itself (2^23 times "abcdefg", 56 MiB), so the workspace file stays
// small; each text stays under its own ceiling and the request under its
// own, so only the address space can refuse them.
std::string doubling_variables() {
    std::string text;
    const auto name = [](int i) {
        return std::string{'v', char('0' + i / 10), char('0' + i % 10)};
    };
    for (int i = 0; i < 23; ++i)
        text += "      " + name(i) + ": \"{{" + name(i + 1) + "}}{{" + name(i + 1) + "}}\"\n";
    return text + "      v23: abcdefg\n";
}

class AddressSpace : public ::testing::Test {
  protected:
    void SetUp() override {
        if (quorvel::testing::kAddressSanitizer)
            GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space for its "
                            "shadow memory, so no process of this build can run under an "
                            "address-space limit";
        folder =
            fs::temp_directory_path() / ("quorvel-address-space-" + std::to_string(::getpid()));
        fs::create_directories(folder / ".quorvel");
        std::ofstream(folder / "api.yaml")
            << "formatVersion: 2\n"
               "name: api\n"
               "environments:\n"
               "  - name: local\n"
               "    variables:\n"
            << doubling_variables()
            << "requests:\n"
               "  - name: big\n"
               "    method: POST\n"
               "    url: \"http://127.0.0.1:1/nothing\"\n"
               "    headers: {X-Long: \"{{v00}}\"}\n"
               "    body: {contentType: text/plain, content: \"{{v00}}\"}\n";
        fs::create_directories(folder / ".quorvel" / "chains");
        std::ofstream(folder / ".quorvel" / "chains" / "grow.yaml")
            << "formatVersion: 3\n"
               "name: grow\n"
               "nodes:\n"
               "  - id: send\n"
               "    type: request\n"
               "    position: {x: 0, y: 0}\n"
               "    request: {collection: api.yaml, name: big}\n";
    }
    void TearDown() override {
        if (!folder.empty()) fs::remove_all(folder);
    }
    fs::path folder;
};

// A request of `run request` and a chain's request node alike.
TEST_F(AddressSpace, AnAllocationThatFailsEndsTheCaseAsErrored) {
    // Room to start and read the workspace (the program starts in less than
    // 40 MiB), far from the few hundred MiB the two texts and their copies
    // need.
    constexpr rlim_t kLimit = rlim_t{160} << 20;
    struct Case {
        std::vector<std::string> args;
        const char* what;
    };
    for (const Case& c : {Case{{"run", "request", "api.yaml", "big"}, "request 'big'"},
                          Case{{"run", "chain", "grow"}, "node 'send'"}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--env", "local", "--reporter", "pretty"});
        const Ended ended = run_limited(folder, args, kLimit);
        EXPECT_EQ(ended.signal, 0) << ended.output;
        EXPECT_EQ(ended.status, 4) << ended.output;
        EXPECT_NE(ended.output.find(std::string("out of memory: ") + c.what +
                                    " needed more memory than the system would give, and was "
                                    "stopped"),
                  std::string::npos)
            << ended.output;
    }
}

}  // namespace
}  // namespace quorvel::runner
