# libcurl, as PkgConfig::CURL. scripts/setup builds Debian's libcurl of the
# installed libcurl4-openssl-dev's version from its source package, with the
# changes in scripts/curl-patches on top of Debian's and only what quorvel
# uses (http and https over OpenSSL, HTTP/2, proxies, cookies with the public
# suffix list, IDN, the content decoders), as a static archive in a cache
# outside the tree; linking it spares every run the loading and relocation of
# the two dozen shared libraries the distribution's libcurl brings.
#
# That build is used only when it is of the installed package's version and
# of the patches in this tree; otherwise (a plain cmake run that skipped
# scripts/setup, which `make` always runs first, or a package updated since)
# the distribution's shared libcurl is linked, which lacks those fixes, and
# that is a fallback (quorvel_fallback). QUORVEL_PROJECT_CURL tells the code
# which one it has. QUORVEL_SYSTEM_CURL asks for the distribution's library
# on purpose.
option(QUORVEL_SYSTEM_CURL "Link the distribution's shared libcurl instead of the project-built one"
  OFF)
# Trees configured before the folder followed the package cached its path.
unset(QUORVEL_CURL_DIR CACHE)

# The one version: the installed package's, read as scripts/setup reads it.
execute_process(COMMAND dpkg-query -W "-f=\${Version}" libcurl4-openssl-dev
  OUTPUT_VARIABLE quorvel_curl_package RESULT_VARIABLE quorvel_dpkg_status ERROR_QUIET)
if(NOT quorvel_dpkg_status EQUAL 0)
  set(quorvel_curl_package "")
endif()
# Configure again when the package is installed anew (an update).
file(GLOB quorvel_curl_package_list /var/lib/dpkg/info/libcurl4-openssl-dev:*.list)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quorvel_curl_package_list})

