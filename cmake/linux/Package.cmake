# dist/tarnwick_<version>_amd64.deb: CPack's DEB generator packs the install tree
# (Install.cmake) under /usr, stripped, with its dependencies read from the program's own
# libraries by dpkg-shlibdeps, plus ffmpeg, which it runs.
set(TARNWICK_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the package's version")
set(TARNWICK_MAINTAINER "The Tarnwick authors <tarnwick@users.noreply.github.com>"
    CACHE STRING "Maintainer of the Debian package: name <address>")

# The changelog's newest entry names the package's version; a release that forgets it fails here.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT CHANGELOG_TOP MATCHES "^tarnwick \\(${PROJECT_VERSION}-${TARNWICK_DEBIAN_REVISION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${CHANGELOG_TOP}'; its newest entry must "
                      "be for version ${PROJECT_VERSION}-${TARNWICK_DEBIAN_REVISION}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_SOURCE_DIR}/dist)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install runs with DESTDIR pointing into CPack's staging folder and the prefix left /usr, so
# that what the install writes into files (the unit's program path) is the installed path.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_CONTACT "${TARNWICK_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TARNWICK_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/tarnwick/tarnwick)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "record the audio rooms (Spaces) of the X social network
Given a Space's address, tarnwick records it live or downloads its replay, and
leaves one tagged .m4a file with the host's picture as cover art plus a JSON
metadata file. It can also save the Space's chat, search Spaces after an OAuth
sign-in, and watch hosts to record every Space they start, also as a systemd
user service.")
include(CPack)
