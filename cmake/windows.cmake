# The Windows build, included by CMakeLists.txt when the target system is Windows, for 32-bit
# (cmake/mingw-i686.cmake) or 64-bit (cmake/mingw-x86_64.cmake) Windows:
#   QUENDA.dll          the library over the Win32 platform layer and the card's kernel driver
#   libquenda.dll.a     its import library, for clients that call StartIntr(...) by name
#   sim/QUENDA.dll      the same library with the simulated card in process instead of the
#                       kernel driver: same file name, same exports, for developing and testing
#                       an application without the card (target quenda_simcard)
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

# The library's own code, as in the Linux build.
file(GLOB QUENDA_LIBRARY_SOURCES CONFIGURE_DEPENDS
  src/core/*.cpp src/command/*.cpp src/acquisition/*.cpp src/ports/*.cpp)
add_library(quenda_objects OBJECT ${QUENDA_LIBRARY_SOURCES})
target_include_directories(quenda_objects PUBLIC include src)
target_compile_definitions(quenda_objects PUBLIC QUENDA_BUILDING)

# The Win32 platform layer without the device: events, threads, window messages, DllMain.
add_library(quenda_win32_objects OBJECT
  ${QUENDA_WIN32_DIR}/dll_main.cpp
  ${QUENDA_WIN32_DIR}/event_win32.cpp
  ${QUENDA_WIN32_DIR}/process_exit.cpp
  ${QUENDA_WIN32_DIR}/thread_win32.cpp
  ${QUENDA_WIN32_DIR}/window_win32.cpp)
target_include_directories(quenda_win32_objects PUBLIC include src)
target_compile_definitions(quenda_win32_objects PUBLIC QUENDA_BUILDING)

# QUENDA_WIN64: the x86-64 build. There the one calling convention leaves the names as they
# are: the DLL exports StartIntr, as x64 DLLs do.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QUENDA_WIN64 ON)
  set(QUENDA_WINDOWS_ARCH win64)
else()
  set(QUENDA_WIN64 OFF)
  set(QUENDA_WINDOWS_ARCH win32)
endif()

# The export list gives two definitions. On 32-bit Windows the module definition exports each
# function under exactly its decorated name and under nothing else ("_StartIntr@28 =
# StartIntr@28": GNU ld writes no leading underscore by itself). The import library's
# definition gives clients the symbols a dllimport call of StartIntr refers to
# (__imp__StartIntr@28) and imports by the exported name ("StartIntr@28 == _StartIntr@28").
# On 64-bit Windows both name each function plainly.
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
  if(QUENDA_WIN64)
    string(REGEX REPLACE "@[0-9]+$" "" name ${entry})
    string(APPEND QUENDA_MODULE_DEF "  ${name}\n")
    string(APPEND QUENDA_IMPORT_DEF "  ${name}\n")
  else()
    string(APPEND QUENDA_MODULE_DEF "  _${entry} = ${entry}\n")
    string(APPEND QUENDA_IMPORT_DEF "  ${entry} == _${entry}\n")
  endif()
endforeach()
set(QUENDA_MODULE_DEF_FILE ${PROJECT_BINARY_DIR}/quenda_exports.def)
set(QUENDA_IMPORT_DEF_FILE ${PROJECT_BINARY_DIR}/quenda_import.def)
file(CONFIGURE OUTPUT ${QUENDA_MODULE_DEF_FILE} CONTENT "${QUENDA_MODULE_DEF}")
file(CONFIGURE OUTPUT ${QUENDA_IMPORT_DEF_FILE} CONTENT "${QUENDA_IMPORT_DEF}")

# A DLL of the library: the library's code, the Win32 layer and the given device sources.
# MODULE, not SHARED: the linker's own import library would carry the wrong symbols, so the
# import library is made separately below.
configure_file(${QUENDA_WIN32_DIR}/version.rc.in ${PROJECT_BINARY_DIR}/version.rc @ONLY)

function(quenda_add_dll target output_name)
  add_library(${target} MODULE ${ARGN} ${PROJECT_BINARY_DIR}/version.rc)
  target_link_libraries(${target} PRIVATE quenda_objects quenda_win32_objects user32)
  target_link_options(${target} PRIVATE ${QUENDA_MODULE_DEF_FILE} ${QUENDA_WIN32_STATIC_RUNTIME})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${output_name} SUFFIX .dll LINK_DEPENDS ${QUENDA_MODULE_DEF_FILE})
endfunction()

quenda_add_dll(quenda QUENDA ${QUENDA_WIN32_DIR}/device_win32.cpp)

set(QUENDA_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/lib/libquenda.dll.a)
add_custom_command(OUTPUT ${QUENDA_IMPORT_LIBRARY}
  COMMAND ${CMAKE_DLLTOOL} --input-def ${QUENDA_IMPORT_DEF_FILE} --dllname QUENDA.dll
          --output-lib ${QUENDA_IMPORT_LIBRARY}
  DEPENDS ${QUENDA_IMPORT_DEF_FILE}
  COMMENT "Import library libquenda.dll.a")
add_custom_target(quenda_import_library ALL DEPENDS ${QUENDA_IMPORT_LIBRARY})

# The simulated-card build, shipped in its own folder: the simulated card serves the device
# path in process, behind the same Win32 events, threads and window messages. Its version
# resource says so (the tool's info shows it).
file(GLOB QUENDA_SIM_SOURCES CONFIGURE_DEPENDS driver/sim/card/*.cpp driver/sim/inprocess/*.cpp)
quenda_add_dll(quenda_simcard QUENDA
  ${PROJECT_SOURCE_DIR}/src/platform/inprocess/device_inprocess.cpp ${QUENDA_SIM_SOURCES})
target_include_directories(quenda_simcard PRIVATE driver)
target_compile_definitions(quenda_simcard PRIVATE QUENDA_SIMULATED_CARD)
set_target_properties(quenda_simcard PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin/sim)
install(FILES $<TARGET_FILE:quenda_simcard> DESTINATION ${CMAKE_INSTALL_BINDIR}/sim)

include(cmake/install-windows.cmake)

include(tools/quenda/windows.cmake OPTIONAL)

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/win32)
endif()

include(cmake/packaging.cmake)

# qm3816sim.sys: the simulated card as a kernel-mode driver, for the shipped QUENDA.dll to talk
# to through the I/O manager. The card's freestanding C++ (driver/sim/card) with its kernel
# host in C (driver/sim/kernel, on mingw-w64's DDK headers): no C or C++ library, no
# exceptions, linked against ntoskrnl, hal and libgcc only.
file(GLOB QUENDA_CARD_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/driver/sim/card/*.cpp)
file(GLOB QUENDA_KERNEL_HOST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/driver/sim/kernel/*.c
  ${PROJECT_SOURCE_DIR}/driver/sim/kernel/*.cpp)
add_library(qm3816sim MODULE ${QUENDA_KERNEL_HOST_SOURCES} ${QUENDA_CARD_SOURCES})
target_include_directories(qm3816sim PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/driver)
target_compile_options(qm3816sim PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
  -fno-asynchronous-unwind-tables -fno-stack-protector)
# On x86 the card's floating point stays on the x87 unit, whose state the driver saves around
# it; on x86-64 floating point is SSE, which the kernel keeps for every thread.
if(QUENDA_WIN64)
  target_link_options(qm3816sim PRIVATE -nostdlib -Wl,--subsystem,native -Wl,--entry,DriverEntry)
else()
  target_compile_options(qm3816sim PRIVATE -mno-sse)
  target_link_options(qm3816sim PRIVATE -nostdlib -Wl,--subsystem,native -Wl,--entry,_DriverEntry@8)
endif()
target_link_libraries(qm3816sim PRIVATE ntoskrnl hal gcc)
set_target_properties(qm3816sim PROPERTIES PREFIX "" SUFFIX .sys LINKER_LANGUAGE C)
# In the install tree beside its install script: driver/qm3816sim.sys, qm3816sim-install.cmd.
install(TARGETS qm3816sim LIBRARY DESTINATION driver)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/driver/sim/kernel/qm3816sim-install.cmd DESTINATION driver)
