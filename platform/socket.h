#pragma once
// TCP client sockets: the stand-in for Winsock. Name lookup by getaddrinfo
// (first IPv4 address), non-blocking descriptors so that every wait is a
// poll bounded by a deadline, and the Winsock error texts keyed by errno.
//
// Deadlines are readings of platform_monotonic_milliseconds(). Error codes
// are errno values (ETIMEDOUT when a deadline passes), or the negative
// getaddrinfo codes of a failed lookup. Nothing raises SIGPIPE.

#include <cstddef>
#include <cstdint>

// Capacity of a dotted IPv4 text, its NUL included.
inline constexpr size_t kIpv4TextCapacity = 16;

// What platform_wait_socket waits for.
enum class SocketWait { kReadable, kWritable };

// Looks up the host name (or dotted address) and stores its first IPv4
// address, in network byte order, in *address. Returns 0, or the negative
// getaddrinfo code when the name has no IPv4 address (*address untouched).
int platform_resolve_ipv4(const char* host, uint32_t* address);

// Writes the dotted form of an IPv4 address (network byte order) into text
// (kIpv4TextCapacity bytes).
void platform_ipv4_text(uint32_t address, char* text);

// The 16 bytes of an IPv6 address text; false for any other text.
bool platform_ipv6_bytes(const char* text, unsigned char bytes[16]);

// Opens a non-blocking TCP socket without Nagle delay and connects it to
// address (network byte order) and port (1-65535), waiting no later than
// the deadline. Returns the connected descriptor, owned by the caller (close
// it with platform_socket_close); -1 with *error set when the socket cannot
// be made, the connect is refused, or the deadline passes (nothing is left
// open then).
int platform_tcp_connect(uint32_t address, int port, long long deadline_ms, int* error);

// Waits until the socket is readable (data, end of stream or an error to
// collect) or writable, no later than the deadline; interrupted waits are
// resumed. Returns 0 when ready, ETIMEDOUT at the deadline, else the errno
// of the failed poll.
int platform_wait_socket(int socket, SocketWait what, long long deadline_ms);

// Turns off the delayed acknowledgement until the next read (the kernel
// turns it back on by itself). Pipelined commands leave the client with
// nothing to send while the replies come in, and a server that writes its
// small replies with Nagle on would wait for each acknowledgement.
void platform_acknowledge_at_once(int socket);

// One receive of at most capacity bytes, without waiting; interrupted
// receives are retried. Returns the count, 0 at orderly close, or -1 with
// *error set (EAGAIN when nothing is waiting yet).
long platform_socket_receive(int socket, char* buffer, size_t capacity, int* error);

// One send of at most length bytes, without waiting; interrupted sends are
// retried. Returns the count sent (possibly fewer than length), or -1 with
// *error set (EAGAIN when the send buffer is full).
long platform_socket_send(int socket, const char* bytes, size_t length, int* error);

// Closes the descriptor; nothing for a negative one.
void platform_socket_close(int socket);

// The Winsock text for an error code of these functions, for diagnostics;
// "Unknown Winsock error.\n" for codes outside the table. A static text.
const char* platform_socket_error_text(int code);
