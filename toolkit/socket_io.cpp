#include "toolkit/socket_io.h"

#include <cerrno>
#include <cstdint>

#include "platform/clock.h"
#include "platform/socket.h"

static_assert(kSocketAddressTextCapacity == kIpv4TextCapacity);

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
    connection.resolved = true;
    platform_ipv4_text(address, connection.address_text);
    connection.deadline_ms = socket_deadline_after(deadline_seconds);
    connection.socket = platform_tcp_connect(address, port, connection.deadline_ms, &connection.error);
    return connection;
}

int socket_wait_readable(int socket, long long deadline_ms)
{
    return platform_wait_socket(socket, SocketWait::kReadable, deadline_ms);
}

long socket_receive_by(int socket, char* buffer, size_t capacity, long long deadline_ms, int* error)
{
    for (;;) {
        const int waited = socket_wait_readable(socket, deadline_ms);
        if (waited != 0) {
            *error = waited;
            return -1;
        }
        // Readable can still mean nothing to take (a spurious wake-up).
        const long count = platform_socket_receive(socket, buffer, capacity, error);
        if (count >= 0 || *error != EAGAIN)
            return count;
    }
}

long socket_send_all(int socket, const char* bytes, size_t length, long long deadline_ms, int* error)
{
    size_t sent = 0;
    while (sent < length) {
        const long count = platform_socket_send(socket, bytes + sent, length - sent, error);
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
        const int waited = platform_wait_socket(socket, SocketWait::kWritable, deadline_ms);
        if (waited != 0) {
            *error = waited;
            return -1;
        }
    }
    return static_cast<long>(sent);
}

void socket_close(int socket) { platform_socket_close(socket); }

const char* socket_error_text(int code) { return platform_socket_error_text(code); }
