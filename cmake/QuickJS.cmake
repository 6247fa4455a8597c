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

# scripts/quickjs-patches holds our changes to the engine. They are applied
# here, to copies of the files they change in the build tree, so the cached
# source stays as it was unpacked; a patch that does not apply stops the
# configuration.
find_program(QUORVEL_PATCH patch)
if(NOT QUORVEL_PATCH)
  message(FATAL_ERROR "`patch` is needed to apply scripts/quickjs-patches (apt-get install patch)")
endif()
file(GLOB quorvel_quickjs_patches ${CMAKE_CURRENT_LIST_DIR}/../scripts/quickjs-patches/*.patch)
list(SORT quorvel_quickjs_patches)
set(quorvel_quickjs_patched ${CMAKE_BINARY_DIR}/quickjs-patched)
set(quorvel_quickjs_work ${CMAKE_BINARY_DIR}/quickjs-patching)
set(quorvel_quickjs_changed libregexp.c libregexp.h quickjs.c)
file(REMOVE_RECURSE ${quorvel_quickjs_work})
file(MAKE_DIRECTORY ${quorvel_quickjs_work})
foreach(name IN LISTS quorvel_quickjs_changed)
  file(COPY ${QUORVEL_QUICKJS_DIR}/${name} DESTINATION ${quorvel_quickjs_work})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUORVEL_QUICKJS_DIR}/${name})
endforeach()
foreach(patch IN LISTS quorvel_quickjs_patches)
  execute_process(COMMAND ${QUORVEL_PATCH} -p1 --forward --batch --silent -i ${patch}
    WORKING_DIRECTORY ${quorvel_quickjs_work} RESULT_VARIABLE applied
    OUTPUT_VARIABLE patch_output ERROR_VARIABLE patch_output)
  if(NOT applied EQUAL 0)
    message(FATAL_ERROR "${patch} does not apply to ${QUORVEL_QUICKJS_DIR}:\n${patch_output}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patch})
endforeach()
# Copied only when changed, so a new configuration rebuilds nothing.
file(MAKE_DIRECTORY ${quorvel_quickjs_patched})
foreach(name IN LISTS quorvel_quickjs_changed)
  file(COPY_FILE ${quorvel_quickjs_work}/${name} ${quorvel_quickjs_patched}/${name}
    ONLY_IF_DIFFERENT)
endforeach()
file(REMOVE_RECURSE ${quorvel_quickjs_work})

add_library(quorvel_quickjs STATIC
  ${QUORVEL_QUICKJS_DIR}/cutils.c
  ${QUORVEL_QUICKJS_DIR}/libbf.c
  ${quorvel_quickjs_patched}/libregexp.c
  ${QUORVEL_QUICKJS_DIR}/libunicode.c
  ${quorvel_quickjs_patched}/quickjs.c)
set_target_properties(quorvel_quickjs PROPERTIES C_STANDARD 11 C_EXTENSIONS ON
  POSITION_INDEPENDENT_CODE ON)
target_compile_definitions(quorvel_quickjs PRIVATE _GNU_SOURCE)
# The engine is written for unsigned plain chars, as its own build sets.
target_compile_options(quorvel_quickjs PRIVATE -w -funsigned-char)
# The patched copies come first, for their own sources and for ours.
target_include_directories(quorvel_quickjs PRIVATE ${quorvel_quickjs_patched} ${QUORVEL_QUICKJS_DIR})
target_include_directories(quorvel_quickjs SYSTEM INTERFACE ${quorvel_quickjs_patched}
  ${QUORVEL_QUICKJS_DIR})
find_library(QUORVEL_LIBM m)
target_link_libraries(quorvel_quickjs PRIVATE Threads::Threads $<$<BOOL:${QUORVEL_LIBM}>:m>)
