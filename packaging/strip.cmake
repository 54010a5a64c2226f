# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack on the staged files before the package is made: the programs
# stripped as Debian's dh_strip does, without their symbols and without the
# .comment and .note sections that a package has no use for (the build id
# stays).
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/usr/bin/*")
foreach(program IN LISTS programs)
  execute_process(
    COMMAND ${CPACK_TALVORET_STRIP} --remove-section=.comment --remove-section=.note
            --strip-unneeded ${program}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}")
  endif()
endforeach()
list(LENGTH programs count)
message(STATUS "Stripped ${count} programs in ${CPACK_TEMPORARY_DIRECTORY}")
