# libFuzzer needs clang; the project itself builds with g++. When a clang
# that can compile our C++23 is present, the fuzz targets are built as a
# separate clang project and given a short, bounded smoke run in CTest.
find_program(QUORVEL_FUZZ_CXX NAMES clang++-16 clang++-17 clang++-18)
if(NOT QUORVEL_FUZZ_CXX OR QUORVEL_SANITIZE)
  message(STATUS "fuzz targets: skipped (no suitable clang, or a sanitizer build)")
  return()
endif()
find_program(QUORVEL_FUZZ_CC NAMES clang-16 clang-17 clang-18)
include(ExternalProject)
ExternalProject_Add(quorvel_fuzzers
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/fuzz
  BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${QUORVEL_FUZZ_CXX} -DCMAKE_C_COMPILER=${QUORVEL_FUZZ_CC}
             -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_ROOT=${CMAKE_SOURCE_DIR}
             -DQUORVEL_WERROR=${QUORVEL_WERROR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")
# Each target's smoke run: this many seconds over its seed corpus
# (fuzz/corpus/<name>), the targets run side by side like any other tests.
set(QUORVEL_FUZZ_SMOKE_SECONDS 10 CACHE STRING "Seconds of each fuzz target's smoke run in CTest")
# Extra libFuzzer flags of a target: the gateway readers must stay linear,
# so their time limit per input is low and their inputs shorter.
set(quorvel_fuzz_flags_gateway -timeout=2 -max_len=16384)
foreach(name IN ITEMS yaml url xml json path gateway data peer expression spec)
  add_test(NAME fuzz.${name}_smoke
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz-smoke ${CMAKE_BINARY_DIR}/fuzz/${name}_fuzzer
            ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name} ${quorvel_fuzz_flags_${name}})
  set_tests_properties(fuzz.${name}_smoke PROPERTIES
    ENVIRONMENT "QUORVEL_FUZZ_SECONDS=${QUORVEL_FUZZ_SMOKE_SECONDS}")
endforeach()
