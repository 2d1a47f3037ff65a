# The formats whose containers a library writes, each built where its Debian package is
# installed; without it configure says which format is left out, and so does the tool when
# the format is asked for (and scripts/test fails unless QUENDA_LEAVE_OUT allows the part
# format-FORMAT). QUENDA_LEAVE_OUT_FORMATS (a list of hdf5, wav, sr, publish) leaves formats out
# on purpose, as the offline build test does to see that message.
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
  target_sources(quenda_cli_parts PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${source})
  target_compile_definitions(quenda_cli_parts PRIVATE QUENDA_HAVE_${define}=1)
  target_link_libraries(quenda_cli_parts PRIVATE PkgConfig::QUENDA_${define})
endfunction()

quenda_optional_format(hdf5 hdf5 libhdf5-dev HDF5 hdf5_container.cpp)
quenda_optional_format(wav sndfile libsndfile1-dev SNDFILE wav_container.cpp)
quenda_optional_format(sr libzip libzip-dev ZIP sigrok_container.cpp)
quenda_optional_format(publish libmosquitto libmosquitto-dev MOSQUITTO mqtt_publisher.cpp)
