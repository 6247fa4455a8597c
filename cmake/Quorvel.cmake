# Shared compile settings and the two helpers every layer uses:
#   quorvel_library(<layer> DEPS ...)  builds quorvel_<layer> from <layer>/src
#   quorvel_tests(<layer> DEPS ...)    builds <layer>_tests from <layer>/tests
# Sources are globbed so that adding a file never means editing CMake.

# Compiles go through ccache when it is there, so a fresh clone on a machine
# that built before reuses the earlier compiles: paths relative to the
# source folder (and the working folder not hashed), so that a clone in
# another folder hits the same entries (the launcher is set below).
find_program(QUORVEL_CCACHE ccache)

# Where the build cannot have what it prefers (the project-built libcurl,
# protobuf started on first use, the laid-out link), it takes another road
# and says so: quorvel_fallback(<text>...) warns, and the configure's last
# lines list every road taken. Under QUORVEL_STRICT (which .ci/run sets, so
# that CI builds the one program it means to test) each of them is a
# configure error instead, and each test that would skip for one fails.
option(QUORVEL_STRICT "Fail the configure instead of falling back, and fail the tests that would skip"
  OFF)
set_property(GLOBAL PROPERTY QUORVEL_FALLBACKS "")
function(quorvel_fallback)
  string(CONCAT text ${ARGN})
  if(QUORVEL_STRICT)
    message(FATAL_ERROR "${text}\n(QUORVEL_STRICT is set, so this fallback is an error.)")
  endif()
  message(WARNING "${text}")
  set_property(GLOBAL APPEND PROPERTY QUORVEL_FALLBACKS "${text}")
endfunction()
# Called at the end of the configure: the roads taken, once more, last.
function(quorvel_report_fallbacks)
  get_property(taken GLOBAL PROPERTY QUORVEL_FALLBACKS)
  if(taken)
    list(JOIN taken "\n  - " lines)
    message(WARNING "this build falls back (QUORVEL_STRICT would refuse it):\n  - ${lines}")
  endif()
endfunction()

# A warning in our own code fails the build, so none piles up unread. The
# third-party headers come in through imported targets or the compiler's own
# folders, both searched as system headers, whose warnings are not shown.
option(QUORVEL_WERROR "Treat warnings in quorvel's own code as errors" ON)

