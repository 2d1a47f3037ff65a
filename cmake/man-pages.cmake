# The manual pages: quenda(1) for the tool, quenda(3) for the library, and one name per
# exported function (StartIntr(3) and so on) that leads to quenda(3). The pages are written in
# packaging/man in plain man(7) macros; the build puts the project's version into their title
# line and compresses them, as Debian installs manual pages.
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

# The function names, from quenda.h: each a link to quenda.3.gz.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUENDA_ABI_INPUTS})
execute_process(COMMAND ${QUENDA_PYTHON3} ${QUENDA_ABI_GENERATOR} --names ${QUENDA_ABI_INPUTS}
                OUTPUT_VARIABLE QUENDA_FUNCTION_NAMES COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[A-Za-z_][A-Za-z_0-9]*" QUENDA_FUNCTION_NAMES "${QUENDA_FUNCTION_NAMES}")
set(QUENDA_MAN_LINK_DIR ${QUENDA_MAN_BUILD_DIR}/links)
file(MAKE_DIRECTORY ${QUENDA_MAN_LINK_DIR})
foreach(name IN LISTS QUENDA_FUNCTION_NAMES)
  file(CREATE_LINK quenda.3.gz ${QUENDA_MAN_LINK_DIR}/${name}.3.gz SYMBOLIC)
  install(FILES ${QUENDA_MAN_LINK_DIR}/${name}.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
endforeach()
