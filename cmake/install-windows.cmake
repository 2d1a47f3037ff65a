# SPDX-License-Identifier: MIT
# What `cmake --install` of the Windows cross build puts where (and what the CPack zip holds):
#   bin/QUENDA.dll          the library
#   bin/quenda.exe          the command-line tool
#   bin/sim/QUENDA.dll      the library with the simulated card inside (same name, same
#                           exports), and bin/sim/quenda.exe, the tool beside it
#   lib/libquenda.dll.a     its import library for mingw-w64 clients
#   lib/libquenda_cpp.a     the C++ API's out-of-line part (quenda.hpp's window, GBK text)
#   lib/quenda.def          the exports, for the import library of another Windows toolchain
#                           (e.g. lib /def:quenda.def /machine:x86 /out:quenda.lib)
#   include/quenda.h        and every other public header of include/
#   share/doc/quenda/       the README and docs/
#   driver/                 qm3816sim.sys, the simulated card as a kernel-mode driver, and
#                           qm3816sim-install.cmd, which installs and removes it
# Included by cmake/windows.cmake after the targets are defined.
#
# More of the Windows build goes into the same tree (and so into the zip) with an install()
# rule beside its target, e.g. a program:      install(TARGETS quenda_exe RUNTIME DESTINATION bin)
# or the library with the simulated card:      install(FILES $<TARGET_FILE:dll> DESTINATION bin/sim
#                                                      RENAME QUENDA.dll)
# A MODULE library (as the DLLs here are) installs with LIBRARY DESTINATION, or as a file.
include(GNUInstallDirs)

install(TARGETS quenda LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUENDA_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The module definition for other toolchains: each function under its exported, decorated
# name (_StartIntr@28). A librarian of the Windows SDK kind makes from it an import library
# whose calls of StartIntr find that export (the Windows tests check one made by lld-link).
# mingw's dlltool reads such a file differently: mingw clients take libquenda.dll.a.
install(FILES ${QUENDA_PUBLIC_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
install(TARGETS quenda_cpp ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenda)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenda/docs)
