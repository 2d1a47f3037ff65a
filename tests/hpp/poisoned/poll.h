// SPDX-License-Identifier: MIT
#error "<poll.h> reached through a public C++ header"
