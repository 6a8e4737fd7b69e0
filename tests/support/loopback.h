#pragma once
// Loopback helpers shared by the server fixtures.

// A TCP port on 127.0.0.1 that was free a moment ago (0 when none found).
int free_loopback_port();
// True once something accepts connections on 127.0.0.1:port, false when
// the process pid ends first or about 10 seconds pass.
bool wait_until_listening(int port, int pid);
