# Cross-compiles for 32-bit x86 Linux, Debian's i386, with g++-i686-linux-gnu (not g++-multilib,
# which Debian makes conflict with the other cross compilers):
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
# gives build-i686/vo.ded, the dynamic executable a package ships. An x86-64 machine runs it
# without an emulator, but has no /lib/ld-linux.so.2: the tests start it with the cross C
# library's own loader. With -DZENKAR_STATIC=ON every executable is linked statically instead and
# runs on this machine as it is, as the end-to-end suites' shell commands need
# (scripts/test-i686.sh).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZENKAR_CROSS_TRIPLE i686-linux-gnu)
set(ZENKAR_CROSS_DEBIAN_ARCH i386)
if(ZENKAR_STATIC)
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
else()
  set(ZENKAR_CROSS_LOADER ld-linux.so.2)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
