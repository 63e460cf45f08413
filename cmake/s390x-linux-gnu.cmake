# Cross-compiles for IBM Z Linux (s390x), a big-endian processor, with g++-s390x-linux-gnu:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
# gives build-s390x/vo.ded. The tests run under qemu-s390x (qemu-user) when it is installed.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZENKAR_CROSS_TRIPLE s390x-linux-gnu)
set(ZENKAR_CROSS_QEMU qemu-s390x)
set(ZENKAR_CROSS_DEBIAN_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
