#include "proto/library_start.hpp"

#include <google/protobuf/stubs/logging.h>

#include <array>
#include <mutex>
#include <span>

// The linker bounds each renamed constructor section with these symbols
// (cmake/ProtobufDeferredStart.cmake renames them). They are weak: a link
// without the sections leaves them null, and an empty range runs nothing.
using StaticConstructor = void (*)();
#define QUORVEL_SECTION_BOUNDS(section)                    \
    extern "C" const StaticConstructor __start_##section[] \
        __attribute__((weak, visibility("hidden")));       \
    extern "C" const StaticConstructor __stop_##section[]  \
        __attribute__((weak, visibility("hidden")))
QUORVEL_SECTION_BOUNDS(quorvel_deferred_init_101);
QUORVEL_SECTION_BOUNDS(quorvel_deferred_init_102);
QUORVEL_SECTION_BOUNDS(quorvel_deferred_init);
#undef QUORVEL_SECTION_BOUNDS

namespace quorvel::engine::proto {
namespace {

// One section's constructors, empty where the link has no such section.
std::span<const StaticConstructor> constructors(const StaticConstructor* begin,
                                                const StaticConstructor* end) {
    if (begin == nullptr || end == nullptr) return {};
    return {begin, end};
}

// In the order the program's start would have run them: by priority, then
// in link order.
std::array<std::span<const StaticConstructor>, 3> deferred_sections() {
    return {constructors(__start_quorvel_deferred_init_101, __stop_quorvel_deferred_init_101),
            constructors(__start_quorvel_deferred_init_102, __stop_quorvel_deferred_init_102),
            constructors(__start_quorvel_deferred_init, __stop_quorvel_deferred_init)};
}

}  // namespace

bool protobuf_start_is_deferred() {
    for (const auto section : deferred_sections())
        if (!section.empty()) return true;
    return false;
}

void start_protobuf() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto section : deferred_sections())
            for (const StaticConstructor construct : section)
                construct();
        // The library logs conflicts and parse problems to standard error;
        // every one of them also reaches us as an error value.
        google::protobuf::SetLogHandler(nullptr);
    });
}

}  // namespace quorvel::engine::proto
