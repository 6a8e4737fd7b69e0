#include "toolkit/socket_io.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/socket.h"
#include "platform/tls.h"
#include "toolkit/text.h"

// The header states these capacities itself, and the platform calls fill buffers of those sizes; a
// mismatch stops the build here.
static_assert(kSocketAddressTextCapacity == kIpv4TextCapacity);
static_assert(kSocketTlsFailureCapacity == kTlsFailureCapacity);

// The LL suffix makes the product long long, so a large number of seconds does not overflow int.
long long socket_deadline_after(int seconds) { return platform_monotonic_milliseconds() + seconds * 1000LL; }

SocketConnection socket_connect_by_name(const char* host, int port, int deadline_seconds)
{
    SocketConnection connection;
    if (!host || !*host || port < 1 || port > 65535)
        return connection;
    uint32_t address = 0;
    connection.error = platform_resolve_ipv4(host, &address);
    if (connection.error != 0)
        return connection;
    // Set before the connect, so a caller can tell a failed lookup from a host that was found but
    // did not accept the connection.
    connection.resolved = true;
    platform_ipv4_text(address, connection.address_text);
    // The clock starts only now, so time spent in the lookup does not shorten the connect.
    connection.deadline_ms = socket_deadline_after(deadline_seconds);
    connection.socket = platform_tcp_connect(address, port, connection.deadline_ms, &connection.error);
    return connection;
}

SocketTlsStart socket_start_tls(int socket, const char* host, const char* ca_file, long long deadline_ms)
{
    SocketTlsStart start;
    TlsSession* tls = platform_tls_new(socket, host, ca_file);
    if (!tls) {
        copy_bounded(start.failure, "out of memory", sizeof start.failure - 1);
        return start;
    }
    for (;;) {
        SocketWait wanted = SocketWait::kReadable;
        const int step = platform_tls_handshake(tls, &wanted);
        if (step == 0) {
            start.tls = tls;
            return start;
        }
        if (step != EAGAIN) {
            start.certificate_refused = platform_tls_failure(tls, start.failure, sizeof start.failure);
            break;
        }
        const int waited = platform_wait_socket(socket, wanted, deadline_ms);
        if (waited != 0) {
            copy_bounded(start.failure, waited == ETIMEDOUT ? "the server did not answer in time" : strerror(waited),
                         sizeof start.failure - 1);
            break;
        }
    }
    platform_tls_free(tls);
    return start;
}

int socket_wait_readable(int socket, TlsSession* tls, long long deadline_ms)
{
    // Decrypted bytes no longer show on the socket, so waiting on it could time out with data at
    // hand.
    if (tls && platform_tls_has_pending(tls))
        return 0;
    return platform_wait_socket(socket, SocketWait::kReadable, deadline_ms);
}

long socket_receive_by(int socket, TlsSession* tls, char* buffer, size_t capacity, long long deadline_ms,
                       int* error)
{
    // Declared outside the loop so that a direction requested by the TLS receive still holds at
    // the next wait.
    SocketWait wanted = SocketWait::kReadable;
    for (;;) {
        // Bytes that TLS has decrypted already are not in the socket.
        if (!tls || !platform_tls_has_pending(tls)) {
            const int waited = platform_wait_socket(socket, wanted, deadline_ms);
            if (waited != 0) {
                *error = waited;
                return -1;
            }
        }
        // Readable can still mean nothing to take (a spurious wake-up, or a
        // TLS record that carries no data).
        const long count = tls ? platform_tls_receive(tls, buffer, capacity, &wanted, error)
                               : platform_socket_receive(socket, buffer, capacity, error);
        // A count of 0 is returned too, as the end of the stream; only EAGAIN leads to another
        // round.
        if (count >= 0 || *error != EAGAIN)
            return count;
    }
}

long socket_send_all(int socket, TlsSession* tls, const char* bytes, size_t length, long long deadline_ms,
                     int* error)
{
    size_t sent = 0;
    while (sent < length) {
        SocketWait wanted = SocketWait::kWritable;
        // Each attempt starts at the first unsent byte: if 600 of 1000 bytes were taken, the next
        // one offers 400 from offset 600.
        const long count = tls ? platform_tls_send(tls, bytes + sent, length - sent, &wanted, error)
                               : platform_socket_send(socket, bytes + sent, length - sent, error);
        if (count > 0) {
            sent += static_cast<size_t>(count);
            continue;
        }
        if (count == 0) {
            *error = EPIPE;
            return -1;
        }
        if (*error != EAGAIN)
            return -1;
        // Sending is tried first, so the deadline is consulted only when an attempt has to wait.
        const int waited = platform_wait_socket(socket, wanted, deadline_ms);
        if (waited != 0) {
            *error = waited;
            return -1;
        }
    }
    return static_cast<long>(sent);
}

// Call this before socket_close, since the closing alert still needs the open descriptor.
void socket_end_tls(TlsSession* tls) { platform_tls_free(tls); }

void socket_close(int socket) { platform_socket_close(socket); }

const char* socket_error_text(int code) { return platform_socket_error_text(code); }
