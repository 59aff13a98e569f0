# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack after the packages are built (CPACK_POST_BUILD_SCRIPTS).
#
# CPack gives a package with shared libraries in /usr/lib maintainer scripts
# that call ldconfig. Debian has refreshed the linker cache through dpkg's
# ldconfig trigger for years, and lintian rejects the calls; so each library
# package is rebuilt once with the trigger in their place. Nothing else in
# the package changes.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${deb}" NAME)
  if(NOT name MATCHES "^lib[a-z]+[0-9]+_.*\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -R ${deb}: ${err}")
  endif()
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  file(WRITE "${tree}/DEBIAN/triggers" "activate-noawait ldconfig\n")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${deb}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --build ${deb}: ${err}")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