# The patches as scripts/setup hashes them: all of them, in name order.
file(GLOB quorvel_curl_patches ${CMAKE_SOURCE_DIR}/scripts/curl-patches/*.patch)
list(SORT quorvel_curl_patches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quorvel_curl_patches})
set(quorvel_curl_patch_text "")
foreach(patch IN LISTS quorvel_curl_patches)
  file(READ "${patch}" text)
  string(APPEND quorvel_curl_patch_text "${text}")
endforeach()
string(SHA256 quorvel_curl_patch_hash "${quorvel_curl_patch_text}")
list(LENGTH quorvel_curl_patches quorvel_curl_patch_count)

# Where scripts/setup puts it: named by the version and the patches.
if(DEFINED ENV{QUORVEL_CURL_DIR})
  set(quorvel_curl_dir "$ENV{QUORVEL_CURL_DIR}")
else()
  set(quorvel_curl_dir "$ENV{XDG_CACHE_HOME}")
  if(NOT quorvel_curl_dir)
    set(quorvel_curl_dir "$ENV{HOME}/.cache")
  endif()
  string(SUBSTRING "${quorvel_curl_patch_hash}" 0 12 quorvel_curl_patch_tag)
  set(quorvel_curl_dir
    "${quorvel_curl_dir}/quorvel/libcurl-${quorvel_curl_package}-${quorvel_curl_patch_tag}")
endif()

# Why the project-built libcurl cannot be linked; empty when it can.
set(quorvel_curl_missing "")
set(quorvel_curl_archive "${quorvel_curl_dir}/lib/libcurl.a")
if(NOT quorvel_curl_package)
  set(quorvel_curl_missing "libcurl4-openssl-dev is not installed")
elseif(NOT EXISTS "${quorvel_curl_archive}" OR NOT EXISTS "${quorvel_curl_dir}/include/curl/curl.h")
  set(quorvel_curl_missing "the project-built one is not at ${quorvel_curl_dir}")
else()
  file(STRINGS "${quorvel_curl_dir}/.version" quorvel_curl_built LIMIT_COUNT 1)
  file(STRINGS "${quorvel_curl_dir}/.patches" quorvel_curl_built_patches LIMIT_COUNT 1)
  if(NOT quorvel_curl_built STREQUAL quorvel_curl_package)
    string(CONCAT quorvel_curl_missing "the project-built one at ${quorvel_curl_dir} is of version "
      "${quorvel_curl_built}, the installed package of ${quorvel_curl_package}")
  elseif(NOT quorvel_curl_built_patches STREQUAL quorvel_curl_patch_hash)
    string(CONCAT quorvel_curl_missing "the project-built one at ${quorvel_curl_dir} was built with other "
      "patches than scripts/curl-patches holds")
  endif()
endif()

if(NOT QUORVEL_SYSTEM_CURL AND NOT quorvel_curl_missing)
  # The libraries the archive was configured against, all the system's;
  # nghttp2 and brotli are linked from their archives where Debian ships
  # them (libpsl's archive would need libunistring's, which it does not).
  pkg_check_modules(NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)
  # With our archive of libcurl, the libraries it shares with the program
  # (zlib, zstd, IDN, the public-suffix list) are linked from their archives
  # too: PIE relocation of a few static archives costs a start a fraction of
  # loading and binding the shared libraries. OpenSSL is the exception: it
  # is the system's shared library, so that its security updates reach the
  # program without a rebuild. libpsl's and libidn2's archives need
  # libunistring's (libunistring-dev).
  pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec)
  pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
  pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
  quorvel_prefer_archive(quorvel_nghttp2 NGHTTP2 libnghttp2.a)
  add_library(quorvel_openssl INTERFACE)
  target_link_libraries(quorvel_openssl INTERFACE PkgConfig::OPENSSL)
  quorvel_prefer_archive(quorvel_zlib ZLIB libz.a)
  quorvel_prefer_archive(quorvel_zstd ZSTD libzstd.a Threads::Threads)
  quorvel_prefer_archive(quorvel_idn2 IDN2 "libidn2.a;libunistring.a")
  quorvel_prefer_archive(quorvel_psl PSL "libpsl.a;libidn2.a;libunistring.a")
  find_library(QUORVEL_BROTLICOMMON_ARCHIVE NAMES libbrotlicommon.a HINTS ${BROTLI_LIBRARY_DIRS})
  quorvel_prefer_archive(quorvel_brotli BROTLI libbrotlidec.a ${QUORVEL_BROTLICOMMON_ARCHIVE})

  add_library(PkgConfig::CURL STATIC IMPORTED)
  set_target_properties(PkgConfig::CURL PROPERTIES
    IMPORTED_LOCATION "${quorvel_curl_archive}"
    INTERFACE_INCLUDE_DIRECTORIES "${quorvel_curl_dir}/include"
    INTERFACE_COMPILE_DEFINITIONS "CURL_STATICLIB;QUORVEL_PROJECT_CURL"
    INTERFACE_LINK_LIBRARIES
      "quorvel_nghttp2;quorvel_psl;quorvel_idn2;quorvel_openssl;quorvel_brotli;quorvel_zstd;quorvel_zlib;Threads::Threads")
  string(CONCAT QUORVEL_CURL_BUILD "project-built from Debian's ${quorvel_curl_package} with "
    "${quorvel_curl_patch_count} patch(es) of scripts/curl-patches")
  message(STATUS "libcurl: ${QUORVEL_CURL_BUILD} (${quorvel_curl_dir})")
else()
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  # The shared libcurl loads the shared OpenSSL, zlib and zstd: the program
  # links the same ones, so that the process holds one copy of each.
  foreach(pkg OPENSSL ZLIB ZSTD)
    string(TOLOWER "quorvel_${pkg}" target)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE PkgConfig::${pkg})
  endforeach()
  if(QUORVEL_SYSTEM_CURL)
    set(QUORVEL_CURL_BUILD "the system's shared library, asked for (QUORVEL_SYSTEM_CURL)")
    message(STATUS "libcurl: ${CURL_VERSION}, ${QUORVEL_CURL_BUILD}")
  else()
    set(QUORVEL_CURL_BUILD "the system's shared library, as a fallback: ${quorvel_curl_missing}")
    quorvel_fallback("libcurl: ${CURL_VERSION}, the system's shared library: "
      "${quorvel_curl_missing}. Run scripts/setup (or `make setup`) to build it; the system's "
      "lacks the changes of scripts/curl-patches and loads about two dozen more shared libraries "
      "at every start.")
  endif()
endif()
