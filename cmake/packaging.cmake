# What `cmake --install` puts where, and the packages that CPack makes of it. `cpack` in a build
# folder (or its `package` target) gives a Debian package from a Linux build and a zip from the
# Windows build; both are named with the version set in project().

# Folders in a package as Debian wants them, whatever the umask of the one who builds it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# A portable Linux archive, as ripgrep ships one: zenkar-VERSION-ARCH-linux.tar.gz, a folder of
# that name holding a vo.ded linked statically (it needs no C library, so it runs on any Linux of
# its processor, old or new, glibc or musl), the manual page, the README and the licence.
option(ZENKAR_PORTABLE "Link vo.ded statically and package it as a portable .tar.gz (Linux)" OFF)
if(ZENKAR_PORTABLE AND (WIN32 OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux"))
  message(FATAL_ERROR "ZENKAR_PORTABLE makes a Linux archive; Windows has its zip")
endif()
# The processor as the archive names it: uname -m's word, but armhf for 32-bit ARM with hardware
# floating point, which is what the build is for.
set(zenkar_portable_arch ${CMAKE_SYSTEM_PROCESSOR})
if(zenkar_portable_arch STREQUAL "arm")
  set(zenkar_portable_arch armhf)
elseif(zenkar_portable_arch STREQUAL "AMD64")
  set(zenkar_portable_arch x86_64)
endif()

if(ZENKAR_PORTABLE)
  target_link_options(vo.ded PRIVATE -static)
  install(TARGETS vo.ded RUNTIME DESTINATION .)
  install(FILES README.md LICENSE docs/vo.ded.1 DESTINATION .)
elseif(WIN32)
  # A Windows user unpacks one folder and expects the program and its papers side by side.
  # The zip carries the manual page as plain text (cmake/package-layout.cmake renders it).
  install(TARGETS vo.ded RUNTIME DESTINATION .)
  install(FILES README.md LICENSE docs/vo.ded.1 DESTINATION .)
else()
  install(TARGETS vo.ded RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES docs/vo.ded.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME zenkar)
set(CPACK_PACKAGE_VENDOR "The Zenkar authors")
# No mailing list exists yet; a packager who has one sets it at configure time.
set(ZENKAR_MAINTAINER "The Zenkar authors <zenkar@example.org>"
  CACHE STRING "Maintainer named in the Debian package")
set(CPACK_PACKAGE_CONTACT "${ZENKAR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the readable text inside any file")
set(CPACK_STRIP_FILES ON)

# Read by cmake/package-layout.cmake, which shapes the staged files for each generator before
# CPack packs them: Debian wants its documents under its own names and compressed, Windows has no
# man to read a manual page with.
set(CPACK_ZENKAR_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_ZENKAR_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-layout.cmake)

if(ZENKAR_PORTABLE)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME zenkar-${PROJECT_VERSION}-${zenkar_portable_arch}-linux)
elseif(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

# zenkar_VERSION_ARCH.deb, the name Debian's own tools give.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The paragraph under the summary line in the Debian package's description.
set(CPACK_PACKAGE_DESCRIPTION "vo.ded lists the runs of readable text inside any file, one line each with
the run's byte offset and kind: printable 8-bit characters and UTF-16
little-endian characters. Two modes also admit Russian (Cyrillic) letters in
Windows-1251 or DOS 866. It reads files, pipes and devices alike, walks the
data once on every core it may use, and never writes to its input.")
# The libraries the binary links, as dpkg-shlibdeps finds them, rather than a list kept by hand.
# A cross build's C library is no Debian package of its architecture on this machine, so there
# dpkg-shlibdeps has nothing to ask: cmake/package-layout.cmake derives the dependency from the
# C library's symbol versions the binary asks for, the least version that has them all.
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZENKAR_DEBIAN_ARCH})
  set(CPACK_ZENKAR_DEPENDS_FROM_SYMBOLS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
