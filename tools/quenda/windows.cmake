# SPDX-License-Identifier: MIT
# quenda.exe: the tool for 32-bit and 64-bit Windows over QUENDA.dll's 34 functions, included
# by the top CMakeLists.txt. The same sources as on Linux (sources.cmake), with the Windows
# implementations of the OS services in place of the POSIX ones; statically linked like the
# DLL, so that quenda.exe and QUENDA.dll side by side are all a user copies (and, for --plot,
# the folder plplot beside them: PLplot's fonts).

set(QUENDA_TOOL_DIR ${CMAKE_CURRENT_LIST_DIR})
include(${QUENDA_TOOL_DIR}/sources.cmake)

# CLI11 and nlohmann-json are header-only: their folders alone go on the include path (not
# the rest of the host's /usr/include), through a folder of the build that links to them.
set(QUENDA_HEADER_ONLY_INCLUDE ${PROJECT_BINARY_DIR}/header-only-include)
file(MAKE_DIRECTORY ${QUENDA_HEADER_ONLY_INCLUDE})
foreach(package IN ITEMS "CLI:CLI/CLI.hpp:libcli11-dev" "nlohmann:nlohmann/json.hpp:nlohmann-json3-dev"
                         "boost:boost/beast.hpp:libboost-dev" "stb:stb/stb_image_write.h:libstb-dev")
  string(REPLACE ":" ";" parts ${package})
  list(GET parts 0 folder)
  list(GET parts 1 header)
  list(GET parts 2 debian_package)
  find_path(QUENDA_HEADERS_${folder} ${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
            NO_DEFAULT_PATH)
  if(NOT QUENDA_HEADERS_${folder})
    message(FATAL_ERROR "quenda.exe needs ${header} (Debian: ${debian_package})")
  endif()
  file(CREATE_LINK ${QUENDA_HEADERS_${folder}}/${folder} ${QUENDA_HEADER_ONLY_INCLUDE}/${folder}
       SYMBOLIC)
endforeach()

# The objects are linked straight into the program: support/platform_win32.cpp sets up the
# console from a static object.
add_executable(quenda_cli ${QUENDA_TOOL_DIR}/main.cpp ${QUENDA_TOOL_DIR}/command_line.cpp
                          ${QUENDA_TOOL_SOURCES})
target_include_directories(quenda_cli PRIVATE ${PROJECT_SOURCE_DIR}/src)
set_target_properties(quenda_cli PROPERTIES OUTPUT_NAME quenda)
target_compile_definitions(quenda_cli PRIVATE QUENDA_TOOL_VERSION="${PROJECT_VERSION}")
target_include_directories(quenda_cli PRIVATE ${QUENDA_TOOL_DIR} ${PROJECT_SOURCE_DIR}/include)
target_include_directories(quenda_cli SYSTEM PRIVATE ${QUENDA_HEADER_ONLY_INCLUDE})
target_link_libraries(quenda_cli PRIVATE quenda_cpp ${QUENDA_IMPORT_LIBRARY} user32 version)
# A part that quenda.exe is built without: configure warns, the build's list of left-out
# parts says why, and the part's stand-in source refuses it with that reason (DEFINE).
function(quenda_exe_without part what reason stand_in define)
  message(WARNING "${what} is left out of quenda.exe: ${reason}")
  quenda_leave_out(${part} "${what} in quenda.exe: ${reason}")
  target_sources(quenda_cli PRIVATE ${stand_in})
  target_compile_definitions(quenda_cli PRIVATE ${define}="${reason}")
endfunction()

# quenda scope: the same server (Boost.Asio and Beast, header-only, over Winsock) and the same
# page as on Linux, compiled in. Without the page's packages from npm the tool is built
# without it, and says why.
set(scope_missing "")
set(QUENDA_SCOPE_PAGE_BUILD ${PROJECT_BINARY_DIR}/scope-page)
include(${QUENDA_TOOL_DIR}/scope/page.cmake)
if(scope_missing)
  quenda_exe_without(scope "quenda scope" "${scope_missing}"
                     ${QUENDA_TOOL_DIR}/scope/scope_unavailable.cpp QUENDA_SCOPE_MISSING)
else()
  include(${QUENDA_TOOL_DIR}/scope/sources.cmake)
  list(TRANSFORM QUENDA_SCOPE_COMMON_SOURCES PREPEND ${QUENDA_TOOL_DIR}/scope/)
  target_sources(quenda_cli PRIVATE ${QUENDA_SCOPE_COMMON_SOURCES}
    ${QUENDA_TOOL_DIR}/scope/browser_launch_win32.cpp
    ${QUENDA_TOOL_DIR}/scope/system_random_win32.cpp ${QUENDA_SCOPE_PAGE_CPP})
  # Winsock for Asio, the system's random source for the page's token, ShellExecute and the
  # redirect page's access list for --open.
  target_link_libraries(quenda_cli PRIVATE ws2_32 mswsock bcrypt shell32 advapi32)
  # As on Linux: GCC takes boost::optional in Beast's parser for uninitialised (a false alarm);
  # and mingw's GCC at -O3 (Release) takes the fixed tables of Beast's inflate, indexed past
  # an offset that Beast subtracts first, for out of bounds (also a false alarm, in Boost's
  # header, reported where it is inlined).
  target_compile_options(quenda_cli PRIVATE -Wno-maybe-uninitialized -Wno-array-bounds)
endif()
# --plot: PLplot cross-built from Debian's source (cmake/plplot-mingw.cmake), linked in; its
# fonts, colour maps and licence go into bin/plplot beside the program (and bin/sim/plplot).
include(${PROJECT_SOURCE_DIR}/cmake/plplot-mingw.cmake)
if(plot_missing)
  quenda_exe_without(plot "--plot" "${plot_missing}"
                     ${QUENDA_TOOL_DIR}/output/waveform_plot_unavailable.cpp QUENDA_PLOT_MISSING)
else()
  target_sources(quenda_cli PRIVATE ${QUENDA_TOOL_DIR}/output/plot_ticks.cpp
                                    ${QUENDA_TOOL_DIR}/output/waveform_plot_page.cpp
                                    ${QUENDA_TOOL_DIR}/output/waveform_plot_win32.cpp)
  target_include_directories(quenda_cli SYSTEM PRIVATE ${QUENDA_PLPLOT_INCLUDE})
  target_link_libraries(quenda_cli PRIVATE ${QUENDA_PLPLOT_LIBRARIES})
  add_dependencies(quenda_cli quenda_plplot_build)
  set(plot_data_folder ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/plplot)
  add_custom_command(TARGET quenda_cli POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${plot_data_folder}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUENDA_PLPLOT_DATA} ${plot_data_folder}
    VERBATIM)
  foreach(folder IN ITEMS ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_BINDIR}/sim)
    install(FILES ${QUENDA_PLPLOT_DATA} DESTINATION ${folder}/plplot)
  endforeach()
endif()
# Debian has no Windows builds of the libraries of the HDF5, WAV and sigrok formats
# and of the MQTT stream.
target_compile_definitions(quenda_cli PRIVATE
  QUENDA_HDF5_MISSING="the Windows build has no HDF5 library"
  QUENDA_SNDFILE_MISSING="the Windows build has no WAV library"
  QUENDA_ZIP_MISSING="the Windows build has no zip library"
  QUENDA_MOSQUITTO_MISSING="the Windows build has no MQTT library")
target_link_options(quenda_cli PRIVATE ${QUENDA_WIN32_STATIC_RUNTIME})
add_dependencies(quenda_cli quenda_import_library quenda)

# bin/quenda.exe beside the real QUENDA.dll, and a copy in bin/sim beside the one with the
# simulated card: sim\quenda.exe runs the tool without a card.
install(TARGETS quenda_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quenda_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}/sim)
