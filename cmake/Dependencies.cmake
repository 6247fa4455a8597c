# Every third-party library comes from the distribution's -dev packages
# (scripts/setup installs them), but QuickJS-ng and libcurl, which
# scripts/setup takes from Debian source packages (QuickJS.cmake,
# Curl.cmake); nothing is downloaded at configure time.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)
find_package(fmt REQUIRED)
find_package(Threads REQUIRED)


if(NOT QUORVEL_SCHEMA_ONLY)
  find_package(nlohmann_json 3.11 REQUIRED)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
  pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
  pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
  pkg_check_modules(PROTOBUF REQUIRED IMPORTED_TARGET protobuf)
  include(${CMAKE_CURRENT_LIST_DIR}/QuickJS.cmake)
endif()

if(QUORVEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QUORVEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Libraries linked statically where the distribution ships the archive:
# every shared library costs each run its loading and its symbol relocations
# before main, and these C++ libraries are the bulk of that. With protobuf
# and RE2 static, no library loaded at start-up uses libstdc++, so the
# program may carry its own (see runner/CMakeLists.txt). Each target compiles
# exactly like the pkg-config one (so earlier compiles stay cached) and falls
# back to the shared library unless every archive it names is there (a
# library whose archive needs another's lists both).
function(quorvel_prefer_archive target pkg archives)
  set(found)
  foreach(archive IN LISTS archives)
    string(MAKE_C_IDENTIFIER "QUORVEL_${archive}" variable)
    find_library(${variable} NAMES ${archive} HINTS ${${pkg}_LIBRARY_DIRS})
    if(NOT ${variable})
      set(found)
      break()
    endif()
    list(APPEND found ${${variable}})
  endforeach()
  add_library(${target} INTERFACE)
  foreach(property INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_OPTIONS
                   INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(value PkgConfig::${pkg} ${property})
    if(value)
      set_property(TARGET ${target} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  if(found)
    target_link_libraries(${target} INTERFACE ${found} ${ARGN})
  else()
    target_link_libraries(${target} INTERFACE PkgConfig::${pkg})
    message(STATUS "${pkg}: the shared library, as not every archive of ${archives} is there")
  endif()
endfunction()

quorvel_prefer_archive(quorvel_yaml LIBYAML libyaml.a)

# fmt's compiled part is built with the project (cmake/fmt_library.cpp), as
# the distribution ships it only as a shared library. FMT_SHARED stays
# defined like fmt::fmt's, so the compile lines do not change; it only marks
# symbols visible.
add_library(quorvel_fmt STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt_library.cpp)
target_compile_definitions(quorvel_fmt PUBLIC FMT_SHARED)
target_include_directories(quorvel_fmt SYSTEM PUBLIC
  $<TARGET_PROPERTY:fmt::fmt,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_features(quorvel_fmt PUBLIC cxx_variadic_templates)
if(NOT QUORVEL_SANITIZE)
  target_compile_options(quorvel_fmt PRIVATE -ffunction-sections)
endif()

if(NOT QUORVEL_SCHEMA_ONLY)
  # Before protobuf, whose archive needs zlib: Curl.cmake decides how zlib
  # and the other libraries libcurl shares with the program are linked.
  include(${CMAKE_CURRENT_LIST_DIR}/Curl.cmake)
  quorvel_prefer_archive(quorvel_re2 RE2 libre2.a Threads::Threads)
  quorvel_prefer_archive(quorvel_protobuf PROTOBUF libprotobuf.a quorvel_zlib Threads::Threads)
  include(${CMAKE_CURRENT_LIST_DIR}/ProtobufDeferredStart.cmake)
endif()
