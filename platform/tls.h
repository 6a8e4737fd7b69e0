#pragma once
// Client TLS over a connected non-blocking socket (OpenSSL): the server's
// certificate chain is verified against the system's CA store or a given
// PEM file, and its names against the host the user asked for; a session
// whose certificate does not verify never finishes its handshake.
//
// No call waits: a step that needs the socket answers EAGAIN and says
// whether it waits to read or to write, and the caller polls the socket
// (platform_wait_socket) before repeating it. Error codes are errno values;
// EPROTO stands for a TLS failure of the handshake or of the stream. Nothing
// raises SIGPIPE.

#include <cstddef>

#include "platform/socket.h"

// Capacity of a TLS failure text, its NUL included.
inline constexpr size_t kTlsFailureCapacity = 256;

struct TlsSession;

// A client session over socket (which it does not own) for host, a DNS
// name (sent as SNI and matched against the certificate's names) or a
// dotted IPv4 address (matched against its IP addresses). The chain is
// checked against the PEM file ca_file, or the system's CA store when
// ca_file is null or empty. TLS 1.2 or later. Null only when memory runs
// out; a CA file that cannot be read fails the handshake. Free it with
// platform_tls_free.
TlsSession* platform_tls_new(int socket, const char* host, const char* ca_file);

// One step of the handshake: 0 once it is complete and the certificate
// verified; EAGAIN, with *wanted set, when it needs the socket; EPROTO when
// it failed (platform_tls_failure says why).
int platform_tls_handshake(TlsSession* session, SocketWait* wanted);

// Writes why the handshake failed into text (capacity bytes, cut to fit):
// the verification's reason ("certificate has expired", "hostname
// mismatch") or the TLS library's. True when the server's certificate was
// refused (or the CA file could not be read), false for any other failure.
bool platform_tls_failure(const TlsSession* session, char* text, size_t capacity);

// True when decrypted bytes wait inside the session, so that a receive
// needs no wait on the socket.
bool platform_tls_has_pending(const TlsSession* session);

// One receive of at most capacity decrypted bytes: the count, 0 when the
// server closed the stream, or -1 with *error set (EAGAIN with *wanted set
// when the socket is not ready).
long platform_tls_receive(TlsSession* session, char* buffer, size_t capacity, SocketWait* wanted, int* error);

// One send of at most length bytes: the count, or -1 with *error set
// (EAGAIN with *wanted set; the same bytes must then be offered again).
long platform_tls_send(TlsSession* session, const char* bytes, size_t length, SocketWait* wanted, int* error);

// Sends the closing alert when the socket takes it at once, and frees the
// session; nothing for null. The socket stays open.
void platform_tls_free(TlsSession* session);
