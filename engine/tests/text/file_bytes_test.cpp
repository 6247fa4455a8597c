#include "quorvel/engine/text/file_bytes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "quorvel/testing/temp_folder.hpp"

namespace quorvel::engine::text {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(ReadFileBytes, StopsAtTheCapWhateverTheFileSays) {
    TempFolder tmp;
    const auto exact = tmp.write("exact", "0123456789");
    const auto over = tmp.write("over", "0123456789A");
    EXPECT_EQ(read_file_bytes(exact, {.max_bytes = 10}), "0123456789");
    auto refused = read_file_bytes(over, {.max_bytes = 10});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, std::make_error_code(std::errc::file_too_large));
    EXPECT_EQ(refused.error().text, "file is larger than 10 bytes");
    // The zero device claims no size at all and never ends.
    auto endless = read_file_bytes("/dev/zero", {.max_bytes = kMebibyte});
    ASSERT_FALSE(endless.has_value());
    EXPECT_EQ(endless.error().text, "file is larger than 1 MiB");
}

TEST(ReadFileBytes, RegularOnlyRefusesDevicesAndFifosWithoutBlocking) {
    TempFolder tmp;
    const fs::path fifo = tmp.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", tmp.path() / "zero");
    for (const fs::path& path : {fifo, tmp.path() / "zero", fs::path("/dev/null")}) {
        auto refused = read_file_bytes(path, {.max_bytes = kMebibyte, .regular_only = true});
        ASSERT_FALSE(refused.has_value()) << path;
        EXPECT_EQ(refused.error().text, "not a regular file") << path;
    }
    EXPECT_EQ(
        read_file_bytes(tmp.write("plain", "x"), {.max_bytes = kMebibyte, .regular_only = true}),
        "x");
}

}  // namespace
}  // namespace quorvel::engine::text
