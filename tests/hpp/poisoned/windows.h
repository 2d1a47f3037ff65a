// SPDX-License-Identifier: MIT
#error "<windows.h> reached through a public C++ header"
