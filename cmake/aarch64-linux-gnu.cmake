# Cross-compiles for 64-bit ARM Linux with Debian's cross compilers (g++-aarch64-linux-gnu):
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#   cmake --build build-arm && ctest --test-dir build-arm
# gives build-arm/vo.ded. The tests run under qemu-aarch64 (qemu-user) when it is installed.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZENKAR_CROSS_TRIPLE aarch64-linux-gnu)
set(ZENKAR_CROSS_QEMU qemu-aarch64)
set(ZENKAR_CROSS_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
