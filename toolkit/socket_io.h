#pragma once
// Client-socket steps that a line protocol needs above the OS: a deadline
// clock, a connect by host name bounded by a deadline, a receive that waits
// for data until the deadline, and a send that writes every byte before it.
//
// Error codes are errno values (ETIMEDOUT when a deadline passes) or the
// negative getaddrinfo codes of a failed name lookup; socket_error_text
// gives their diagnostic texts. Nothing is thrown.

#include <cstddef>

// Capacity of a dotted IPv4 text, its NUL included.
inline constexpr size_t kSocketAddressTextCapacity = 16;

// A deadline that many seconds from now, on the monotonic clock (in ms).
long long socket_deadline_after(int seconds);

// Outcome of socket_connect_by_name.
struct SocketConnection {
    int socket = -1;            // connected descriptor (caller closes it), or -1
    int error = 0;              // code of the failing step; 0 when connected or not tried
    bool resolved = false;      // the name gave an IPv4 address
    char address_text[kSocketAddressTextCapacity] = "";  // that address, dotted
    long long deadline_ms = 0;  // deadline of the connect, started after the lookup
};

// Looks the host name (or dotted address) up, takes its first IPv4
// address and connects to it at port, waiting until deadline_seconds after
// the lookup. The socket does not block: every later wait goes through
// these functions with a deadline. On failure .socket is -1; nothing is
// tried (error 0) for a null or empty host or a port outside 1-65535.
SocketConnection socket_connect_by_name(const char* host, int port, int deadline_seconds);

// 0 when the socket is readable (data, end of stream or an error to collect)
// before the deadline; else the error code (ETIMEDOUT at the deadline).
int socket_wait_readable(int socket, long long deadline_ms);

// Receives up to capacity bytes into buffer, waiting for them until the
// deadline. Returns the count, 0 when the peer closed the connection, or -1
// with *error set.
long socket_receive_by(int socket, char* buffer, size_t capacity, long long deadline_ms, int* error);

// Sends all length bytes, retrying partial sends and waiting for room until
// the deadline. Returns length, or -1 with *error set (EPIPE for a send that
// makes no progress); an unknown part was sent then.
long socket_send_all(int socket, const char* bytes, size_t length, long long deadline_ms, int* error);

// Closes a descriptor from socket_connect_by_name; nothing for -1.
void socket_close(int socket);

// The Winsock text of an error code, for diagnostics; "Unknown Winsock
// error.\n" for codes outside the table. A static text.
const char* socket_error_text(int code);
