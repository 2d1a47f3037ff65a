// SPDX-License-Identifier: MIT
#error "<sys/socket.h> reached through a public C++ header"
