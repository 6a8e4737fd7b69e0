#pragma once
// Loopback helpers shared by the server fixtures.

#include <string>

// A TCP port on 127.0.0.1 that was free a moment ago (0 when none found).
int free_loopback_port();
// A socket connected to 127.0.0.1:port, which the caller closes; -1 when
// nothing accepts the connection.
int connect_to_loopback(int port);
// True once something accepts connections on 127.0.0.1:port, false when
// the process pid ends first or about 10 seconds pass.
bool wait_until_listening(int port, int pid);
// The same for a Unix stream socket at path.
bool wait_until_socket_listening(const std::string& path, int pid);
