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
add_test(NAME fuzz.yaml_smoke
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz-smoke ${CMAKE_BINARY_DIR}/fuzz/yaml_fuzzer
          ${CMAKE_SOURCE_DIR}/fuzz/corpus/yaml)
