# quorvel_startup_order(<target>)
#
# Lays out the functions a run executes side by side at the start of the
# program's code. A command touches a few hundred kilobytes of code spread
# over more than ten megabytes; each 64 KiB stretch it reaches is mapped in
# by a page fault of its own, and on a virtual machine a fault costs about
# as much as fifteen microseconds of work. runner/startup-order.txt lists the
# functions (by their symbol names) that the usual commands run, and lld
# places them first, in that order; scripts/startup-order writes the list
# anew from the functions the program has. lld warns about a name the
# program does not have (the list went stale), and the test
# startup_order.names fails on one, so a stale list is seen, not passed over.
#
# lld 15 or later is needed: it writes the packed relative relocations the
# program is linked with and marks the glibc version they need. Without it
# the target is linked as before, a fallback (quorvel_fallback). Sanitizer
# builds are never laid out. QUORVEL_LINK_ORDER says which link was made.
function(quorvel_startup_order target)
  if(QUORVEL_SANITIZE)
    set(QUORVEL_LINK_ORDER "none (a sanitizer build)" PARENT_SCOPE)
    return()
  endif()
  set(order ${CMAKE_SOURCE_DIR}/runner/startup-order.txt)
  find_program(QUORVEL_LLD NAMES ld.lld-16 ld.lld-17 ld.lld-18 ld.lld-15)
  if(NOT QUORVEL_LLD OR NOT EXISTS "${QUORVEL_LLD}")
    quorvel_fallback("quorvel: no lld 15 or later, so the program's startup code is not laid out "
                     "together and each run maps in more of it (scripts/setup installs lld-16)")
    set(QUORVEL_LINK_ORDER "none (the system's linker: no lld 15 or later)" PARENT_SCOPE)
    return()
  endif()
  # g++ 12 picks lld by the name ld.lld in its search path; the versioned
  # program is given that name in a folder of the build's own.
  set(linker_dir ${CMAKE_BINARY_DIR}/linker)
  file(MAKE_DIRECTORY ${linker_dir})
  file(CREATE_LINK ${QUORVEL_LLD} ${linker_dir}/ld.lld SYMBOLIC)
  message(STATUS "quorvel: ${target} is linked by ${QUORVEL_LLD}, startup code laid out by "
                 "runner/startup-order.txt")
  target_link_options(${target} PRIVATE -B${linker_dir}/ -fuse-ld=lld
    "LINKER:--symbol-ordering-file=${order}")
  # A name the program no longer has is the test's to fail on, not the
  # link's: a change of a signature must still leave a program to test.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
  get_filename_component(lld_name ${QUORVEL_LLD} NAME)
  set(QUORVEL_LINK_ORDER "runner/startup-order.txt, laid out by ${lld_name}" PARENT_SCOPE)
  if(QUORVEL_BUILD_TESTS)
    add_test(NAME startup_order.names
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/startup-order --check $<TARGET_FILE:${target}>)
  endif()
endfunction()
