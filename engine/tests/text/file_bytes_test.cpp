#include "quorvel/engine/text/file_bytes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "quorvel/testing/temp_folder.hpp"

namespace quorvel::engine::text {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The cap is inclusive: ten bytes pass with a limit of 10 and eleven are refused, with no
// shortened text returned.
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

// Opening a FIFO for reading normally waits for a writer, and none exists here, so a reader that
// blocked would hang the test. The symlink shows that the target is judged, not the link.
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

// A text file's bytes must be UTF-8; the other failures stay those of the
// plain read.
TEST(ReadTextFile, RefusesBytesThatAreNotUtf8LikeAnyOtherReadFailure) {
    TempFolder tmp;
    EXPECT_EQ(read_text_file(tmp.write("utf8", "caf\xC3\xA9")), "caf\xC3\xA9");
    // A lead byte lacking its two followers, a lead byte at the very end, and an encoded surrogate
    // (U+D800), which UTF-8 forbids although its bytes look well formed.
    for (const char* bytes : {"caf\xE9", "\xC3", "ok\xED\xA0\x80"}) {
        auto refused = read_text_file(tmp.write("latin1", bytes));
        ASSERT_FALSE(refused.has_value()) << bytes;
        EXPECT_EQ(refused.error().code, std::make_error_code(std::errc::illegal_byte_sequence));
        EXPECT_EQ(refused.error().text, kInvalidUtf8Text);
    }
    auto missing = read_text_file(tmp.path() / "none");
    ASSERT_FALSE(missing.has_value());
    // Comparing with the `errc` condition matches a system error of the same meaning, which
    // equality of two codes would not.
    EXPECT_TRUE(missing.error().code == std::errc::no_such_file_or_directory);
    auto large = read_text_file(tmp.write("large", "0123456789A"), {.max_bytes = 10});
    ASSERT_FALSE(large.has_value());
    EXPECT_EQ(large.error().text, "file is larger than 10 bytes");
}

// Sizes around the reader's steps: the short-string room, the 64 KiB read
// after a full text, and a file read in one call of its size.
std::string patterned(std::size_t size) {
    // The letters repeat every 26 bytes, and 65536 leaves a remainder of 16, so a 64 KiB block
    // lost or read twice shifts the pattern and shows.
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i * 7 % 26);
    return text;
}

TEST(ReadFileBytes, ReadsEveryByteOfFilesAndPipesOfAnySize) {
    TempFolder tmp;
    for (const std::size_t size : {0, 1, 15, 16, 65535, 65536, 65537, 300000}) {
        const std::string text = patterned(size);
        const auto path = tmp.write("f" + std::to_string(size), text);
        EXPECT_EQ(read_file_bytes(path, {.max_bytes = kMebibyte}), text) << size;
    }
    // A pipe announces no size: it is read in steps until its writer ends.
    const fs::path fifo = tmp.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = patterned(200000);
    // A second thread is needed: each side's open waits for the other, and 200000 bytes exceed a
    // pipe's usual capacity.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        for (std::size_t at = 0; fd >= 0 && at < text.size();) {
            const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
            if (n <= 0) break;
            // A write to a pipe may take only part of the data, so the next one resumes after it.
            at += static_cast<std::size_t>(n);
        }
        // Closing the last writer is what gives the reader its end of file.
        if (fd >= 0) ::close(fd);
    });
    // EXPECT, not ASSERT: an early return would destroy a thread still to be joined, which ends
    // the process.
    EXPECT_EQ(read_file_bytes(fifo, {.max_bytes = kMebibyte}), text);
    writer.join();
}

}  // namespace
}  // namespace quorvel::engine::text
