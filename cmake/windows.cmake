# The Windows build's settings, included by CMakeLists.txt before the targets when the target
# system is Windows (see cmake/mingw-i686.cmake). The build makes:
#   QUENDA.dll          the library over the Win32 platform layer and the card's kernel driver
#   libquenda.dll.a     its import library, for clients that call StartIntr(...) by name
#   sim/QUENDA.dll      the same library with the simulated card in process instead of the
#                       kernel driver: same file name, same exports, for developing and testing
#                       an application without the card (target quenda_simcard)
#   qm3816sim.sys       the simulated card as a kernel-mode driver (cmake/windows-extras.cmake)
#   quenda.exe          the command-line tool (tools/quenda)
# and the test programs of tests/win32. Every program and DLL lands in bin/, so that the test
# programs find the DLLs next to them.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

enable_language(RC)
include(GNUInstallDirs)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# The C++ run-time, libgcc and winpthreads are linked in: the DLLs and programs need nothing
# beyond the system's own DLLs.
set(QUENDA_WIN32_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

set(QUENDA_WIN32_DIR ${PROJECT_SOURCE_DIR}/src/platform/win32)

# The export list gives two definitions. The module definition exports each function under
# exactly its decorated name and under nothing else ("_StartIntr@28 = StartIntr@28": GNU ld
# writes no leading underscore by itself). The import library's definition gives clients the
# symbols a dllimport call of StartIntr refers to (__imp__StartIntr@28) and imports by the
# exported name ("StartIntr@28 == _StartIntr@28").
set(QUENDA_EXPORT_LIST ${QUENDA_WIN32_DIR}/exports.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUENDA_EXPORT_LIST})
file(STRINGS ${QUENDA_EXPORT_LIST} QUENDA_EXPORTS REGEX "^[A-Za-z_0-9]+@[0-9]+$")
list(LENGTH QUENDA_EXPORTS QUENDA_EXPORT_COUNT)
if(NOT QUENDA_EXPORT_COUNT EQUAL 34)
  message(FATAL_ERROR "${QUENDA_EXPORT_LIST} names ${QUENDA_EXPORT_COUNT} functions, not 34")
endif()
set(QUENDA_MODULE_DEF "EXPORTS\n")
set(QUENDA_IMPORT_DEF "LIBRARY QUENDA.dll\nEXPORTS\n")
foreach(entry IN LISTS QUENDA_EXPORTS)
  string(APPEND QUENDA_MODULE_DEF "  _${entry} = ${entry}\n")
  string(APPEND QUENDA_IMPORT_DEF "  ${entry} == _${entry}\n")
endforeach()
set(QUENDA_MODULE_DEF_FILE ${PROJECT_BINARY_DIR}/quenda_exports.def)
set(QUENDA_IMPORT_DEF_FILE ${PROJECT_BINARY_DIR}/quenda_import.def)
file(CONFIGURE OUTPUT ${QUENDA_MODULE_DEF_FILE} CONTENT "${QUENDA_MODULE_DEF}")
file(CONFIGURE OUTPUT ${QUENDA_IMPORT_DEF_FILE} CONTENT "${QUENDA_IMPORT_DEF}")

# The version resource of a DLL of the library: its version, and its transports for front
# ends that read the file without loading it (after quenda_transport_table).
function(quenda_version_resource target)
  get_target_property(QUENDA_TRANSPORT_DEFAULT ${target} QUENDA_TRANSPORT_DEFAULT)
  get_target_property(QUENDA_TRANSPORTS ${target} QUENDA_TRANSPORTS)
  set(QUENDA_FILE_DESCRIPTION "QUENDA library for the QM3816 card")
  if(QUENDA_TRANSPORT_DEFAULT STREQUAL "sim")
    string(APPEND QUENDA_FILE_DESCRIPTION ", with the simulated card inside")
  endif()
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${QUENDA_WIN32_DIR}/version.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()
