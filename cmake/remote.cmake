# SPDX-License-Identifier: MIT
# The card over the network (remote/, docs/architecture.md): gRPC and Protocol Buffers from
# Debian (libgrpc++-dev, libprotobuf-dev, protobuf-compiler-grpc). Linux only: the Windows
# builds would need gRPC cross-built for mingw, so their tables have no remote row.
#
# Sets QUENDA_REMOTE when the build has them; the library then gets the remote row and
# remote/CMakeLists.txt builds the client module and the server.
set(QUENDA_REMOTE OFF)
if(NOT WIN32)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(QUENDA_GRPC QUIET IMPORTED_TARGET grpc++ protobuf)
  endif()
  find_program(QUENDA_PROTOC protoc)
  find_program(QUENDA_GRPC_CPP_PLUGIN grpc_cpp_plugin)
  if(QUENDA_GRPC_FOUND AND QUENDA_PROTOC AND QUENDA_GRPC_CPP_PLUGIN)
    set(QUENDA_REMOTE ON)
  else()
    quenda_leave_out(remote "the remote card (quenda serve, QUENDA_DEVICE=remote://): gRPC is missing (libgrpc++-dev, libprotobuf-dev, protobuf-compiler-grpc)")
  endif()
endif()
