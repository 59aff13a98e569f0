# SPDX-License-Identifier: GPL-3.0-or-later
# dorvik_install_package(<target>): installs the CMake package of a control
# library, so that find_package(<target>) finds it and <target>::<target>
# carries its headers and Qt Widgets. The export set is <target>Targets.
include(CMakePackageConfigHelpers)

function(dorvik_install_package name)
  set(dest ${CMAKE_INSTALL_LIBDIR}/cmake/${name})
  set(out ${CMAKE_BINARY_DIR}/packaging/${name})
  install(EXPORT ${name}Targets NAMESPACE ${name}:: DESTINATION ${dest} COMPONENT dev)
  set(PACKAGE_NAME ${name})
  configure_package_config_file(
    ${CMAKE_SOURCE_DIR}/packaging/ControlConfig.cmake.in ${out}/${name}Config.cmake
    INSTALL_DESTINATION ${dest})
  write_basic_package_version_file(${out}/${name}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${out}/${name}Config.cmake ${out}/${name}ConfigVersion.cmake DESTINATION ${dest} COMPONENT dev)
endfunction()
