# SPDX-License-Identifier: MIT
# The thread sanitizer's suppressions for a test that runs Debian's gRPC, which is not built for
# the sanitizer: the sanitizer cannot see gRPC's own locking (Abseil's, OpenSSL's), and reports
# it as races. Each library that gRPC and protobuf load is named as a called_from_lib
# suppression (what those libraries do themselves goes unwatched), and the loader, whose
# thread-local blocks of a module loaded later it reports likewise. Nothing else: our code,
# also where gRPC's threads run it, and the C and C++ runtimes stay watched
# (tests/remote/sanitizer_probe.cpp shows it).
#
#   quenda_tsan_uninstrumented(VARIABLE LIBRARY...)  writes the file, its path in VARIABLE
function(quenda_tsan_uninstrumented variable)
  set(names)
  foreach(library IN LISTS ARGN)
    if(NOT IS_ABSOLUTE "${library}" OR NOT library MATCHES "\\.so")
      continue()  # the runtimes named for the linker (atomic, librt.a): watched
    endif()
    get_filename_component(name ${library} NAME)
    list(APPEND names ${name})
    execute_process(COMMAND ldd ${library} OUTPUT_VARIABLE needed RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "ldd ${library} failed: the thread sanitizer's suppressions need it")
    endif()
    string(REGEX MATCHALL "[^\t\n /]+\\.so[^\t\n /]*( =>| \\()" found "${needed}")
    foreach(entry IN LISTS found)
      string(REGEX REPLACE "( =>| \\()$" "" entry "${entry}")
      list(APPEND names ${entry})
    endforeach()
  endforeach()
  # The runtimes that our code calls as well stay watched.
  list(FILTER names EXCLUDE REGEX "^(linux-vdso|libc|libm|libstdc\\+\\+|libgcc_s|libpthread|libdl|librt)\\.so")
  list(REMOVE_DUPLICATES names)
  # Not a development name (libgrpc.so) where the loaded one (libgrpc.so.29) is listed too.
  set(kept)
  foreach(name IN LISTS names)
    set(longer ${names})
    string(REPLACE "+" "\\+" pattern "${name}")
    list(FILTER longer INCLUDE REGEX "^${pattern}\\.")
    if(NOT longer)
      list(APPEND kept ${name})
    endif()
  endforeach()
  set(names ${kept})
  list(SORT names)
  set(text "# Written by cmake/tsan_uninstrumented.cmake: the libraries that are not ours.\n")
  foreach(name IN LISTS names)
    # From the path's last slash: each names exactly one library, as the sanitizer requires.
    string(APPEND text "called_from_lib:/${name}\n")
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/tsan-uninstrumented.supp)
  file(WRITE ${file} "${text}")
  set(${variable} ${file} PARENT_SCOPE)
endfunction()
