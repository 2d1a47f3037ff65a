// SPDX-License-Identifier: MIT
#error "<winsock2.h> reached through a public C++ header"
