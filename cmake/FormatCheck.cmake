# The tree is kept as clang-format leaves it: a test fails when a tracked
# source drifts from .clang-format, so it shows up with the other failures.
add_test(NAME format.clang_format
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-format ${CMAKE_SOURCE_DIR})
