# SPDX-License-Identifier: MIT
# The Windows build's settings, included by CMakeLists.txt before the targets when the target
# system is Windows, 32-bit (cmake/mingw-i686.cmake) or 64-bit (cmake/mingw-x86_64.cmake).
# The build makes:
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

# QUENDA_WIN64: the x86-64 build. The DLLs export each function under exactly its exported
# name and under nothing else: on 32-bit Windows the decorated one (_StartIntr@28), on 64-bit
# Windows, whose one calling convention decorates nothing, the plain one (StartIntr), as x64
# DLLs do (cmake/abi.cmake writes the module definition, QUENDA_MODULE_DEF_FILE, and the
# import library's, QUENDA_IMPORT_DEF_FILE, for the architecture from quenda.h).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QUENDA_WIN64 ON)
  set(QUENDA_WINDOWS_ARCH win64)
else()
  set(QUENDA_WIN64 OFF)
  set(QUENDA_WINDOWS_ARCH win32)
endif()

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
