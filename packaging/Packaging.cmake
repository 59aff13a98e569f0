# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages: `make package` (cpack -G DEB) builds
# dorvik_<version>_<arch>.deb and its library packages from the install rules
# of every folder, with their dependencies computed from the binaries by
# dpkg-shlibdeps.
set(DORVIK_MAINTAINER "Dorvik developers <developers@dorvik.org>")

# Four packages, as Debian lays out a program with shared libraries: the
# program (with the command line, the simulated base, the guide and the
# documents), one runtime package per control library named after its soname,
# and one development package with the headers, the .so links and the CMake
# packages of both controls.
set(DORVIK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc)

# The command line's help and the README point to these; they ship with it.
# The README's pictures and links are relative (docs/...), so the folder keeps
# that shape: the pictures under docs/, and docs/cli-json.md a link to the one
# reference file.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/cli-json.md
  DESTINATION ${DORVIK_DOC_DIR}/dorvik COMPONENT program)
# The README's two pictures are the guide's own (the program draws both), so
# the package holds them once, in the guide's folder, and links them here.
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/packaging/doc-links")
foreach(pair "screenshot-engine|main-1-engine-edited" "screenshot-train|main-2-train")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 readme_name)
  list(GET pair 1 guide_name)
  file(CREATE_LINK "../../../dorvik/guide/screenshots/${guide_name}.png"
       "${CMAKE_BINARY_DIR}/packaging/doc-links/${readme_name}.png" SYMBOLIC)
  install(FILES "${CMAKE_BINARY_DIR}/packaging/doc-links/${readme_name}.png"
    DESTINATION ${DORVIK_DOC_DIR}/dorvik/docs COMPONENT program)
endforeach()
file(CREATE_LINK "../cli-json.md" "${CMAKE_BINARY_DIR}/packaging/doc-links/cli-json.md" SYMBOLIC)
install(FILES "${CMAKE_BINARY_DIR}/packaging/doc-links/cli-json.md"
  DESTINATION ${DORVIK_DOC_DIR}/dorvik/docs COMPONENT program)

# Every package carries the machine-readable copyright file and the changelog
# (made from NEWS.md), compressed as Debian wants them.
set(DORVIK_CHANGELOG "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(OUTPUT "${DORVIK_CHANGELOG}"
  COMMAND ${CMAKE_COMMAND} -DNEWS=${CMAKE_SOURCE_DIR}/NEWS.md -DOUT=${DORVIK_CHANGELOG}
          -DMAINTAINER=${DORVIK_MAINTAINER} -P ${CMAKE_SOURCE_DIR}/packaging/Changelog.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/NEWS.md ${CMAKE_SOURCE_DIR}/packaging/Changelog.cmake
  COMMENT "Making the package changelog from NEWS.md"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS "${DORVIK_CHANGELOG}")
foreach(package dorvik libpanelstrip2 libpercent2 libdorvik-controls-dev)
  if(package STREQUAL "dorvik")
    set(component program)
  elseif(package STREQUAL "libpanelstrip2")
    set(component libpanelstrip)
  elseif(package STREQUAL "libpercent2")
    set(component libpercent)
  else()
    set(component dev)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright "${DORVIK_CHANGELOG}"
    DESTINATION ${DORVIK_DOC_DIR}/${package} COMPONENT ${component})
  if(EXISTS ${CMAKE_SOURCE_DIR}/packaging/lintian/${package})
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian/${package}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
  endif()
endforeach()
# The NEWS file under its own name beside the README, for readers of the
# installed documents.
install(FILES ${CMAKE_SOURCE_DIR}/NEWS.md DESTINATION ${DORVIK_DOC_DIR}/dorvik COMPONENT program)

