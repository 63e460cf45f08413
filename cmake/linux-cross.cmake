# The part every Linux cross build shares, included by its toolchain file once that file has set
# ZENKAR_CROSS_TRIPLE (the Debian cross compiler's prefix, g++-<triple>), CMAKE_SYSTEM_PROCESSOR
# and, for a processor this machine cannot run, ZENKAR_CROSS_QEMU (the qemu-user program).
set(CMAKE_SYSTEM_NAME Linux)

# GoogleTest's sources are built too, and its project asks for C as well as C++.
set(CMAKE_C_COMPILER ${ZENKAR_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZENKAR_CROSS_TRIPLE}-g++)

# Debian keeps the target's C library, its loader included, here.
set(ZENKAR_CROSS_ROOT /usr/${ZENKAR_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${ZENKAR_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under the user-mode emulator, which loads the target's dynamic loader and
# libraries from the cross C library's folder rather than from the host's /lib. A program this
# machine runs itself (i686 on x86-64) is started by its own loader from that folder instead:
# the host has no /lib/ld-linux.so.2, and the executable stays the dynamic one a package ships.
if(ZENKAR_CROSS_QEMU)
  find_program(ZENKAR_QEMU ${ZENKAR_CROSS_QEMU})
  if(ZENKAR_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZENKAR_QEMU} -L ${ZENKAR_CROSS_ROOT})
  endif()
elseif(ZENKAR_CROSS_LOADER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZENKAR_CROSS_ROOT}/lib/${ZENKAR_CROSS_LOADER}
    --library-path ${ZENKAR_CROSS_ROOT}/lib)
endif()

# The Debian architecture a package of this build is for.
set(ZENKAR_DEBIAN_ARCH ${ZENKAR_CROSS_DEBIAN_ARCH}
  CACHE STRING "Debian architecture of the package")
