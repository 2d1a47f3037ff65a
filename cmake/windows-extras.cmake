# SPDX-License-Identifier: MIT
# What the Windows build adds around the DLLs, included by CMakeLists.txt once they are
# defined: the import library and the simulated card as a kernel-mode driver.

set(QUENDA_IMPORT_LIBRARY ${PROJECT_BINARY_DIR}/lib/libquenda.dll.a)
add_custom_command(OUTPUT ${QUENDA_IMPORT_LIBRARY}
  COMMAND ${CMAKE_DLLTOOL} --input-def ${QUENDA_IMPORT_DEF_FILE} --dllname QUENDA.dll
          --output-lib ${QUENDA_IMPORT_LIBRARY}
  DEPENDS ${QUENDA_IMPORT_DEF_FILE}
  COMMENT "Import library libquenda.dll.a")
add_custom_target(quenda_import_library ALL DEPENDS ${QUENDA_IMPORT_LIBRARY})

install(FILES $<TARGET_FILE:quenda_simcard> DESTINATION ${CMAKE_INSTALL_BINDIR}/sim)

# qm3816sim.sys: the simulated card as a kernel-mode driver, for the shipped QUENDA.dll to talk
# to through the I/O manager. The card's freestanding C++ (driver/sim/card) with its kernel
# host in C (driver/sim/kernel, on mingw-w64's DDK headers): no C or C++ library, no
# exceptions, linked against ntoskrnl, hal and libgcc only.
set(QUENDA_KERNEL_HOST_SOURCES
  driver/sim/kernel/driver_entry.c
  driver/sim/kernel/kernel_cxx_runtime.cpp
  driver/sim/kernel/kernel_lock.c
  driver/sim/kernel/kernel_runtime.c
  driver/sim/kernel/kernel_services.c
  driver/sim/kernel/kernel_session.c)
add_library(qm3816sim MODULE ${QUENDA_KERNEL_HOST_SOURCES} ${QUENDA_SIM_CARD_SOURCES})
target_include_directories(qm3816sim PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/driver)
target_compile_options(qm3816sim PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
  -fno-asynchronous-unwind-tables -fno-stack-protector)
# On x86 the card's floating point stays on the x87 unit, whose state the driver saves around
# it; on x86-64 floating point is SSE, which the kernel keeps for every thread.
if(QUENDA_WIN64)
  target_link_options(qm3816sim PRIVATE -nostdlib -Wl,--subsystem,native -Wl,--entry,DriverEntry)
else()
  target_compile_options(qm3816sim PRIVATE -mno-sse)
  target_link_options(qm3816sim PRIVATE -nostdlib -Wl,--subsystem,native -Wl,--entry,_DriverEntry@8)
endif()
target_link_libraries(qm3816sim PRIVATE ntoskrnl hal gcc)
set_target_properties(qm3816sim PROPERTIES PREFIX "" SUFFIX .sys LINKER_LANGUAGE C)
# In the install tree beside its install script: driver/qm3816sim.sys, qm3816sim-install.cmd.
install(TARGETS qm3816sim LIBRARY DESTINATION driver)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/driver/sim/kernel/qm3816sim-install.cmd DESTINATION driver)
