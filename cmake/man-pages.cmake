# SPDX-License-Identifier: MIT
# The manual pages: quenda(1) for the tool, quenda(3) for the library's overview, both written
# in packaging/man in plain man(7) macros (the build puts the project's version into their
# title line and compresses them, as Debian installs manual pages), and one page per exported
# function (StartIntr(3) and so on), written from quenda.h.
set(QUENDA_MAN_SOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging/man)
set(QUENDA_MAN_BUILD_DIR ${PROJECT_BINARY_DIR}/man)
find_program(QUENDA_GZIP gzip REQUIRED)

set(QUENDA_MAN_PAGES)
foreach(page quenda.1 quenda.3)
  string(REGEX MATCH "[0-9]$" section ${page})
  set(versioned ${QUENDA_MAN_BUILD_DIR}/${page})
  set(compressed ${QUENDA_MAN_BUILD_DIR}/man${section}/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -DIN=${QUENDA_MAN_SOURCE_DIR}/${page} -DOUT=${versioned}
            -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/man-page-version.cmake
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUENDA_MAN_BUILD_DIR}/man${section}
    COMMAND ${QUENDA_GZIP} -9 -n -c ${versioned} > ${compressed}
    DEPENDS ${QUENDA_MAN_SOURCE_DIR}/${page} ${PROJECT_SOURCE_DIR}/cmake/man-page-version.cmake
    COMMENT "Manual page ${page}")
  list(APPEND QUENDA_MAN_PAGES ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(quenda_man_pages ALL DEPENDS ${QUENDA_MAN_PAGES})

# One page per function, written from its contract block in quenda.h (cmake/abi/quenda_man.py):
# man 3 StartIntr opens StartIntr's own page.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUENDA_ABI_INPUTS})
execute_process(COMMAND ${QUENDA_PYTHON3} ${QUENDA_ABI_GENERATOR} --names ${QUENDA_ABI_INPUTS}
                OUTPUT_VARIABLE QUENDA_FUNCTION_NAMES COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[A-Za-z_][A-Za-z_0-9]*" QUENDA_FUNCTION_NAMES "${QUENDA_FUNCTION_NAMES}")
set(QUENDA_FUNCTION_PAGES)
foreach(name IN LISTS QUENDA_FUNCTION_NAMES)
  list(APPEND QUENDA_FUNCTION_PAGES ${QUENDA_FUNCTION_MAN_DIR}/${name}.3.gz)
endforeach()
add_custom_command(OUTPUT ${QUENDA_FUNCTION_PAGES}
  COMMAND ${QUENDA_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/abi/quenda_man.py
          ${PROJECT_SOURCE_DIR}/include/quenda.h ${PROJECT_VERSION} ${QUENDA_FUNCTION_MAN_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/include/quenda.h ${PROJECT_SOURCE_DIR}/cmake/abi/quenda_man.py
          ${PROJECT_SOURCE_DIR}/cmake/abi/quenda_header.py
  COMMENT "Manual pages of the functions, from quenda.h"
  VERBATIM)
add_custom_target(quenda_function_man_pages ALL DEPENDS ${QUENDA_FUNCTION_PAGES})
install(FILES ${QUENDA_FUNCTION_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
