# protobuf's archive starts itself from static constructors: each generated
# file registers its descriptor with the generated pool, which parses the
# whole descriptor to index its names. That was close to half of the
# instructions of a run that never touches gRPC. So the program links a copy
# of the archive whose constructor sections are renamed; the constructors
# then run only when engine/src/proto starts the library, before its first
# use (start_protobuf). The renamed sections keep their priorities apart
# (101, 102, default), so they run in the order they would have at start.
#
# Without the archive (the shared library is linked) or without binutils,
# nothing is renamed, the sections are absent and starting is a no-op: a
# fallback (quorvel_fallback), as every run then pays for the start.
set(quorvel_protobuf_fallback "protobuf: starts at program start, costing every run its start")
set(quorvel_protobuf_archive "${QUORVEL_libprotobuf_a}")
if(NOT quorvel_protobuf_archive OR NOT CMAKE_OBJCOPY OR NOT CMAKE_OBJDUMP)
  quorvel_fallback("${quorvel_protobuf_fallback}: no libprotobuf.a, objcopy or objdump to defer "
    "it with (libprotobuf-dev and binutils hold them)")
  return()
endif()

get_target_property(quorvel_protobuf_links quorvel_protobuf INTERFACE_LINK_LIBRARIES)
list(FIND quorvel_protobuf_links "${quorvel_protobuf_archive}" quorvel_protobuf_at)
if(quorvel_protobuf_at EQUAL -1)
  quorvel_fallback("${quorvel_protobuf_fallback}: the shared library is linked")
  return()
endif()

set(quorvel_deferred_archive "${CMAKE_BINARY_DIR}/deferred/libprotobuf.a")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/deferred")
execute_process(
  COMMAND ${CMAKE_OBJCOPY}
    --rename-section .init_array.00101=quorvel_deferred_init_101
    --rename-section .init_array.00102=quorvel_deferred_init_102
    --rename-section .init_array=quorvel_deferred_init
    "${quorvel_protobuf_archive}" "${quorvel_deferred_archive}.new"
  RESULT_VARIABLE quorvel_objcopy_status ERROR_VARIABLE quorvel_objcopy_errors)
if(quorvel_objcopy_status EQUAL 0)
  # A constructor left at start (a priority not renamed above) could run
  # before the ones it needs, so then nothing is deferred.
  execute_process(COMMAND ${CMAKE_OBJDUMP} -h "${quorvel_deferred_archive}.new"
    OUTPUT_VARIABLE quorvel_deferred_sections RESULT_VARIABLE quorvel_objcopy_status)
  if(quorvel_deferred_sections MATCHES "[ \t]\\.(init_array|ctors)")
    set(quorvel_objcopy_errors "constructor sections of another priority remain")
    set(quorvel_objcopy_status 1)
  endif()
endif()
if(NOT quorvel_objcopy_status EQUAL 0)
  quorvel_fallback("${quorvel_protobuf_fallback}: its archive could not be rewritten "
    "(${quorvel_objcopy_errors})")
  file(REMOVE "${quorvel_deferred_archive}.new")
  return()
endif()
# Rewritten only when it changed, so a new configure run relinks nothing.
file(COPY_FILE "${quorvel_deferred_archive}.new" "${quorvel_deferred_archive}" ONLY_IF_DIFFERENT)
file(REMOVE "${quorvel_deferred_archive}.new")
# Configure again when the distribution's archive changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${quorvel_protobuf_archive}")

list(REMOVE_AT quorvel_protobuf_links ${quorvel_protobuf_at})
list(INSERT quorvel_protobuf_links ${quorvel_protobuf_at} "${quorvel_deferred_archive}")
set_property(TARGET quorvel_protobuf PROPERTY INTERFACE_LINK_LIBRARIES "${quorvel_protobuf_links}")
message(STATUS "protobuf: starts on first use (${quorvel_deferred_archive})")
