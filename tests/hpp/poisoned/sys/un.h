#error "<sys/un.h> reached through a public C++ header"
