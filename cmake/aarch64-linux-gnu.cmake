# Cross-compiles for 64-bit ARM Linux with Debian's cross compilers (g++-aarch64-linux-gnu):
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#   cmake --build build-arm && ctest --test-dir build-arm
# gives build-arm/vo.ded. The tests run under qemu-aarch64 (qemu-user) when it is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZENKAR_ARM_TRIPLE aarch64-linux-gnu)
# GoogleTest's sources are built too, and its project asks for C as well as C++.
set(CMAKE_C_COMPILER ${ZENKAR_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZENKAR_ARM_TRIPLE}-g++)

# Debian keeps the target's C library, its loader included, here.
set(ZENKAR_ARM_ROOT /usr/${ZENKAR_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${ZENKAR_ARM_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under the user-mode emulator, which loads the target's dynamic loader and
# libraries from the cross C library's folder rather than from the host's /lib.
find_program(ZENKAR_QEMU_AARCH64 qemu-aarch64)
if(ZENKAR_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZENKAR_QEMU_AARCH64} -L ${ZENKAR_ARM_ROOT})
endif()
