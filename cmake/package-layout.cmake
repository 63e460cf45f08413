# Run by CPack after the install rules have filled its staging folder and before it packs the
# files (CPACK_PRE_BUILD_SCRIPTS): the same install gives each package the shape its users
# expect. The inputs come from cmake/packaging.cmake through CPackConfig.cmake.

# CPack runs this without the project's policies; the changelog's empty lines are list elements.
cmake_policy(SET CMP0007 NEW)

set(stage "${CPACK_TEMPORARY_DIRECTORY}")
# Modes as Debian wants them, whatever the umask of the one who builds the package.
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(folder_mode ${file_mode} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)

# gzip -9n: the best compression, and no name or time stamp, so that the same sources make the
# same package (lintian asks for both on manual pages).
function(zenkar_gzip source destination)
  get_filename_component(name "${destination}" NAME)
  set(scratch "${CPACK_TOPLEVEL_DIRECTORY}/zenkar-gzip")
  file(MAKE_DIRECTORY "${scratch}")
  execute_process(COMMAND gzip -9nc "${source}"
    OUTPUT_FILE "${scratch}/${name}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${source}: ${status}")
  endif()
  get_filename_component(folder "${destination}" DIRECTORY)
  file(COPY "${scratch}/${name}" DESTINATION "${folder}" FILE_PERMISSIONS ${file_mode})
  file(REMOVE_RECURSE "${scratch}")
endfunction()

# Appends TEXT to the list named by LIST_NAME as lines of at most 78 columns, the first after
# FIRST and the others after REST.
function(zenkar_wrap list_name text first rest)
  set(lines "${${list_name}}")
  string(REGEX REPLACE "[ ]+" ";" words "${text}")
  set(line "${first}")
  set(empty TRUE)
  foreach(word IN LISTS words)
    # A hidden semicolon is one column.
    string(REPLACE "<semicolon>" ";" shown "${line} ${word}")
    string(LENGTH "${shown}" width)
    if(NOT empty AND width GREATER 78)
      list(APPEND lines "${line}")
      set(line "${rest}${word}")
    elseif(empty)
      set(line "${line}${word}")
    else()
      set(line "${line} ${word}")
    endif()
    set(empty FALSE)
  endforeach()
  list(APPEND lines "${line}")
  set(${list_name} "${lines}" PARENT_SCOPE)
endfunction()

