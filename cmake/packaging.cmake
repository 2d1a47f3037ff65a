# SPDX-License-Identifier: MIT
# The Windows zip, made by CPack from the install tree (`cpack -G ZIP` in the build folder):
# quenda-<version>-win32.zip (or -win64.zip) of bin/, lib/, include/, share/. The Debian
# packages are made with Debian's own tools from packaging/debian (packaging/build-debs).
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  return()
endif()
set(CPACK_PACKAGE_NAME quenda)
set(CPACK_PACKAGE_VENDOR "QUENDA developers")
set(CPACK_PACKAGE_CONTACT "QUENDA developers <quenda@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "User-mode access library of the QM3816 data-acquisition card, and its tool")
set(CPACK_PACKAGE_DESCRIPTION
    "libquenda and the quenda command-line tool: initialise the QM3816 card, acquire blocks of\
 samples with notification, read them raw or calibrated, plan sampling rates and reach the\
 card's firmware and ports. On Linux a simulated card serves the device in process.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES OFF)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME quenda-${PROJECT_VERSION}-${QUENDA_WINDOWS_ARCH})

include(CPack)
