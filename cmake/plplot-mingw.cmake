# SPDX-License-Identifier: MIT
# PLplot for quenda.exe's --plot (tools/quenda/windows.cmake): Debian's source of the version
# the Linux tool draws with, pinned by its checksum, cross-built static for the build's
# architecture with the one device that needs no further library, "mem", which draws into an
# RGB buffer of ours (text as PLplot's Hershey strokes). The tool writes the buffer as a PNG.
# PLplot's cross build runs three small generators of its own on the build host: they come
# from a host build of the same source first.
#   out: QUENDA_PLPLOT_LIBRARIES, QUENDA_PLPLOT_INCLUDE, QUENDA_PLPLOT_DATA (its fonts and
#        licence, which go beside quenda.exe), target quenda_plplot_build; or plot_missing,
#        the reason it cannot be built
include(ExternalProject)

set(QUENDA_PLPLOT_VERSION 5.15.0+dfsg2)
set(QUENDA_PLPLOT_SHA256 dfc483c009fa905773abfda860f775c74756a0ba54231cbce08dd9bb24b0f0fd)
set(QUENDA_PLPLOT_URL
    https://deb.debian.org/debian/pool/main/p/plplot/plplot_${QUENDA_PLPLOT_VERSION}.orig.tar.xz)
# The tarball is kept outside the build folders when QUENDA_DOWNLOADS names a folder, so that
# a fresh build does not fetch it again; a tarball put there by hand is taken as it is, once
# its checksum matches.
set(QUENDA_DOWNLOADS "${PROJECT_BINARY_DIR}/downloads" CACHE PATH
    "where downloaded third-party sources are kept")
set(tarball ${QUENDA_DOWNLOADS}/plplot_${QUENDA_PLPLOT_VERSION}.orig.tar.xz)

set(plot_missing "")
if(EXISTS ${tarball})
  file(SHA256 ${tarball} tarball_hash)
endif()
if(NOT tarball_hash STREQUAL QUENDA_PLPLOT_SHA256)
  # At configure time, so that a machine without the archive builds the tool without the
  # plot and says why, rather than failing its build.
  # (The checksum is compared here: file(DOWNLOAD)'s own check stops the configure.)
  file(DOWNLOAD ${QUENDA_PLPLOT_URL} ${tarball}.part TIMEOUT 120 STATUS download_status)
  list(GET download_status 0 download_code)
  list(GET download_status 1 download_error)
  if(download_code EQUAL 0)
    file(SHA256 ${tarball}.part tarball_hash)
    set(download_error "its checksum is not the pinned one")
  endif()
  if(download_code EQUAL 0 AND tarball_hash STREQUAL QUENDA_PLPLOT_SHA256)
    file(RENAME ${tarball}.part ${tarball})
  else()
    file(REMOVE ${tarball}.part)
    # The reason goes into a C string of the tool.
    string(REPLACE "\"" "" download_error "${download_error}")
    set(plot_missing "PLplot's source could not be fetched (${download_error})")
    return()
  endif()
endif()

set(plplot_base ${PROJECT_BINARY_DIR}/plplot)
set(plplot_source ${plplot_base}/source)
set(plplot_host ${plplot_base}/host-build)
set(plplot_prefix ${plplot_base}/install)
# Only the library: no bindings, no device but mem, none of the optional libraries, no tests,
# documentation or examples.
set(plplot_options
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DENABLE_DYNDRIVERS=OFF
  -DDEFAULT_NO_DEVICES=ON -DPLD_mem=ON -DDEFAULT_NO_BINDINGS=ON -DPL_HAVE_QHULL=OFF
  -DWITH_CSA=OFF -DHAVE_SHAPELIB=OFF -DBUILD_TEST=OFF -DBUILD_DOC=OFF)
# The source as Debian ships it lacks the folder of the project's web site, which its build
# still names: an empty one stands in. Built with the host's compilers (no toolchain file).
ExternalProject_Add(quenda_plplot_host
  URL ${tarball}
  URL_HASH SHA256=${QUENDA_PLPLOT_SHA256}
  SOURCE_DIR ${plplot_source}
  BINARY_DIR ${plplot_host}
  PATCH_COMMAND ${CMAKE_COMMAND} -E make_directory <SOURCE_DIR>/www
        COMMAND ${CMAKE_COMMAND} -E touch <SOURCE_DIR>/www/CMakeLists.txt
  CMAKE_ARGS ${plplot_options}
  BUILD_COMMAND ${CMAKE_COMMAND} --build . -j 2 --target tai-utc-gen deltaT-gen plhershey-unicode-gen
  INSTALL_COMMAND ""
  LOG_CONFIGURE ON LOG_BUILD ON LOG_OUTPUT_ON_FAILURE ON)

set(QUENDA_PLPLOT_LIBRARIES ${plplot_prefix}/lib/libplplot.a ${plplot_prefix}/lib/libqsastime.a)
ExternalProject_Add(quenda_plplot_build
  DEPENDS quenda_plplot_host
  DOWNLOAD_COMMAND ""
  SOURCE_DIR ${plplot_source}
  BINARY_DIR ${plplot_base}/build
  INSTALL_DIR ${plplot_prefix}
  CMAKE_ARGS ${plplot_options} -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
             -DCMAKE_NATIVE_BINARY_DIR=${plplot_host} -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
  # Two jobs: Ninja's own default would take every core beside the project's jobs.
  BUILD_COMMAND ${CMAKE_COMMAND} --build . -j 2
  BUILD_BYPRODUCTS ${QUENDA_PLPLOT_LIBRARIES}
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

set(QUENDA_PLPLOT_INCLUDE ${plplot_prefix}/include/plplot)
file(MAKE_DIRECTORY ${QUENDA_PLPLOT_INCLUDE})
# Where the library's source is, for its licence (LGPL): quenda.exe holds it linked in.
set(plplot_notice ${plplot_base}/SOURCE.txt)
file(WRITE ${plplot_notice} "quenda.exe links PLplot ${QUENDA_PLPLOT_VERSION} (LGPL 2 or later: \
COPYING.LIB, Copyright),\nbuilt from Debian's source, unchanged (but for the empty folder www its build names)\n  ${QUENDA_PLPLOT_URL}\n  \
SHA-256 ${QUENDA_PLPLOT_SHA256}\nas a static library with its mem device only \
(cmake/plplot-mingw.cmake of QUENDA's source).\nThe PNG is written by stb_image_write \
(public domain or MIT; Debian's libstb-dev).\n")
# The fonts and colour maps PLplot reads at run time, its licence and that notice.
set(QUENDA_PLPLOT_DATA
  ${plplot_source}/data/plstnd5.fnt ${plplot_source}/data/plxtnd5.fnt
  ${plplot_source}/data/cmap0_default.pal ${plplot_source}/data/cmap1_default.pal
  ${plplot_source}/COPYING.LIB ${plplot_source}/Copyright ${plplot_notice})
