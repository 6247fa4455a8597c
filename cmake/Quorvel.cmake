# Shared compile settings and the two helpers every layer uses:
#   quorvel_library(<layer> DEPS ...)  builds quorvel_<layer> from <layer>/src
#   quorvel_tests(<layer> DEPS ...)    builds <layer>_tests from <layer>/tests
# Sources are globbed so that adding a file never means editing CMake.

# Compiles go through ccache when it is there, so a fresh clone on a machine
# that built before reuses the earlier compiles.
find_program(QUORVEL_CCACHE ccache)
if(QUORVEL_CCACHE)
  # Paths relative to the source folder (and the working folder not
  # hashed), so that a clone in another folder hits the same entries.
  set(quorvel_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
    CCACHE_NOHASHDIR=1 ${QUORVEL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${quorvel_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${quorvel_launcher})
endif()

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

if(QUORVEL_SANITIZE)
  target_compile_options(quorvel_options INTERFACE
    -fsanitize=${QUORVEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(quorvel_options INTERFACE -fsanitize=${QUORVEL_SANITIZE})
endif()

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
  gtest_discover_tests(${layer}_tests DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} TEST_PREFIX "${layer}.")
endfunction()
