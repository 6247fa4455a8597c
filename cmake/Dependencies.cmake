# Every third-party library comes from the distribution's -dev packages
# (scripts/setup installs them), but QuickJS-ng, which scripts/setup unpacks
# from a Debian source package (QuickJS.cmake); nothing is downloaded at
# configure time.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)
find_package(fmt REQUIRED)
find_package(Threads REQUIRED)

if(NOT QUORVEL_SCHEMA_ONLY)
  find_package(nlohmann_json 3.11 REQUIRED)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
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
