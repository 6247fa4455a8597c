# Every third-party library comes from the distribution's -dev packages
# (scripts/setup installs them); nothing is downloaded at configure time.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)
find_package(fmt REQUIRED)
find_package(Threads REQUIRED)
if(QUORVEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QUORVEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
