# Cross-compiles for 32-bit x86 Linux, Debian's i386, with g++-i686-linux-gnu (not g++-multilib,
# which Debian makes conflict with the other cross compilers):
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
# gives build-i686/vo.ded. An x86-64 machine runs it without an emulator; the tests start it
# with the cross C library's own loader.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZENKAR_CROSS_TRIPLE i686-linux-gnu)
set(ZENKAR_CROSS_LOADER ld-linux.so.2)
set(ZENKAR_CROSS_DEBIAN_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
