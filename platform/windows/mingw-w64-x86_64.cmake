# Cross build for 64-bit Windows with Debian's MinGW-w64 tool chain; from the
# repository root, giving build/windows/platform/windows/Velkor.exe:
#   cmake -S . -B build/windows --toolchain platform/windows/mingw-w64-x86_64.cmake -DVELKOR_TESTS=OFF && cmake --build build/windows -j2
# (with the tests, the default, GoogleTest's sources must be in /usr/src/googletest;
# scripts/test-windows.sh builds and runs everything under Wine).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELKOR_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
