# What every Linux cross build shares; included by the toolchain file of each
# processor in this folder, which sets first:
#   VELKOR_CROSS_TRIPLE          the prefix of Debian's cross compilers
#   VELKOR_DEBIAN_ARCHITECTURE   Debian's name of the processor (the .deb's)
#   CMAKE_SYSTEM_PROCESSOR, CMAKE_LIBRARY_ARCHITECTURE (the multiarch folder)
#   CMAKE_CROSSCOMPILING_EMULATOR, unless the build machine runs the programs
#
# The foreign libraries are Debian's multiarch packages, installed beside the
# native ones (libgtk-3-dev:arm64 and the like), so the root stays /.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VELKOR_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELKOR_CROSS_TRIPLE}-g++)

# Asks about the foreign .pc files only (pkgconf's cross personality).
set(PKG_CONFIG_EXECUTABLE ${VELKOR_CROSS_TRIPLE}-pkg-config CACHE FILEPATH
  "pkg-config of the foreign architecture")

# GoogleTest lists a program's tests when CTest runs, not at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
