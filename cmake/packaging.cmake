# Packages made by CPack from the install tree (`cpack` in the build folder, or
# `cmake --build build --target package`):
#   Linux:   quenda_<version>_<arch>.deb, one package with the library, its header, the tool,
#            the manual pages and the docs; its dependencies come from dpkg-shlibdeps.
#   Windows: quenda-<version>-win32.zip or -win64.zip of the install tree (bin/, lib/, include/, share/).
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

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quenda-${PROJECT_VERSION}-${QUENDA_WINDOWS_ARCH})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  # The libraries the binaries link come from dpkg-shlibdeps; the plot's PLplot driver is
  # loaded at run time, so it is named here.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS plplot-driver-cairo)
  # A shlibs file (libquenda 0 quenda (>= version)) and the ldconfig trigger on install and
  # removal.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
endif()

include(CPack)
