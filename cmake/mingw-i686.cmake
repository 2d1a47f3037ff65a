# Cross-build for 32-bit Windows with Debian's mingw-w64 compilers (g++-mingw-w64-i686).
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# The "-posix" variants use the winpthreads threading model, which std::thread and std::mutex
# need (the simulated card of the test build uses both).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QUENDA_MINGW_TRIPLET i686-w64-mingw32)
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
