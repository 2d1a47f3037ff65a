# quenda.exe: the tool for 32-bit Windows over QUENDA.dll's 34 functions, included by
# cmake/windows.cmake. The same sources as on Linux, with the _win32.cpp implementations of
# the OS services in place of the POSIX ones; statically linked like the DLL, so that
# quenda.exe and QUENDA.dll side by side are all a user copies. No plot (PLplot has no
# Windows build here: --plot is refused), and no live view.

set(QUENDA_TOOL_DIR ${CMAKE_CURRENT_LIST_DIR})
file(GLOB QUENDA_TOOL_WIN32_SOURCES CONFIGURE_DEPENDS
  ${QUENDA_TOOL_DIR}/commands/*.cpp ${QUENDA_TOOL_DIR}/reading/*.cpp
  ${QUENDA_TOOL_DIR}/output/*.cpp ${QUENDA_TOOL_DIR}/notify/*.cpp
  ${QUENDA_TOOL_DIR}/support/*.cpp)
# The POSIX implementations: the _posix.cpp files and those that predate the naming.
list(FILTER QUENDA_TOOL_WIN32_SOURCES EXCLUDE REGEX "_posix\\.cpp$")
list(REMOVE_ITEM QUENDA_TOOL_WIN32_SOURCES
  ${QUENDA_TOOL_DIR}/notify/notify_window.cpp
  ${QUENDA_TOOL_DIR}/reading/stop_request.cpp
  ${QUENDA_TOOL_DIR}/output/waveform_plot.cpp
  ${QUENDA_TOOL_DIR}/support/text_encoding.cpp)

# CLI11 is header-only: its folder alone goes on the include path (not the rest of the host's
# /usr/include), through a folder of the build that holds a link to it.
find_path(QUENDA_CLI11_HEADERS CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT QUENDA_CLI11_HEADERS)
  message(FATAL_ERROR "quenda.exe needs CLI11's headers (Debian: libcli11-dev)")
endif()
set(QUENDA_CLI11_INCLUDE ${PROJECT_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${QUENDA_CLI11_INCLUDE})
file(CREATE_LINK ${QUENDA_CLI11_HEADERS}/CLI ${QUENDA_CLI11_INCLUDE}/CLI SYMBOLIC)

# The objects are linked straight into the program: support/platform_win32.cpp sets up the
# console from a static object.
add_executable(quenda_cli ${QUENDA_TOOL_DIR}/main.cpp ${QUENDA_TOOL_WIN32_SOURCES})
set_target_properties(quenda_cli PROPERTIES OUTPUT_NAME quenda)
target_compile_definitions(quenda_cli PRIVATE QUENDA_TOOL_VERSION="${PROJECT_VERSION}")
target_include_directories(quenda_cli PRIVATE ${QUENDA_TOOL_DIR} ${PROJECT_SOURCE_DIR}/include)
target_include_directories(quenda_cli SYSTEM PRIVATE ${QUENDA_CLI11_INCLUDE})
target_link_libraries(quenda_cli PRIVATE ${QUENDA_IMPORT_LIBRARY} user32 version)
target_link_options(quenda_cli PRIVATE ${QUENDA_WIN32_STATIC_RUNTIME})
add_dependencies(quenda_cli quenda_import_library quenda)

# bin/quenda.exe beside the real QUENDA.dll, and a copy in bin/sim beside the one with the
# simulated card: sim\quenda.exe runs the tool without a card.
install(TARGETS quenda_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quenda_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}/sim)
