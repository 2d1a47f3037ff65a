# SPDX-License-Identifier: MIT
# The formats whose containers a library writes, each built where its Debian package is
# installed; without it configure says which format is left out, and so does the tool when
# the format is asked for (and scripts/test fails unless QUENDA_LEAVE_OUT allows the part
# format-FORMAT). QUENDA_LEAVE_OUT_FORMATS (a list of hdf5, wav, sr, publish) leaves formats out
# on purpose, as the offline build test does to see that message.
#
# The formats built go into a module of their own, quenda_formats.so, which the tool loads
# only when a run asks for one of them (output/format_module.h): found beside the program in
# the build tree, in lib/quenda/ of the prefix once installed, as the plot's module.
set(QUENDA_LEAVE_OUT_FORMATS "" CACHE STRING "Formats to build without (hdf5, wav, sr, publish)")

# quenda_optional_format(FORMAT PKG_CONFIG_NAME DEBIAN_PACKAGE DEFINE SOURCE)
function(quenda_optional_format format module debian define source)
  set(missing "")
  if(format IN_LIST QUENDA_LEAVE_OUT_FORMATS)
    set(missing "it was left out of this build (QUENDA_LEAVE_OUT_FORMATS)")
  else()
    pkg_check_modules(QUENDA_${define} QUIET IMPORTED_TARGET ${module})
    if(NOT QUENDA_${define}_FOUND)
      set(missing "${debian} was not installed when quenda was built")
    endif()
  endif()
  if(missing)
    set(option "--format ${format}")
    if(format STREQUAL "publish")
      set(option "--publish")
    endif()
    message(WARNING "quenda acquire ${option} is left out of this build: ${missing}")
    quenda_leave_out(format-${format} "quenda acquire ${option}: ${missing}")
    target_compile_definitions(quenda_cli_parts PRIVATE QUENDA_${define}_MISSING="${missing}")
    return()
  endif()
  target_sources(quenda_formats PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${source})
  target_compile_definitions(quenda_cli_parts PRIVATE QUENDA_HAVE_${define}=1)
  target_compile_definitions(quenda_formats PRIVATE QUENDA_HAVE_${define}=1)
  target_link_libraries(quenda_formats PRIVATE PkgConfig::QUENDA_${define})
  set_property(GLOBAL PROPERTY QUENDA_FORMATS_BUILT TRUE)
endfunction()

# The module, with the few pieces of the tool that the formats share with it (compiled again
# for the module: the tool's own objects are not position-independent), and the card's
# library, which the tool has loaded already.
add_library(quenda_formats MODULE ${CMAKE_CURRENT_LIST_DIR}/format_module_entry.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/output/metadata_fields.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/output/run_metadata.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/support/error_codes.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/support/format.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/support/platform_posix.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/support/sample_units.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/support/tool_version.cpp)
set_target_properties(quenda_formats PROPERTIES PREFIX "" OUTPUT_NAME quenda_formats)
target_include_directories(quenda_formats PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
                                                  ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(quenda_formats PRIVATE quenda nlohmann_json::nlohmann_json)
target_link_options(quenda_formats PRIVATE ${QUENDA_LINUX_STATIC_RUNTIME} -Wl,--no-undefined)
target_compile_definitions(quenda_formats PRIVATE QUENDA_TOOL_VERSION="${PROJECT_VERSION}")
target_compile_definitions(quenda_cli_parts PRIVATE QUENDA_FORMATS_MODULE="quenda_formats.so"
  QUENDA_FORMATS_MODULE_INSTALLED="${QUENDA_PLOT_BIN_TO_LIB}/quenda/quenda_formats.so")

quenda_optional_format(hdf5 hdf5 libhdf5-dev HDF5 hdf5_container.cpp)
# The HDF5 layout is written by the C++ API's writer (quenda/hdf5.hpp), the same for every
# front end.
if(TARGET quenda_hdf5)
  target_link_libraries(quenda_formats PRIVATE quenda_hdf5)
endif()
quenda_optional_format(wav sndfile libsndfile1-dev SNDFILE wav_container.cpp)
quenda_optional_format(sr libzip libzip-dev ZIP sigrok_container.cpp)
quenda_optional_format(publish libmosquitto libmosquitto-dev MOSQUITTO mqtt_publisher.cpp)

# Without any format there is no module to build or install.
get_property(QUENDA_FORMATS_BUILT GLOBAL PROPERTY QUENDA_FORMATS_BUILT)
if(NOT QUENDA_FORMATS_BUILT)
  set_target_properties(quenda_formats PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
