# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers (g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake && cmake --build build-win
# gives build-win/vo.ded.exe. The tests run under Wine when it is installed. The 32-bit build's
# toolchain file (mingw-w64-i686.cmake) names its own compilers and includes this one.
set(CMAKE_SYSTEM_NAME Windows)
if(NOT ZENKAR_MINGW_TRIPLE)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(ZENKAR_MINGW_TRIPLE x86_64-w64-mingw32)
endif()
# The posix thread model, named outright rather than through the alternatives link that the
# machine may point either way: with GCC 12 only this variant has std::mutex and
# std::condition_variable, which GoogleTest needs. Its threading library (winpthread) is linked
# statically like the rest of the runtime.
set(CMAKE_C_COMPILER ${ZENKAR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZENKAR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZENKAR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZENKAR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes of the compiler go into the executable, so that it runs on a stock
# Windows with nothing beside it; only the system's own DLLs (kernel32, msvcrt) are imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The static runtime libraries bring their debug information along; a release drops it.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Test executables run under Wine. Its own start-up chatter is switched off.
find_program(ZENKAR_WINE NAMES wine wine64)
if(ZENKAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEDEBUG=-all ${ZENKAR_WINE})
endif()
