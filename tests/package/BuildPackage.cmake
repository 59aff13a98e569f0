# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DBUILD_DIR=... -DOUT_DIR=... -P BuildPackage.cmake
# Builds the Debian package afresh into OUT_DIR, as `make package` does.
file(REMOVE_RECURSE "${OUT_DIR}")
execute_process(
  COMMAND cpack -G DEB -B "${OUT_DIR}" --config "${BUILD_DIR}/CPackConfig.cmake"
  WORKING_DIRECTORY "${BUILD_DIR}"
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}")
endif()
