#pragma once
// Client-socket steps that a line protocol needs above the OS: a deadline
// clock, a connect by host name bounded by a deadline, a TLS handshake
// bounded by one, a receive that waits for data until the deadline, and a
// send that writes every byte before it. Receives and sends go through the
// connection's TLS session once it has one.
//
// Error codes are errno values (ETIMEDOUT when a deadline passes) or the
// negative getaddrinfo codes of a failed name lookup; socket_error_text
// gives their diagnostic texts. Nothing is thrown.

#include <cstddef>

// Capacity of a dotted IPv4 text, its NUL included.
inline constexpr size_t kSocketAddressTextCapacity = 16;
// Capacity of a TLS failure text, its NUL included.
inline constexpr size_t kSocketTlsFailureCapacity = 256;

// A connection's TLS state (platform/tls.h); null while it is clear text.
struct TlsSession;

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

// Outcome of socket_start_tls.
struct SocketTlsStart {
    TlsSession* tls = nullptr;         // the session (free it with socket_end_tls), or null
    bool certificate_refused = false;  // the server's certificate did not verify
    char failure[kSocketTlsFailureCapacity] = "";  // why it failed, for the user
};

// Runs the client side of a TLS handshake on the connected socket until
// the deadline: the server's certificate must verify against the PEM file
// ca_file (the system's CA store when null or empty) and name host. On
// failure .tls is null and nothing of the session is left.
SocketTlsStart socket_start_tls(int socket, const char* host, const char* ca_file, long long deadline_ms);

// 0 when the connection is readable (data, end of stream or an error to
// collect; with TLS, decrypted bytes already held) before the deadline;
// else the error code (ETIMEDOUT at the deadline).
int socket_wait_readable(int socket, TlsSession* tls, long long deadline_ms);

// Receives up to capacity bytes into buffer, through tls when it is not
// null, waiting for them until the deadline. Returns the count, 0 when the
// peer closed the connection, or -1 with *error set (EPROTO for a broken
// TLS stream).
long socket_receive_by(int socket, TlsSession* tls, char* buffer, size_t capacity, long long deadline_ms,
                       int* error);

// Sends all length bytes, through tls when it is not null, retrying partial
// sends and waiting for room until the deadline. Returns length, or -1 with
// *error set (EPIPE for a send that makes no progress); an unknown part was
// sent then.
long socket_send_all(int socket, TlsSession* tls, const char* bytes, size_t length, long long deadline_ms,
                     int* error);

// Ends a TLS session (the closing alert when the socket takes it at once)
// and frees it; nothing for null. The socket stays open.
void socket_end_tls(TlsSession* tls);

// Closes a descriptor from socket_connect_by_name; nothing for -1.
void socket_close(int socket);

// The Winsock text of an error code, for diagnostics; "Unknown Winsock
// error.\n" for codes outside the table. A static text.
const char* socket_error_text(int code);
