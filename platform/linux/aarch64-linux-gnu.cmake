# Cross build for Debian's arm64 with g++-aarch64-linux-gnu, against the
# multiarch GTK (libgtk-3-dev:arm64); the programs and tests run under
# qemu-user. From the repository root:
#   cmake -S . -B build/arm64 --toolchain platform/linux/aarch64-linux-gnu.cmake
#   cmake --build build/arm64 -j2 && ctest --test-dir build/arm64 -L unit
set(VELKOR_CROSS_TRIPLE aarch64-linux-gnu)
set(VELKOR_DEBIAN_ARCHITECTURE arm64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
