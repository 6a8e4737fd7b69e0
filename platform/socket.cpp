#include "platform/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/clock.h"

namespace {

struct SocketErrorText {
    int code;
    const char* text;
};

// The Winsock texts, keyed by the POSIX error of the same meaning; the
// resolver's failures come from getaddrinfo as negative codes.
constexpr SocketErrorText kSocketErrorTexts[] = {
    {EINTR, "The (blocking) call was canceled via WSACancelBlockingCall().\n"},
    {EFAULT, "The namelen argument is incorrect.\n"},
    {EINVAL, "The socket is not already bound to an address.\n"},
    {EMFILE, "No more file descriptors are available.\n"},
    {EINPROGRESS, "Address blocking Windows Sockets operation is in progress.\n"},
    {ENOTSOCK, "The descriptor is not a socket.\n"},
    {EDESTADDRREQ, "address destination address is required.\n"},
    {EPROTOTYPE, "The specified protocol is the wrong type for this socket.\n"},
    {EPROTONOSUPPORT, "The specified protocol is not supported.\n"},
    {ESOCKTNOSUPPORT, "Socket type is not supported in this address family.\n"},
    {EAFNOSUPPORT, "The specified address family is not supported.\n"},
    {EADDRINUSE, "The specified address is already in use.\n"},
    {EADDRNOTAVAIL, "Specified address is not available from the local machine.\n"},
    {ENETDOWN, "Network subsystem failure.\n"},
    {ENETUNREACH, "The network can't be reached from this host at this time.\n"},
    {ENOBUFS, "No buffer space available. The socket cannot be created.\n"},
    {EISCONN, "The socket is already connected.\n"},
    {ETIMEDOUT, "The connection timed out.\n"},
    {ECONNREFUSED, "The attempt to connect was rejected.\n"},
    {EAI_NONAME, "Authoritative Answer Host not found.\n"},
    {EAI_AGAIN, "Non-Authoritative Host not found or SERVERFAIL.\n"},
    {EAI_FAIL, "Non recoverable errors, FORMERR, REFUSED, NOTIMP.\n"},
    {EAI_NODATA, "Valid name, no data record of requested type.\n"},
};
constexpr char kUnknownSocketError[] = "Unknown Winsock error.\n";

// The pending connect's outcome once the socket turned writable.
int connect_result(int socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

}  // namespace

int platform_resolve_ipv4(const char* host, uint32_t* address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = getaddrinfo(host, nullptr, &hints, &found);
    if (error != 0)
        return error;
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return 0;
}

void platform_ipv4_text(uint32_t address, char* text)
{
    in_addr binary{};
    binary.s_addr = address;
    if (!inet_ntop(AF_INET, &binary, text, kIpv4TextCapacity))
        text[0] = '\0';
}

bool platform_ipv6_bytes(const char* text, unsigned char bytes[16])
{
    return text != nullptr && inet_pton(AF_INET6, text, bytes) == 1;
}

int platform_tcp_connect(uint32_t address, int port, long long deadline_ms, int* error)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        *error = errno;
        return -1;
    }
    // Commands are small and each waits for its reply: no Nagle delay.
    const int no_delay = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = address;
    if (connect(socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0)
        return socket;
    int failure = errno;
    if (failure == EINPROGRESS) {
        failure = platform_wait_socket(socket, SocketWait::kWritable, deadline_ms);
        if (failure == 0)
            failure = connect_result(socket);
    }
    if (failure == 0)
        return socket;
    close(socket);
    *error = failure;
    return -1;
}

int platform_wait_socket(int socket, SocketWait what, long long deadline_ms)
{
    const short events = what == SocketWait::kReadable ? POLLIN : POLLOUT;
    for (;;) {
        const long long left = deadline_ms - platform_monotonic_milliseconds();
        if (left <= 0)
            return ETIMEDOUT;
        pollfd entry{socket, events, 0};
        const int ready = poll(&entry, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (ready > 0)
            return 0;
        if (ready < 0 && errno != EINTR)
            return errno;
    }
}

void platform_acknowledge_at_once(int socket)
{
    const int quick_ack = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &quick_ack, sizeof quick_ack);
}

long platform_socket_receive(int socket, char* buffer, size_t capacity, int* error)
{
    platform_acknowledge_at_once(socket);
    for (;;) {
        const ssize_t count = recv(socket, buffer, capacity, 0);
        if (count >= 0)
            return static_cast<long>(count);
        if (errno != EINTR) {
            *error = errno;
            return -1;
        }
    }
}

long platform_socket_send(int socket, const char* bytes, size_t length, int* error)
{
    for (;;) {
        const ssize_t count = send(socket, bytes, length, MSG_NOSIGNAL);
        if (count >= 0)
            return static_cast<long>(count);
        if (errno != EINTR) {
            *error = errno;
            return -1;
        }
    }
}

void platform_socket_close(int socket)
{
    if (socket >= 0)
        close(socket);
}

const char* platform_socket_error_text(int code)
{
    for (const SocketErrorText& row : kSocketErrorTexts) {
        if (row.code == code)
            return row.text;
    }
    return kUnknownSocketError;
}
