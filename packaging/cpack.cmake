# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, made by `cpack -G DEB` in a release build directory
# (scripts/package does it all).
set(CPACK_PACKAGE_NAME talvoret)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Talvoret developers")
set(CPACK_PACKAGE_CONTACT "Talvoret developers <dev@talvoret.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file-download client for Minitel services")
# The synopsis is the summary above; these are the lines below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Talvoret dials a Minitel service through one serial line (a Minitel
terminal on a USB-serial cable, a Hayes modem in V23 mode, or a direct
8-bit link), logs in, keeps the service's catalogue in a local bank and
downloads files with resumption and progress. It has a desktop program
(talvoret), a command-line client (talvoret-cli) and a simulated service
(talvoret-service) to try it without a real line.
.
To use a serial device, your user must be a member of the dialout group
(adduser USER dialout, then log in again).")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://talvoret.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries found by shlibdeps do not bring: the desktop program
# cannot start without Qt's platform plugins, only a Recommends of Qt's GUI
# library. (A font comes with fontconfig, which that library depends on.)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Stripped as dh_strip does (packaging/strip.cmake), not by CPack's plain strip.
set(CPACK_STRIP_FILES OFF)
set(CPACK_TALVORET_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
