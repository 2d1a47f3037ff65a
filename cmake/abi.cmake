# SPDX-License-Identifier: MIT
# What the build writes from the library's one list of functions (include/quenda.h), its one
# table of error codes (include/quenda_errors.hpp) and its one list of the configuration
# record's fields (include/quenda.hpp), with cmake/abi/quenda_abi.py (Debian's Python 3): the
# Linux version script, the 32-bit and the 64-bit DLL's three module definitions and the
# export tables the Windows tests expect, and the Python package's prototypes, error table and
# record fields.
find_program(QUENDA_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

set(QUENDA_ABI_DIR ${PROJECT_BINARY_DIR}/abi)
set(QUENDA_ABI_GENERATOR ${PROJECT_SOURCE_DIR}/cmake/abi/quenda_abi.py)
set(QUENDA_ABI_INPUTS ${PROJECT_SOURCE_DIR}/include/quenda.h
                      ${PROJECT_SOURCE_DIR}/include/quenda_errors.hpp
                      ${PROJECT_SOURCE_DIR}/include/quenda.hpp)
set(QUENDA_EXPORT_MAP ${QUENDA_ABI_DIR}/exports.map)
# The Windows files of the build's architecture: the 64-bit ones in win64/.
set(QUENDA_WINDOWS_ABI_DIR ${QUENDA_ABI_DIR})
if(QUENDA_WIN64)
  set(QUENDA_WINDOWS_ABI_DIR ${QUENDA_ABI_DIR}/win64)
endif()
set(QUENDA_MODULE_DEF_FILE ${QUENDA_WINDOWS_ABI_DIR}/quenda_exports.def)
set(QUENDA_IMPORT_DEF_FILE ${QUENDA_WINDOWS_ABI_DIR}/quenda_import.def)
set(QUENDA_PUBLIC_DEF_FILE ${QUENDA_WINDOWS_ABI_DIR}/quenda.def)
set(QUENDA_EXPECTED_EXPORTS ${QUENDA_WINDOWS_ABI_DIR}/expected_exports.txt)
# The functions' manual pages (cmake/man-pages.cmake).
set(QUENDA_FUNCTION_MAN_DIR ${PROJECT_BINARY_DIR}/man/functions)
set(QUENDA_ABI_PYTHON_MODULES ${QUENDA_ABI_DIR}/_prototypes.py ${QUENDA_ABI_DIR}/_error_table.py
                               ${QUENDA_ABI_DIR}/_config_fields.py)

add_custom_command(
  OUTPUT ${QUENDA_EXPORT_MAP} ${QUENDA_MODULE_DEF_FILE} ${QUENDA_IMPORT_DEF_FILE}
         ${QUENDA_PUBLIC_DEF_FILE} ${QUENDA_EXPECTED_EXPORTS} ${QUENDA_ABI_PYTHON_MODULES}
  COMMAND ${QUENDA_PYTHON3} ${QUENDA_ABI_GENERATOR} ${QUENDA_ABI_INPUTS} ${QUENDA_ABI_DIR}
  DEPENDS ${QUENDA_ABI_GENERATOR} ${PROJECT_SOURCE_DIR}/cmake/abi/quenda_header.py
          ${QUENDA_ABI_INPUTS}
  COMMENT "The export lists and the Python tables, from quenda.h"
  VERBATIM)
add_custom_target(quenda_abi DEPENDS ${QUENDA_EXPORT_MAP} ${QUENDA_MODULE_DEF_FILE})

# The Python package runs from the source tree too, so it holds copies of these modules; a
# test fails when they are stale, and this target brings them up to date.
add_custom_target(quenda_abi_update_python
  COMMAND ${CMAKE_COMMAND} -E copy ${QUENDA_ABI_PYTHON_MODULES}
          ${PROJECT_SOURCE_DIR}/python/quenda/
  DEPENDS ${QUENDA_ABI_PYTHON_MODULES}
  COMMENT "Updating python/quenda/_prototypes.py, _error_table.py and _config_fields.py")
