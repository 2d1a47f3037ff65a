# SPDX-License-Identifier: MIT
# What `cmake --install` puts where on Linux, and the two ways other projects find it:
#   include/quenda.h, and every other public header of include/
#   lib/libquenda.so.0.1.0 with its SONAME link libquenda.so.0 and the link libquenda.so
#   bin/quenda, whose RUNPATH ($ORIGIN/../lib) finds the library beside it
#   lib/quenda/quenda_plot.so, the plot's drawing, which bin/quenda loads for --plot
#   lib/quenda/quenda_formats.so, the formats a library writes and the MQTT stream, which
#                        bin/quenda loads for --format hdf5|wav|sr and --publish
#   lib/quenda/quenda_remote.so, the remote card's client, which libquenda.so loads for
#                        QUENDA_DEVICE=remote://HOST:PORT (with gRPC only)
#   libexec/quenda/quenda-serve, the server that bin/quenda serve runs (with gRPC only)
#   lib/cmake/quenda/    the CMake package: find_package(quenda CONFIG) gives quenda::quenda
#   lib/libquenda_cpp.a  the C++ API's out-of-line part (quenda::quenda_cpp)
#   lib/libquenda_hdf5.a the C++ HDF5 helper (quenda::quenda_hdf5), where HDF5 was found
#   lib/pkgconfig/quenda.pc, quenda-cpp.pc, quenda-hdf5.pc
#   share/man/man1/quenda.1, share/man/man3/quenda.3 and one page per function (StartIntr.3)
#   share/doc/quenda/    the README, docs/ and the example programs
# Included by CMakeLists.txt after the targets are defined.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUENDA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quenda)
set(QUENDA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quenda)

install(TARGETS quenda EXPORT quendaTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
# The C++ API's out-of-line part (cmake/cpp_api.cmake): quenda::quenda_cpp in the package.
install(TARGETS quenda_cpp EXPORT quendaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The C++ HDF5 helper (quenda/hdf5.hpp), where the build has it: quenda::quenda_hdf5.
set(QUENDA_PC_FILES quenda quenda-cpp)
if(TARGET quenda_hdf5)
  install(TARGETS quenda_hdf5 EXPORT quendaTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  list(JOIN QUENDA_CPP_HDF5_LINK_LIBRARIES " " QUENDA_HDF5_LIBS)
  list(APPEND QUENDA_PC_FILES quenda-hdf5)
endif()

if(TARGET quenda_cli)
  # Relative, so that the tool finds the library of its own prefix wherever that is.
  file(RELATIVE_PATH QUENDA_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(quenda_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${QUENDA_BIN_TO_LIB}")
  install(TARGETS quenda_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The plot's module, which the tool loads from here for --plot.
  install(TARGETS quenda_plot LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/quenda)
  # The formats' module, where the build has any of them.
  get_property(formats_built GLOBAL PROPERTY QUENDA_FORMATS_BUILT)
  if(formats_built)
    install(TARGETS quenda_formats LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/quenda)
  endif()
  # bash-completion looks for a command's script under its name in this folder.
  if(TARGET quenda_completion)
    install(FILES ${PROJECT_BINARY_DIR}/tools/quenda/quenda.bash-completion
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quenda)
  endif()
endif()

# The CMake package.
install(EXPORT quendaTargets NAMESPACE quenda:: DESTINATION ${QUENDA_CMAKE_DIR})
configure_package_config_file(cmake/quendaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quendaConfig.cmake INSTALL_DESTINATION ${QUENDA_CMAKE_DIR})
# The same major version is the same SONAME, so it is what a user's build may take.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quendaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quendaConfig.cmake
              ${PROJECT_BINARY_DIR}/quendaConfigVersion.cmake
        DESTINATION ${QUENDA_CMAKE_DIR})

# The pkg-config file names the prefix that the install goes to (`cmake --install --prefix P`
# or CPack's), so it is written when installing, not when configuring.
set(QUENDA_PC_PREFIX "@QUENDA_PC_PREFIX@") # filled in when installing
# quenda-cpp.pc is the C++ API's: quenda_cpp and, through Requires, quenda.
foreach(pc IN LISTS QUENDA_PC_FILES)
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc.in @ONLY)
  install(CODE "
    set(QUENDA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/${pc}.pc.in\" \"${PROJECT_BINARY_DIR}/${pc}.pc\" @ONLY)")
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

include(cmake/man-pages.cmake)

# The Python package beside the library, as Debian's python3 finds it (the Debian packages
# switch this on); it loads the installed libquenda.so.0.
option(QUENDA_INSTALL_PYTHON "Install the Python package into lib/python3/dist-packages" OFF)
if(QUENDA_INSTALL_PYTHON)
  install(DIRECTORY python/quenda/ DESTINATION lib/python3/dist-packages/quenda
          FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
endif()

install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${QUENDA_DOC_DIR})
install(DIRECTORY docs/ DESTINATION ${QUENDA_DOC_DIR}/docs)
install(DIRECTORY examples/ DESTINATION ${QUENDA_DOC_DIR}/examples FILES_MATCHING PATTERN "*.c")