# Manual pages, rendered with scdoc from their sources in packaging/man; the
# programs' --help and the pages are compared by tst_manpages.
find_program(SCDOC scdoc)
set(DORVIK_MAN_DIR "${CMAKE_BINARY_DIR}/man")
set(DORVIK_MAN_PAGES "")
foreach(program Dorvik dorvik-cli dorvik-basesim)
  set(source "${CMAKE_SOURCE_DIR}/packaging/man/${program}.1.scd")
  set(page "${DORVIK_MAN_DIR}/${program}.1")
  add_custom_command(OUTPUT "${page}.gz"
    COMMAND ${CMAKE_COMMAND} "-DSCDOC=${SCDOC}" -DIN=${source} -DOUT=${page} -DVERSION=${PROJECT_VERSION}
            -DNEWS=${CMAKE_SOURCE_DIR}/NEWS.md -P ${CMAKE_SOURCE_DIR}/packaging/ManPage.cmake
    COMMAND gzip -9nf "${page}"
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/packaging/ManPage.cmake ${CMAKE_SOURCE_DIR}/NEWS.md
    COMMENT "Manual page of ${program}"
    VERBATIM)
  list(APPEND DORVIK_MAN_PAGES "${page}.gz")
endforeach()
add_custom_target(manpages ALL DEPENDS ${DORVIK_MAN_PAGES})
install(FILES ${DORVIK_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)

# The daily backup into the library as a systemd user timer (the service
# runs /usr/bin/dorvik-cli: the package's prefix is /usr).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/systemd/dorvik-backup.service
              ${CMAKE_SOURCE_DIR}/packaging/systemd/dorvik-backup.timer
  DESTINATION lib/systemd/user COMPONENT program)

# Completion of dorvik-cli's commands, options, record kinds and files.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/dorvik-cli.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME dorvik-cli COMPONENT program)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dorvik)
set(CPACK_PACKAGE_VENDOR "Dorvik")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's synopsis is the first line of its component description.
set(CPACK_PACKAGE_CONTACT "${DORVIK_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program libpanelstrip libpercent dev)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DORVIK_MAINTAINER}")
# Libraries are found from the binaries (dpkg-shlibdeps); the packages of our
# own libraries come from the component dependencies below, since the
# libraries are looked up in the build tree, not in an installed package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME dorvik)
set(CPACK_COMPONENT_PROGRAM_DEPENDS libpanelstrip libpercent)
# The window system plugin is loaded at run time, which no binary names. The
# guide opens in the desktop's PDF viewer when there is one, and in Dorvik's
# own guide window otherwise, so a viewer is only suggested: recommending one
# pulls in dozens of packages for a nicety.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS "pdf-viewer")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "maintenance tool for the Corvane model-railroad command base
Dorvik reaches the Corvane command base over a serial port or its NLX Wi-Fi
module. It reads and edits the base's engines, trains, accessories, switches,
routes and settings, backs up and restores the whole database, and writes
software updates and engine modules into a memory module.
.
The package holds the program, the command-line companion dorvik-cli, the
simulated base dorvik-basesim and the user's guide.")

set(CPACK_DEBIAN_LIBPANELSTRIP_PACKAGE_NAME libpanelstrip2)
set(CPACK_DEBIAN_LIBPANELSTRIP_PACKAGE_SECTION libs)
# The libraries live in the multiarch folder, so several architectures' copies
# install side by side.
set(CPACK_DEBIAN_LIBPANELSTRIP_PACKAGE_MULTIARCH same)
set(CPACK_COMPONENT_LIBPANELSTRIP_DESCRIPTION "status bar control for Qt programs (panelstrip)
A status bar with keyed panels, styles, icons, a size grip and a simple mode,
as Dorvik uses it for its port, base, status and progress panels.
.
This package holds the shared library.")

set(CPACK_DEBIAN_LIBPERCENT_PACKAGE_NAME libpercent2)
set(CPACK_DEBIAN_LIBPERCENT_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBPERCENT_PACKAGE_MULTIARCH same)
set(CPACK_COMPONENT_LIBPERCENT_DESCRIPTION "percent progress bar control for Qt programs (Percent)
A progress bar with a centred percentage text that is drawn inverted where
the bar covers it, as Dorvik uses it in its status bar.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libdorvik-controls-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_MULTIARCH same)
set(CPACK_COMPONENT_DEV_DEPENDS libpanelstrip libpercent)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "qt6-base-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION "development files of the panelstrip and Percent controls
The headers, the .so links and the CMake packages of the status bar control
panelstrip and the progress bar control Percent, so that another program can
use them: find_package(panelstrip) and find_package(Percent).")
# shlibs for the packages that hold a shared library, so other packages can
# depend on them.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The linker cache through dpkg's trigger, not maintainer scripts.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/LdconfigTrigger.cmake)
include(CPack)
