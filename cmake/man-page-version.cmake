# SPDX-License-Identifier: MIT
# cmake -DIN=page -DOUT=file -DVERSION=x.y.z -P man-page-version.cmake: copies a manual page
# with the version of its title line (.TH ... "QUENDA x.y.z" ...) set to VERSION.
file(READ ${IN} page)
string(REGEX REPLACE "\"QUENDA [0-9.]+\"" "\"QUENDA ${VERSION}\"" page "${page}")
file(WRITE ${OUT} "${page}")
