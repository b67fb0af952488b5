# Cross build for 32-bit Windows with Debian's MinGW-w64 tool chain; from the
# repository root, giving build/windows32/platform/windows/Velkor.exe:
#   cmake -S . -B build/windows32 --toolchain platform/windows/mingw-w64-i686.cmake -DVELKOR_TESTS=OFF && cmake --build build/windows32 -j2
# (scripts/test-windows.sh builds and runs everything under Wine's 32-bit side).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELKOR_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
