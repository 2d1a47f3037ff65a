# SPDX-License-Identifier: MIT
# The cross toolchain for Windows with Debian's mingw-w64 compilers, shared by the 32-bit
# (cmake/mingw-i686.cmake) and the 64-bit (cmake/mingw-x86_64.cmake) build, which set
# CMAKE_SYSTEM_PROCESSOR and QUENDA_MINGW_TRIPLET before including it.
# The "-posix" variants use the winpthreads threading model, which std::thread and std::mutex
# need (the simulated card of the test build uses both).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${QUENDA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUENDA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUENDA_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${QUENDA_MINGW_TRIPLET}-dlltool)
set(CMAKE_OBJDUMP ${QUENDA_MINGW_TRIPLET}-objdump)

# Headers and libraries come from the cross toolchain only; programs run on the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUENDA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
