# Cross build for Debian's i386 with g++-i686-linux-gnu. An x86-64 machine
# runs its programs itself (with libc6:i386 and libstdc++6:i386), so the tests,
# the check against the x87 unit among them, run on the real processor. No
# i386 GTK is installed here: build the core and its unit suite alone.
#   cmake -S . -B build/i386 --toolchain platform/linux/i686-linux-gnu.cmake -DVELKOR_PROGRAM=OFF
#   cmake --build build/i386 -j2 && ctest --test-dir build/i386 -L unit
set(VELKOR_CROSS_TRIPLE i686-linux-gnu)
set(VELKOR_DEBIAN_ARCHITECTURE i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
