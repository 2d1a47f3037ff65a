# SPDX-License-Identifier: MIT
# quenda_cpp: the out-of-line part of the C++ API (include/quenda.hpp), the pieces that need
# the system's headers: the notification window, the GBK conversion and the reading of the
# library's transport mark (quenda/provenance.hpp). A static library
# over the 34 functions, so that the exported C ABI stays what it is; whoever links it gets
# quenda too. Included by CMakeLists.txt after the library's targets, also for a project that
# takes QUENDA in with add_subdirectory (target quenda_cpp, alias quenda::quenda_cpp).
if(WIN32)
  set(QUENDA_CPP_SOURCES cpp/notify_window_win32.cpp cpp/gbk_text_win32.cpp
    cpp/library_mark_win32.cpp)
else()
  set(QUENDA_CPP_SOURCES cpp/notify_window_posix.cpp cpp/gbk_text_posix.cpp
    cpp/library_mark_posix.cpp)
endif()
add_library(quenda_cpp STATIC ${QUENDA_CPP_SOURCES})
target_include_directories(quenda_cpp PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
set_target_properties(quenda_cpp PROPERTIES CXX_STANDARD 17)
if(WIN32)
  # The Windows build links its programs against the import library of QUENDA.dll.
  target_link_libraries(quenda_cpp PUBLIC ${QUENDA_IMPORT_LIBRARY} user32)
  add_dependencies(quenda_cpp quenda_import_library)
elseif(NOT QUENDA_FUZZ)
  # A fuzz build links the library's objects into each fuzz target instead (fuzz/).
  target_link_libraries(quenda_cpp PUBLIC quenda)
endif()
add_library(quenda::quenda_cpp ALIAS quenda_cpp)

# quenda_hdf5: quenda/hdf5.hpp's writer, the C++ API's run saved as HDF5 in the layout of the
# tool and the Python package. A library of its own that links libhdf5 (Debian's
# libhdf5-dev), so that neither libquenda nor quenda_cpp does; built where HDF5 is installed.
if(NOT WIN32)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(QUENDA_CPP_HDF5 QUIET IMPORTED_TARGET hdf5)
  endif()
  if(QUENDA_CPP_HDF5_FOUND)
    add_library(quenda_hdf5 STATIC cpp/hdf5_file.cpp)
    set_target_properties(quenda_hdf5 PROPERTIES CXX_STANDARD 17 POSITION_INDEPENDENT_CODE ON)
    # By the library's own paths rather than pkg-config's target, so that the installed
    # CMake package can name them.
    target_include_directories(quenda_hdf5 SYSTEM PRIVATE ${QUENDA_CPP_HDF5_INCLUDE_DIRS})
    target_link_libraries(quenda_hdf5 PUBLIC quenda_cpp PRIVATE ${QUENDA_CPP_HDF5_LINK_LIBRARIES})
    add_library(quenda::quenda_hdf5 ALIAS quenda_hdf5)
  elseif(COMMAND quenda_leave_out)
    quenda_leave_out(cpp-hdf5 "the C++ HDF5 helper (quenda/hdf5.hpp): libhdf5-dev was not installed when quenda was built")
  endif()
endif()
