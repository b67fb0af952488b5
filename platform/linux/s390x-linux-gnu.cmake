# Cross build for Debian's s390x (64-bit, big-endian) with g++-s390x-linux-gnu;
# the programs run under qemu-user on the cross compiler's own C and C++
# libraries (libc6:s390x cannot be installed beside this machine's libc6).
# Without a multiarch GTK, build the core and its unit suite alone:
#   cmake -S . -B build/s390x --toolchain platform/linux/s390x-linux-gnu.cmake -DVELKOR_PROGRAM=OFF
#   cmake --build build/s390x -j2 && ctest --test-dir build/s390x -L unit
set(VELKOR_CROSS_TRIPLE s390x-linux-gnu)
set(VELKOR_DEBIAN_ARCHITECTURE s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static -L /usr/s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