add_library(quorvel_options INTERFACE)
target_compile_options(quorvel_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers
  $<$<BOOL:${QUORVEL_WERROR}>:-Werror>
  # g++ 12 reports std::string concatenations as overlapping copies (a known
  # false positive at -O2).
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
  # The same inlining, through the precompiled headers, makes it read a
  # string built from a literal and another string as a copy past the
  # largest object (-Wstringop-overflow, -Warray-bounds inside
  # char_traits::copy), false positives of the same family.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overflow>
  $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds>
  # g++ 12 takes the storage of a disengaged std::optional (of a std::string,
  # say) for an uninitialised value once it is inlined at -O2, a long-known
  # false positive inside the library's headers; -Wuninitialized stays on.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)

# Each function in a section of its own, so that the program's link can lay
# out the code a run starts with side by side (cmake/StartupOrder.cmake).
# Sanitizer builds are never laid out that way and keep the usual sections.
if(NOT QUORVEL_SANITIZE)
  target_compile_options(quorvel_options INTERFACE -ffunction-sections)
endif()

# The sanitizer builds are compiled at -O1, the level the sanitizers are
# made for: it finds the same faults, and each file, instrumented, compiles
# in about two thirds of the time -O2 takes (the larger part of a cold CI
# run is the sanitizer tree). It comes after the build type's -O2 on the
# command line, so it is the one that counts. Their debug information is
# line tables only (-g1): a sanitizer's report names each frame's function,
# file and line from them, and a file compiles in about four fifths of the
# time full debug information takes, its object half the size to link.
if(QUORVEL_SANITIZE)
  target_compile_options(quorvel_options INTERFACE -O1 -g1
    -fsanitize=${QUORVEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(quorvel_options INTERFACE -fsanitize=${QUORVEL_SANITIZE})
endif()

# Compile cost. Most of a file's compile is spent on the headers it
# includes (the records, nlohmann/json, fmt, the standard library, gtest)
# and the templates they instantiate, over and over for each file. Two
# things cut that without changing what is compiled: each target
# precompiles the heavy headers once (quorvel_precompile, the list given
# per layer), and its files are compiled in batches of one translation unit
# each (a unity build), so that a batch reads and instantiates them once. A
# file whose names clash with another's in one batch is kept out of the
# batches (SKIP_UNITY_BUILD_INCLUSION, set beside its target).
option(QUORVEL_UNITY_BUILD "Compile each target's files in batches (a unity build)" ON)
set(QUORVEL_UNITY_BATCH 16 CACHE STRING "Files per batch of the unity build")
# ccache caches a compile that uses a precompiled header only under these
# sloppiness settings (its documented requirement); without them every such
# compile would miss.
if(QUORVEL_CCACHE)
  set(quorvel_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
    CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${QUORVEL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${quorvel_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${quorvel_launcher})
endif()

# The headers nearly every file of a layer includes, and the heavy ones.
set(quorvel_std_headers <algorithm> <chrono> <cstdint> <expected> <filesystem> <functional>
  <map> <memory> <optional> <set> <span> <string> <string_view> <utility> <vector>)
set(QUORVEL_PCH_schema ${quorvel_std_headers} <fmt/format.h>)
set(QUORVEL_PCH_engine ${QUORVEL_PCH_schema} <nlohmann/json.hpp>
  "${CMAKE_SOURCE_DIR}/schema/include/quorvel/schema/records/records.hpp"
  "${CMAKE_SOURCE_DIR}/engine/include/quorvel/engine/base/protocol_handler.hpp"
  "${CMAKE_SOURCE_DIR}/engine/include/quorvel/engine/auth/authenticator.hpp")
set(QUORVEL_PCH_workspace ${QUORVEL_PCH_engine}
  "${CMAKE_SOURCE_DIR}/engine/include/quorvel/engine/core/engine.hpp")
set(QUORVEL_PCH_runner ${QUORVEL_PCH_workspace})
# A layer whose list is another's compiles none of its own: its library and
# its test program use that layer's (a precompiled header of these lists is
# about 300 MB, and the build tree holds two per layer). g++ checks that a
# header it is given was made under the same options, and -Winvalid-pch
# makes a mismatch a warning (an error under -Werror) where it would
# otherwise read the headers as text without a word.
set(QUORVEL_PCH_FROM_runner workspace)
target_compile_options(quorvel_options INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Winvalid-pch>)

# The test programs are batched too, QUORVEL_UNITY_TEST_BATCH files at a
# time. In a batch every file sees the names its neighbours defined at
# namespace scope, and a helper that meets a neighbour's overload of the same
# name can compile and call the wrong one, so no two files of one test
# program define the same name; scripts/unity-clashes lists any that do.
set(QUORVEL_UNITY_TEST_BATCH ${QUORVEL_UNITY_BATCH} CACHE STRING
  "Files per batch of the test programs' unity build")
function(quorvel_compile_cheaply target layer)
  if(QUORVEL_UNITY_BUILD)
    if(target MATCHES "_tests$")
      set(batch ${QUORVEL_UNITY_TEST_BATCH})
    else()
      set(batch ${QUORVEL_UNITY_BATCH})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
  if(DEFINED QUORVEL_PCH_FROM_${layer})
    string(REPLACE "${layer}" "${QUORVEL_PCH_FROM_${layer}}" donor "${target}")
    target_precompile_headers(${target} REUSE_FROM ${donor})
  else()
    target_precompile_headers(${target} PRIVATE ${QUORVEL_PCH_${layer}} ${ARGN})
  endif()
endfunction()

function(quorvel_library layer)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/src/main/(main|skip_unused_tls_start)[.]cpp$")  # the executable's own
  if(NOT sources)
    # A layer with no code yet still takes part in the dependency graph.
    add_library(quorvel_${layer} INTERFACE)
    target_include_directories(quorvel_${layer} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(quorvel_${layer} INTERFACE quorvel_options ${ARG_DEPS})
    return()
  endif()
  add_library(quorvel_${layer} STATIC ${sources})
  target_include_directories(quorvel_${layer}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(quorvel_${layer} PUBLIC quorvel_options ${ARG_DEPS})
  quorvel_compile_cheaply(quorvel_${layer} ${layer})
endfunction()

function(quorvel_tests layer)
  if(NOT QUORVEL_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${layer}_tests ${sources})
  target_include_directories(${layer}_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests
    ${CMAKE_SOURCE_DIR}/tests/support/include)
  target_link_libraries(${layer}_tests PRIVATE quorvel_${layer} ${ARG_DEPS}
    GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${layer}_tests PRIVATE
    QUORVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUORVEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  quorvel_compile_cheaply(${layer}_tests ${layer} <gtest/gtest.h> <gmock/gmock.h>)
  # A batch of test files inlines more of the records' "struct " + name
  # concatenations at -O3, and g++ 12 reports them as reads past the source
  # (-Wstringop-overread), the false positive of the family turned off above.
  target_compile_options(${layer}_tests PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overread>)
  # Every test runs in its own process and starts its own peers; they share
  # one cache of the PKI and descriptor set (tests/peers/lib/start_cache.js).
  gtest_discover_tests(${layer}_tests DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} TEST_PREFIX "${layer}."
    PROPERTIES ENVIRONMENT "QUORVEL_PEER_CACHE=${QUORVEL_PEER_CACHE}")
endfunction()
