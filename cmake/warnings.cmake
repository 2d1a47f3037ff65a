# SPDX-License-Identifier: MIT
# Compiler warnings: always on; errors only where QUENDA_WERROR is on. The project's own scripts
# and CI switch it on; a user's or a distribution's build leaves it off, so that a newer
# compiler's new warning does not stop their build of the library.
option(QUENDA_WERROR "Treat compiler warnings as errors (the project's own builds and CI)" OFF)
add_compile_options(-Wall -Wextra)
if(QUENDA_WERROR)
  add_compile_options(-Werror)
endif()
