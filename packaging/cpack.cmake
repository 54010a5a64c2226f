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
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
