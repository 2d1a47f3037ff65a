# SPDX-License-Identifier: MIT
# The device transports of a build of the library: its table (src/transport), and the same
# list where front ends read it without loading the library (an ELF note on Linux, the
# version resource on Windows; docs/architecture.md gives the format).
#
#   quenda_transport_table(TARGET [DEFAULT NAME] [TRANSPORTS NAME...])
#
# Each NAME is a row "NAME_transport" that the target's own sources or objects define. The
# default is the first transport, "none" without any (the row that opens no device).
function(quenda_transport_table target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DEFAULT" "TRANSPORTS")
  set(default none)
  set(default_row no_device)
  if(arg_TRANSPORTS)
    list(GET arg_TRANSPORTS 0 default)
  endif()
  if(arg_DEFAULT)
    set(default ${arg_DEFAULT})
  endif()
  if(NOT default STREQUAL "none")
    if(NOT default IN_LIST arg_TRANSPORTS)
      message(FATAL_ERROR "${target}: the default transport ${default} is not among its transports")
    endif()
    set(default_row ${default}_transport)
  endif()

  set(declarations "")
  set(rows "")
  foreach(name IN LISTS arg_TRANSPORTS)
    if(NOT name MATCHES "^[a-z][a-z0-9]*$")
      message(FATAL_ERROR "${target}: transport name \"${name}\" is not lower-case letters and digits")
    endif()
    string(APPEND declarations "extern const Transport ${name}_transport;\n")
    list(APPEND rows "&${name}_transport")
  endforeach()
  list(LENGTH arg_TRANSPORTS count)
  list(JOIN rows ", " rows)
  list(JOIN arg_TRANSPORTS "," list)

  set(QUENDA_TABLE_OWNER ${target})
  set(QUENDA_TRANSPORT_LIST "${list}")
  set(QUENDA_TRANSPORT_DEFAULT ${default})
  set(QUENDA_TRANSPORT_DECLARATIONS "${declarations}")
  set(QUENDA_TRANSPORT_COUNT ${count})
  set(QUENDA_TRANSPORT_ROWS "${rows}")
  set(QUENDA_TRANSPORT_DEFAULT_ROW ${default_row})
  set(QUENDA_TRANSPORT_NOTE "default=${default};transports=${list}")
  set(table ${CMAKE_CURRENT_BINARY_DIR}/${target}_transports.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/src/transport/transport_table.cpp.in ${table} @ONLY)
  target_sources(${target} PRIVATE ${table})
  # For the version resource and the tests that read the list back.
  set_target_properties(${target} PROPERTIES
    QUENDA_TRANSPORT_DEFAULT ${default} QUENDA_TRANSPORTS "${list}"
    QUENDA_TRANSPORT_NOTE "${QUENDA_TRANSPORT_NOTE}")
endfunction()