# A Debian package without a Debian revision keeps its Debian-format changelog as changelog.gz,
# and lintian parses it so: CHANGELOG.md's released versions written in that format, one entry
# each, its bullets rewrapped to Debian's width.
function(zenkar_debian_changelog markdown output)
  file(READ "${markdown}" text)
  # Lists are split on semicolons, but not between square brackets: hide the text's own.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "`" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(out)
  set(in_version FALSE)
  set(item "")
  set(trailer "")
  set(entries 0)
  foreach(line IN LISTS lines ITEMS "## <open>end<close>")
    if(NOT item STREQUAL "" AND NOT line MATCHES "^  +[^ ]")
      zenkar_wrap(out "${item}" "  * " "    ")
      set(item "")
    endif()
    if(line MATCHES "^## <open>(.+)<close>( - ([0-9-]+))?$")
      set(version "${CMAKE_MATCH_1}")
      set(date "${CMAKE_MATCH_3}")
      if(trailer)
        list(APPEND out "" "${trailer}" "")
      endif()
      set(trailer "")
      set(in_version FALSE)
      if(date)
        set(in_version TRUE)
        # CHANGELOG.md gives days only, and Debian wants each entry later than the one below it:
        # noon for the newest, a minute less for each older one, so that releases of one day
        # keep their order.
        execute_process(COMMAND date -R -u -d "${date} 12:00 UTC ${entries} minutes ago"
          OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
          message(FATAL_ERROR "date ${date}: ${status}")
        endif()
        list(APPEND out "${CPACK_PACKAGE_NAME} (${version}) unstable<semicolon> urgency=medium" "")
        set(trailer " -- ${CPACK_PACKAGE_CONTACT}  ${when}")
        math(EXPR entries "${entries} + 1")
      endif()
    elseif(NOT in_version OR line STREQUAL "")
    elseif(line MATCHES "^### (.*)")
      list(GET out -1 previous)
      if(NOT previous STREQUAL "")
        list(APPEND out "")
      endif()
      list(APPEND out "  ${CMAKE_MATCH_1}:")
    elseif(line MATCHES "^- (.*)")
      set(item "${CMAKE_MATCH_1}")
    elseif(NOT item STREQUAL "")
      string(STRIP "${line}" line)
      set(item "${item} ${line}")
    else()
      zenkar_wrap(out "${line}" "  " "  ")
    endif()
  endforeach()
  list(POP_BACK out)  # the blank line after the last entry
  list(JOIN out "\n" text)
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(REPLACE "<open>" "[" text "${text}")
  string(REPLACE "<close>" "]" text "${text}")
  file(WRITE "${output}" "${text}\n")
endfunction()

# The Depends field of a cross build's package: libc6, at the least version that has every
# symbol version of the C library the binary asks for (each names the release that brought it).
# Every library the binary needs must be the C library's; another would need its own package.
function(zenkar_depends_from_symbols binary output)
  execute_process(COMMAND readelf --wide --dynamic --version-info "${binary}"
    OUTPUT_VARIABLE info RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf ${binary}: ${status}")
  endif()
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${info}")
  foreach(library IN LISTS needed)
    if(NOT library MATCHES "\\[(libc|libm|ld-linux[-a-z0-9_]*|ld[0-9]*)\\.so")
      message(FATAL_ERROR "${binary} needs ${library}, which is not the C library's")
    endif()
  endforeach()
  string(REGEX MATCHALL "GLIBC_[0-9]+\\.[0-9]+(\\.[0-9]+)?" versions "${info}")
  set(least 0)
  foreach(version IN LISTS versions)
    string(REPLACE "GLIBC_" "" version "${version}")
    if(version VERSION_GREATER least)
      set(least "${version}")
    endif()
  endforeach()
  if(least STREQUAL "0")
    message(FATAL_ERROR "${binary} asks for no version of the C library")
  endif()
  set(${output} "libc6 (>= ${least})" PARENT_SCOPE)
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  set(usr "${stage}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(CPACK_ZENKAR_DEPENDS_FROM_SYMBOLS)
    zenkar_depends_from_symbols("${usr}/bin/vo.ded" CPACK_DEBIAN_PACKAGE_DEPENDS)
  endif()
  # Debian ships manual pages compressed.
  file(GLOB pages "${usr}/share/man/man*/*.[1-9]")
  foreach(page IN LISTS pages)
    zenkar_gzip("${page}" "${page}.gz")
    file(REMOVE "${page}")
  endforeach()
  # Debian's names for the licence and the changelog of a package without a Debian revision.
  set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")
  file(MAKE_DIRECTORY "${doc}")
  file(CHMOD "${usr}/share/doc" "${doc}" PERMISSIONS ${folder_mode})
  configure_file("${CPACK_ZENKAR_LICENSE}" "${doc}/copyright" COPYONLY)
  file(CHMOD "${doc}/copyright" PERMISSIONS ${file_mode})
  set(changelog "${CPACK_TOPLEVEL_DIRECTORY}/changelog")
  zenkar_debian_changelog("${CPACK_ZENKAR_CHANGELOG}" "${changelog}")
  zenkar_gzip("${changelog}" "${doc}/changelog.gz")
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  # Windows has no man: the page goes in as the plain text it renders to, without the
  # overstrikes that make bold and underline on a terminal.
  find_program(groff groff)
  if(NOT groff)
    message(FATAL_ERROR "groff is needed to render the manual page as text (apt-get install groff-base)")
  endif()
  execute_process(COMMAND "${groff}" -man -Tascii -P-cbou "${stage}/vo.ded.1"
    OUTPUT_FILE "${stage}/vo.ded.txt" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff vo.ded.1: ${status}")
  endif()
  file(REMOVE "${stage}/vo.ded.1")
endif()
