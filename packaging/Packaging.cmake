# The Debian package: `make package` (cpack -G DEB) builds
# dorvik_<version>_<arch>.deb from the install rules of every folder, with
# its dependencies computed from the binaries by dpkg-shlibdeps.

# The command line's help and the README point to these; they ship with it.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/cli-json.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dorvik)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dorvik)
set(CPACK_PACKAGE_VENDOR "Dorvik")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maintenance tool for the Corvane model-railroad command base")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME dorvik)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Dorvik developers <dorvik@localhost>")
# The summary line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Dorvik reaches the Corvane command base over a serial port or its NLX Wi-Fi
module. It reads and edits the base's engines, trains, accessories, switches,
routes and settings, backs up and restores the whole database, and writes
software updates and engine modules into a memory module.
.
The package holds the program, the command-line companion dorvik-cli, the
simulated base dorvik-basesim, the two control libraries (panelstrip and
Percent) with their headers and CMake packages, and the user's guide.")
# Libraries are found from the binaries; the window system plugin is loaded
# at run time and the guide opens in the desktop's PDF viewer, which no
# binary names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, pdf-viewer")
# Our own two libraries live in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_LIBDIR})
include(CPack)
