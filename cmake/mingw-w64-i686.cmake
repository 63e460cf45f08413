# Cross-compiles for 32-bit Windows with Debian's MinGW-w64 compilers (g++-mingw-w64-i686):
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# gives build-win32/vo.ded.exe. The tests run under Wine's 32-bit part (wine32) when it is
# installed. Everything else is the 64-bit build's.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZENKAR_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
