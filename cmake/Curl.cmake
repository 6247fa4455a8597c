# libcurl, as PkgConfig::CURL. scripts/setup builds Debian's libcurl of the
# installed version from its source package, with the changes in
# scripts/curl-patches on top of Debian's and only what quorvel uses
# (http and https over OpenSSL, HTTP/2, proxies, cookies with the public
# suffix list, IDN, the content decoders), as a static archive in a cache
# outside the tree; linking it spares every run the loading and relocation of
# the two dozen shared libraries the distribution's libcurl brings.
#
# Without that build (a plain cmake run that skipped scripts/setup, which
# `make` always runs first) the distribution's shared libcurl is used: the
# same version, slower to start and without those fixes, and CMake says so;
# QUORVEL_PROJECT_CURL tells the code which one it has. QUORVEL_SYSTEM_CURL
# asks for the distribution's library on purpose.
set(quorvel_curl_default "$ENV{XDG_CACHE_HOME}")
if(NOT quorvel_curl_default)
  set(quorvel_curl_default "$ENV{HOME}/.cache")
endif()
set(QUORVEL_CURL_DIR "${quorvel_curl_default}/quorvel/libcurl-7.88.1-10+deb12u15" CACHE PATH
  "The libcurl that scripts/setup builds from Debian's source package")
option(QUORVEL_SYSTEM_CURL "Link the distribution's shared libcurl instead of the project-built one"
  OFF)

set(quorvel_curl_archive "${QUORVEL_CURL_DIR}/lib/libcurl.a")
if(NOT QUORVEL_SYSTEM_CURL AND EXISTS "${quorvel_curl_archive}"
   AND EXISTS "${QUORVEL_CURL_DIR}/include/curl/curl.h")
  file(STRINGS "${QUORVEL_CURL_DIR}/.version" quorvel_curl_version LIMIT_COUNT 1)
  # The libraries the archive was configured against, all the system's;
  # nghttp2 and brotli are linked from their archives where Debian ships
  # them (libpsl's archive would need libunistring's, which it does not).
  pkg_check_modules(NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)
  # With our archive of libcurl, the libraries it shares with the program
  # (OpenSSL, zlib, zstd, IDN, the public-suffix list) are linked from their
  # archives too: PIE relocation of a few static archives costs a start a
  # fraction of loading and binding the shared libraries. libpsl's and
  # libidn2's archives need libunistring's (libunistring-dev).
  pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec)
  pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
  pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
  quorvel_prefer_archive(quorvel_nghttp2 NGHTTP2 libnghttp2.a)
  quorvel_prefer_archive(quorvel_openssl OPENSSL "libssl.a;libcrypto.a" Threads::Threads
    ${CMAKE_DL_LIBS})
  quorvel_prefer_archive(quorvel_zlib ZLIB libz.a)
  quorvel_prefer_archive(quorvel_zstd ZSTD libzstd.a Threads::Threads)
  quorvel_prefer_archive(quorvel_idn2 IDN2 "libidn2.a;libunistring.a")
  quorvel_prefer_archive(quorvel_psl PSL "libpsl.a;libidn2.a;libunistring.a")
  find_library(QUORVEL_BROTLICOMMON_ARCHIVE NAMES libbrotlicommon.a HINTS ${BROTLI_LIBRARY_DIRS})
  quorvel_prefer_archive(quorvel_brotli BROTLI libbrotlidec.a ${QUORVEL_BROTLICOMMON_ARCHIVE})

  add_library(PkgConfig::CURL STATIC IMPORTED)
  set_target_properties(PkgConfig::CURL PROPERTIES
    IMPORTED_LOCATION "${quorvel_curl_archive}"
    INTERFACE_INCLUDE_DIRECTORIES "${QUORVEL_CURL_DIR}/include"
    INTERFACE_COMPILE_DEFINITIONS "CURL_STATICLIB;QUORVEL_PROJECT_CURL"
    INTERFACE_LINK_LIBRARIES
      "quorvel_nghttp2;quorvel_psl;quorvel_idn2;quorvel_openssl;quorvel_brotli;quorvel_zstd;quorvel_zlib;Threads::Threads")
  message(STATUS "libcurl: ${quorvel_curl_version}, project-built from Debian source "
    "(${QUORVEL_CURL_DIR})")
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
    message(STATUS "libcurl: ${CURL_VERSION}, the system's (QUORVEL_SYSTEM_CURL)")
  else()
    message(WARNING "libcurl: ${CURL_VERSION}, the system's: the project-built one is not at "
      "${QUORVEL_CURL_DIR}. Run scripts/setup (or `make setup`) to build it; the system's "
      "lacks the changes of scripts/curl-patches and loads about two dozen more shared libraries "
      "at every start.")
  endif()
endif()
