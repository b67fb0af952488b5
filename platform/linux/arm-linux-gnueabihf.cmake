# Cross build for Debian's armhf (32-bit ARM, hard float) with
# g++-arm-linux-gnueabihf, against the multiarch GTK (libgtk-3-dev:armhf);
# the programs and tests run under qemu-user. From the repository root:
#   cmake -S . -B build/armhf --toolchain platform/linux/arm-linux-gnueabihf.cmake
#   cmake --build build/armhf -j2 && ctest --test-dir build/armhf -L unit
set(VELKOR_CROSS_TRIPLE arm-linux-gnueabihf)
set(VELKOR_DEBIAN_ARCHITECTURE armhf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
