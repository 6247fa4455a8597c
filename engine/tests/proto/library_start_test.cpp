#include "proto/library_start.hpp"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "quorvel/testing/build_fallback.hpp"

namespace quorvel::engine::proto {
namespace {

// Whether the generated pool knows a file that only the library's own
// constructors register by name.
bool generated_pool_knows_any() {
    return google::protobuf::DescriptorPool::generated_pool()->FindFileByName(
               "google/protobuf/any.proto") != nullptr;
}

// Each case runs in a fresh process (the death test runs the test program
// again), since a process starts protobuf once and a pool remembers a file
// it did not find.
class ProtobufStart : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!protobuf_start_is_deferred())
            QUORVEL_SKIP_FOR_FALLBACK("this link starts protobuf at program start");
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(ProtobufStart, ProgramStartRunsNoneOfTheLibrarysConstructors) {
    EXPECT_EXIT(std::exit(generated_pool_knows_any() ? 1 : 0), ::testing::ExitedWithCode(0), "");
}

TEST_F(ProtobufStart, StartingRegistersTheGeneratedFilesOnce) {
    EXPECT_EXIT(
        {
            start_protobuf();
            start_protobuf();
            std::exit(generated_pool_knows_any() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorvel::engine::proto
