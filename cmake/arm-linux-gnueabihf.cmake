# Cross-compiles for 32-bit ARM Linux with hardware floating point, Debian's armhf (the Raspberry
# Pi's 32-bit system), with g++-arm-linux-gnueabihf:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
# gives build-armhf/vo.ded. The tests run under qemu-arm (qemu-user) when it is installed.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZENKAR_CROSS_TRIPLE arm-linux-gnueabihf)
set(ZENKAR_CROSS_QEMU qemu-arm)
set(ZENKAR_CROSS_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
