# GoogleTest for every suite: the system's package in a native build, and in
# a Linux cross build where Debian's multiarch one is installed
# (libgtest-dev:arm64 and the like); otherwise, as in the Windows cross build,
# for which no packaged MinGW build of it exists, Debian's sources built with
# the cross compiler. Either way GTest::gtest_main results, and
# VELKOR_GOOGLETEST says whether it did: a native build without it leaves out
# the suites written on it.
set(VELKOR_GOOGLETEST ON)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    set(VELKOR_GOOGLETEST OFF)
    message(STATUS "unit, Linux layer and hardening suites left out: GoogleTest not found "
      "(libgtest-dev)")
  endif()
  return()
endif()
find_package(GTest QUIET)
if(GTest_FOUND)
  return()
endif()

if(NOT EXISTS ${VELKOR_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${VELKOR_GOOGLETEST_SOURCE}: install "
    "Debian's googletest package, or configure with -DVELKOR_TESTS=OFF")
endif()
# Its own warning settings apply, not the project's, so a -Werror build of
# ours is not broken by its code.
get_directory_property(velkor_compile_options COMPILE_OPTIONS)
set_property(DIRECTORY PROPERTY COMPILE_OPTIONS "")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${VELKOR_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_property(DIRECTORY PROPERTY COMPILE_OPTIONS "${velkor_compile_options}")
