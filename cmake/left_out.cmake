# SPDX-License-Identifier: MIT
# What this build leaves out of what the README promises, with the reason: configure warns,
# and writes left-out.txt into the build folder, which scripts/test reads so that nothing is
# left out silently (lines "PART<Tab>REASON", the parts QUENDA_LEAVE_OUT names).
#
#   quenda_leave_out(PART REASON)
function(quenda_leave_out part reason)
  set_property(GLOBAL APPEND_STRING PROPERTY QUENDA_LEFT_OUT "${part}\t${reason}\n")
endfunction()

function(quenda_write_left_out)
  get_property(lines GLOBAL PROPERTY QUENDA_LEFT_OUT)
  file(WRITE ${CMAKE_BINARY_DIR}/left-out.txt "${lines}")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quenda_write_left_out)
