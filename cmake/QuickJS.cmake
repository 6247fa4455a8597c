# QuickJS-ng 0.8.0, the JavaScript engine of hooks, script nodes and auth
# scripts. Its source is not part of the tree: scripts/setup unpacks it into
# a cache outside it (checked by SHA-256), and this file builds it as a static
# library. The engine's own warnings stay out of our build (-w, and its
# headers are system headers to us), and our warning flags stay out of it.
set(quorvel_quickjs_default "$ENV{XDG_CACHE_HOME}")
if(NOT quorvel_quickjs_default)
  set(quorvel_quickjs_default "$ENV{HOME}/.cache")
endif()
set(QUORVEL_QUICKJS_DIR "${quorvel_quickjs_default}/quorvel/quickjs-ng-0.8.0" CACHE PATH
  "The unpacked QuickJS-ng 0.8.0 source (scripts/setup puts it there)")
if(NOT EXISTS "${QUORVEL_QUICKJS_DIR}/quickjs.c")
  message(FATAL_ERROR "QuickJS-ng 0.8.0 is not at ${QUORVEL_QUICKJS_DIR}: run scripts/setup "
    "(or `make setup`), which fetches and unpacks it, or point QUORVEL_QUICKJS_DIR at it")
endif()

add_library(quorvel_quickjs STATIC
  ${QUORVEL_QUICKJS_DIR}/cutils.c
  ${QUORVEL_QUICKJS_DIR}/libbf.c
  ${QUORVEL_QUICKJS_DIR}/libregexp.c
  ${QUORVEL_QUICKJS_DIR}/libunicode.c
  ${QUORVEL_QUICKJS_DIR}/quickjs.c)
set_target_properties(quorvel_quickjs PROPERTIES C_STANDARD 11 C_EXTENSIONS ON
  POSITION_INDEPENDENT_CODE ON)
target_compile_definitions(quorvel_quickjs PRIVATE _GNU_SOURCE)
# The engine is written for unsigned plain chars, as its own build sets.
target_compile_options(quorvel_quickjs PRIVATE -w -funsigned-char)
target_include_directories(quorvel_quickjs SYSTEM INTERFACE ${QUORVEL_QUICKJS_DIR})
find_library(QUORVEL_LIBM m)
target_link_libraries(quorvel_quickjs PRIVATE Threads::Threads $<$<BOOL:${QUORVEL_LIBM}>:m>)
