# SPDX-License-Identifier: GPL-3.0-or-later
# The distribution set (`cmake --build BUILD --target dist`): what
# talvoret-install copies, in one directory, BUILD/dist/.
#
#   talvoret                    the desktop program
#   MIRVO.BNK                   the sample bank, fetched from samples/catalogue
#   TALVORET.MOD, TALVORET.SRV  the default modem list and service directory
#   org.talvoret.Talvoret.svg   the shared component: the application icon
#                               that the desktop programs share, carrying
#                               its version
#   talvoret-install            the installer

set(dist_dir ${PROJECT_BINARY_DIR}/dist)
set(shared_component ${CMAKE_CURRENT_BINARY_DIR}/org.talvoret.Talvoret.svg)
if(EXISTS ${app_icon_svg})
  file(READ ${app_icon_svg} icon_text)
  string(REGEX REPLACE "(<svg[^>]*>)" "\\1<!-- @(#)talvoret ${PROJECT_VERSION} -->" icon_text
         "${icon_text}")
  file(GENERATE OUTPUT ${shared_component} CONTENT "${icon_text}")
endif()

set(sample_bank ${CMAKE_CURRENT_BINARY_DIR}/share/TALVORET.BNK/MIRVO.BNK)
file(GLOB_RECURSE sample_catalogue CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/samples/catalogue/*)
add_custom_command(OUTPUT ${sample_bank}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/share/TALVORET.BNK
  COMMAND talvoret-sample-bank ${PROJECT_SOURCE_DIR}/samples/catalogue ${sample_bank}
  DEPENDS talvoret-sample-bank ${sample_catalogue} VERBATIM)
add_custom_target(talvoret_sample_bank ALL DEPENDS ${sample_bank})

if(TARGET talvoret AND TARGET talvoret-install AND EXISTS ${app_icon_svg})
  add_custom_target(dist
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dist_dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dist_dir}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:talvoret> ${dist_dir}/talvoret
    COMMAND ${CMAKE_COMMAND} -E copy ${sample_bank} ${dist_dir}/MIRVO.BNK
    COMMAND ${CMAKE_COMMAND} -E copy ${default_lists} ${dist_dir}/
    COMMAND ${CMAKE_COMMAND} -E copy ${shared_component} ${dist_dir}/
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:talvoret-install> ${dist_dir}/talvoret-install
    DEPENDS talvoret talvoret-install talvoret_default_lists talvoret_sample_bank
    COMMENT "Distribution set in ${dist_dir}" VERBATIM)
endif()
