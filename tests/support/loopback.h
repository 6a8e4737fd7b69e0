#pragma once
// Loopback helpers shared by the server fixtures.

#include <string>

// A TCP port on 127.0.0.1 that is free and that no other test process is
// given while this one runs; 0 when none is found.
int free_loopback_port();
// A socket connected to 127.0.0.1:port, which the caller closes; -1 when
// nothing accepts the connection.
int connect_to_loopback(int port);
// True when the child process pid has ended (or is no child); it is not
// reaped, so its pid cannot be reused until the caller waits for it.
bool has_process_ended(int pid);
// True once something accepts connections on 127.0.0.1:port, false when
// the process pid ends first or about 10 seconds pass.
bool wait_until_listening(int port, int pid);
// The same for a Unix stream socket at path.
bool wait_until_socket_listening(const std::string& path, int pid);
