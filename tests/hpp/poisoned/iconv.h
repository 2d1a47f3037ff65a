// SPDX-License-Identifier: MIT
#error "<iconv.h> reached through a public C++ header"
