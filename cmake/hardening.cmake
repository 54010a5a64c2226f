# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's hardening for release builds: the stack protector, _FORTIFY_SOURCE,
# format checks, RELRO with BIND_NOW and position-independent executables, as
# dpkg-buildflags gives them (with every hardening feature on), and stack
# clash and control-flow protection; the same flags by hand where
# dpkg-buildflags is missing. The build type keeps its own
# optimisation and debug information.

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

set(talvoret_hardening_compile)
set(talvoret_hardening_link)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env
              "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
              ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # Optimisation and debug information are the build type's.
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*)$")
    if(kind STREQUAL "LDFLAGS")
      list(APPEND talvoret_hardening_link ${flags})
    else()
      list(APPEND talvoret_hardening_compile ${flags})
    endif()
  endforeach()
else()
  set(talvoret_hardening_compile -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat
      -Werror=format-security)
  set(talvoret_hardening_link -Wl,-z,relro -Wl,-z,now)
endif()
# Newer Debian releases add these two to the set above; here they are asked
# for wherever the compiler has them and dpkg-buildflags did not give them.
include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
  if(NOT flag IN_LIST talvoret_hardening_compile)
    string(MAKE_C_IDENTIFIER "talvoret_has${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      list(APPEND talvoret_hardening_compile ${flag})
    endif()
  endif()
endforeach()
add_compile_options(${talvoret_hardening_compile})
add_link_options(${talvoret_hardening_link})
message(STATUS "Hardening: ${talvoret_hardening_compile} ${talvoret_hardening_link}")
