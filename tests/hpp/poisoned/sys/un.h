// SPDX-License-Identifier: MIT
#error "<sys/un.h> reached through a public C++ header"
