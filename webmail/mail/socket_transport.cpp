#include "webmail/mail/socket_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace wrenly {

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

long long monotonic_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// First IPv4 address of the name, or the getaddrinfo error (negative).
int resolve_ipv4(const char* host, sockaddr_in* address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = getaddrinfo(host, nullptr, &hints, &found);
    if (error != 0)
        return error;
    address->sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}

}  // namespace

SocketTransport::SocketTransport()
{
    buffer_ = static_cast<char*>(calloc(kReplyCapacity + 1, 1));
}

SocketTransport::~SocketTransport()
{
    close_transport();
    free(buffer_);
}

void SocketTransport::set_port(int port) { port_ = port; }

void SocketTransport::set_host(const char* name) { host_ = name ? name : ""; }

void SocketTransport::set_reply_deadline(int seconds) { deadline_seconds_ = seconds < 1 ? 1 : seconds; }

void SocketTransport::start_deadline() { deadline_ms_ = monotonic_ms() + deadline_seconds_ * 1000LL; }

void SocketTransport::fail(int error)
{
    if (error != 0)
        last_error_ = error;
    usable_ = false;
}

int SocketTransport::connect_to_server()
{
    close_transport();
    address_resolved_ = false;
    if (port_ < 1 || port_ > 65535 || host_.empty() || !buffer_)
        return 0;
    server_ = sockaddr_in{};
    server_.sin_family = AF_INET;
    server_.sin_port = htons(static_cast<uint16_t>(port_));
    const int lookup = resolve_ipv4(host_.c_str(), &server_);
    if (lookup != 0) {
        fail(lookup);
        return 0;
    }
    address_resolved_ = true;
    // Non-blocking throughout, so that every wait is a poll bounded by the
    // reply deadline.
    socket_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        fail(errno);
        return 0;
    }
    // Commands are small and each waits for its reply: no Nagle delay.
    const int no_delay = 1;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    start_deadline();
    usable_ = true;
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&server_), sizeof server_) == 0)
        return 1;
    if (errno != EINPROGRESS || !wait_for(POLLOUT)) {
        fail(errno);
        close_transport();
        return 0;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        fail(error ? error : errno);
        close_transport();
        return 0;
    }
    return 1;
}

// Polls the socket for events until the deadline; false at the deadline
// (errno ETIMEDOUT) or on error.
bool SocketTransport::wait_for(short events)
{
    if (!usable_ || socket_ < 0)
        return false;
    for (;;) {
        const long long left = deadline_ms_ - monotonic_ms();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd entry{socket_, events, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool SocketTransport::wait_readable()
{
    if (!usable_)
        return false;
    return held_end_ > held_start_ || wait_for(POLLIN);
}

int SocketTransport::receive_chunk()
{
    if (!buffer_ || !usable_)
        return -1;
    if (held_start_ > 0) {
        memmove(buffer_, buffer_ + held_start_, held_end_ - held_start_);
        held_end_ -= held_start_;
        held_start_ = 0;
    }
    const size_t room = kReplyCapacity - held_end_;
    if (room == 0)
        return -1;
    for (;;) {
        if (!wait_for(POLLIN)) {
            fail(errno);
            return -1;
        }
        const ssize_t count = recv(socket_, buffer_ + held_end_, room, 0);
        if (count > 0) {
            held_end_ += static_cast<size_t>(count);
            buffer_[held_end_] = '\0';
            return static_cast<int>(count);
        }
        if (count == 0) {
            fail(0);
            return 0;
        }
        if (errno != EINTR && errno != EAGAIN) {
            fail(errno);
            return -1;
        }
    }
}

LineStatus SocketTransport::read_line(std::string_view* line)
{
    spill_.clear();
    for (;;) {
        const char* start = buffer_ + held_start_;
        const size_t held = held_end_ - held_start_;
        const char* end = held ? static_cast<const char*>(memchr(start, '\n', held)) : nullptr;
        if (end) {
            const size_t length = static_cast<size_t>(end - start) + 1;
            held_start_ += length;
            if (spill_.empty()) {
                *line = std::string_view(start, length);
            } else {
                spill_.append(start, length);
                *line = spill_;
            }
            return LineStatus::kLine;
        }
        spill_.append(start, held);
        held_start_ = held_end_ = 0;
        const int count = receive_chunk();
        if (count == 0)
            return LineStatus::kClosed;
        if (count < 0)
            return last_error_ == ETIMEDOUT ? LineStatus::kTimedOut : LineStatus::kFailed;
    }
}

bool SocketTransport::is_last_reply_line(std::string_view) const { return true; }

const char* SocketTransport::receive_reply()
{
    reply_.clear();
    std::string_view line;
    do {
        if (read_line(&line) != LineStatus::kLine)
            return nullptr;
        if (line.find('\0') != std::string_view::npos) {
            fail(EINVAL);
            return nullptr;
        }
        reply_.append(line);
    } while (!is_last_reply_line(line));
    return reply_.c_str();
}

long SocketTransport::send_bytes(const char* bytes, size_t length)
{
    if (!bytes || length == 0 || !usable_)
        return -1;
    start_deadline();
    size_t sent = 0;
    while (sent < length) {
        const ssize_t count = send(socket_, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && (errno == EINTR || (errno == EAGAIN && wait_for(POLLOUT))))
            continue;
        fail(count < 0 ? errno : EPIPE);
        return -1;
    }
    // The reply's time starts once the whole request is out.
    start_deadline();
    return static_cast<long>(sent);
}

long SocketTransport::send_text(const char* text) { return text ? send_bytes(text, strlen(text)) : -1; }

const char* SocketTransport::send_and_receive(const char* text)
{
    if (send_text(text) < 0)
        return nullptr;
    return receive_reply();
}

const char* SocketTransport::connect_and_read_greeting()
{
    if (!connect_to_server())
        return nullptr;
    return receive_reply();
}

const char* SocketTransport::server_address_text()
{
    if (!address_resolved_)
        return nullptr;
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &server_.sin_addr, text, sizeof text);
    server_address_ = text;
    return server_address_.c_str();
}

const char* SocketTransport::host_name() const { return host_.c_str(); }

const char* SocketTransport::reply_buffer() const { return reply_.c_str(); }

bool SocketTransport::is_usable() const { return usable_; }

int SocketTransport::last_socket_error() const { return last_error_; }

void SocketTransport::close_transport()
{
    if (socket_ >= 0)
        close(socket_);
    socket_ = -1;
    usable_ = false;
    held_start_ = held_end_ = 0;
}

const char* socket_error_text(int code)
{
    for (const SocketErrorText& row : kSocketErrorTexts) {
        if (row.code == code)
            return row.text;
    }
    return kUnknownSocketError;
}

}  // namespace wrenly
