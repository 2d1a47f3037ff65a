# SPDX-License-Identifier: MIT
# The scope page, for the Linux tool (scope/CMakeLists.txt) and quenda.exe
# (tools/quenda/windows.cmake) alike: the chart library from npm, installed by a build step
# into the build folder (pinned by package-lock.json, redone when the lock changes), and the
# page's own files with it compiled into the tool. Configure only decides whether the page
# can be made: without npm, or a registry that answers (unless this lock's packages are
# installed already), it sets scope_missing to the reason. Otherwise it sets
# QUENDA_SCOPE_PAGE_CPP, the generated source that holds the page.
#   in:  QUENDA_SCOPE_PAGE_BUILD, the folder for the npm install; scope_missing, a reason
#        found before (then nothing is done)
set(page_source ${CMAKE_CURRENT_LIST_DIR}/page)
set(page_build ${QUENDA_SCOPE_PAGE_BUILD})

find_program(QUENDA_NPM npm)
# A new lock is a new configure: the hash below and the stamp follow it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page_source}/package-lock.json)
file(SHA256 ${page_source}/package-lock.json lock_hash)
set(stamp ${page_build}/node_modules/.quenda-lock-hash)
set(installed_hash "")
if(EXISTS ${stamp})
  file(READ ${stamp} installed_hash)
endif()
if(scope_missing)
  return()
elseif(NOT QUENDA_NPM)
  set(scope_missing "npm is not installed, so the page's chart library cannot be installed")
elseif(NOT installed_hash STREQUAL lock_hash)
  # A ping, not the install: it answers in a second, or fails at once without the registry.
  execute_process(
    COMMAND ${QUENDA_NPM} ping --fetch-retries=0
    RESULT_VARIABLE npm_result
    OUTPUT_QUIET
    ERROR_VARIABLE npm_error
    TIMEOUT 60)
  if(NOT npm_result EQUAL 0)
    string(REGEX MATCH "npm (ERR!|error) [^\n]*" npm_first_error "${npm_error}")
    if(NOT npm_first_error)
      set(npm_first_error "${npm_result}")
    endif()
    string(REPLACE "\"" "'" npm_first_error "${npm_first_error}")
    set(scope_missing
        "npm could not install the page's packages: its registry does not answer (${npm_first_error})")
  endif()
endif()

if(scope_missing)
  return()
endif()

# The install, a build step: redone when the lock changes, its stamp the lock's hash.
file(MAKE_DIRECTORY ${page_build})
set(lock_hash_file ${page_build}-lock.sha256)
file(CONFIGURE OUTPUT ${lock_hash_file} CONTENT "${lock_hash}")
set(page_packages
  ${page_build}/node_modules/uplot/dist/uPlot.iife.min.js
  ${page_build}/node_modules/uplot/dist/uPlot.min.css
  ${page_build}/node_modules/fourier-transform/index.js)
add_custom_command(
  OUTPUT ${stamp} ${page_packages}
  COMMAND ${CMAKE_COMMAND} -E copy ${page_source}/package.json ${page_source}/package-lock.json
          ${page_build}
  COMMAND ${QUENDA_NPM} ci --ignore-scripts --no-audit --no-fund --prefer-offline
          --fetch-retries=1
  COMMAND ${CMAKE_COMMAND} -E copy ${lock_hash_file} ${stamp}
  DEPENDS ${page_source}/package.json ${page_source}/package-lock.json ${lock_hash_file}
  WORKING_DIRECTORY ${page_build}
  COMMENT "Installing the scope page's packages with npm ci"
  VERBATIM)

# The page: our own files, the chart library's and the FFT's, compiled in; nothing else is
# served.
set(page_files
  /index.html=${page_source}/index.html
  /favicon.svg=${page_source}/favicon.svg
  /app/scope.css=${page_source}/app/scope.css
  /app/main.js=${page_source}/app/main.js
  /app/frames.js=${page_source}/app/frames.js
  /app/units.js=${page_source}/app/units.js
  /app/charts.js=${page_source}/app/charts.js
  /app/controls.js=${page_source}/app/controls.js
  /app/measure.js=${page_source}/app/measure.js
  /app/trigger.js=${page_source}/app/trigger.js
  /vendor/fourier-transform.js=${page_build}/node_modules/fourier-transform/index.js
  /vendor/uPlot.iife.min.js=${page_build}/node_modules/uplot/dist/uPlot.iife.min.js
  /vendor/uPlot.min.css=${page_build}/node_modules/uplot/dist/uPlot.min.css)
set(page_inputs "")
foreach(item IN LISTS page_files)
  string(REGEX REPLACE "^[^=]*=" "" file "${item}")
  list(APPEND page_inputs ${file})
endforeach()
list(JOIN page_files "|" page_list)
set(page_cpp ${page_build}-assets.cpp)
add_custom_command(
  OUTPUT ${page_cpp}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${page_cpp} -DASSETS=${page_list}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_page_assets.cmake
  DEPENDS ${page_inputs} ${stamp} ${CMAKE_CURRENT_LIST_DIR}/embed_page_assets.cmake
  COMMENT "Compiling the scope page into the tool"
  VERBATIM)
set(QUENDA_SCOPE_PAGE_CPP ${page_cpp})
