#include "platform/tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/socket.h"

struct TlsSession {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    bool ca_file_unreadable = false;
    unsigned long library_error = 0;  // first queued error of the failed step
    int system_error = 0;             // errno of the failed step
    bool closed_early = false;        // the server closed during the handshake
};

namespace {

int socket_of(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

// OpenSSL's socket BIO writes with write(2), which raises SIGPIPE when the
// server has closed; this one sends with MSG_NOSIGNAL.
int bio_write(BIO* bio, const char* bytes, int length)
{
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t sent = send(socket_of(bio), bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<int>(sent);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_write(bio);
        return -1;
    }
}

int bio_read(BIO* bio, char* buffer, int capacity)
{
    BIO_clear_retry_flags(bio);
    platform_acknowledge_at_once(socket_of(bio));
    for (;;) {
        const ssize_t count = recv(socket_of(bio), buffer, static_cast<size_t>(capacity), 0);
        if (count >= 0)
            return static_cast<int>(count);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            BIO_set_retry_read(bio);
        return -1;
    }
}

long bio_control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* socket_method()
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "socket without SIGPIPE");
        if (made) {
            BIO_meth_set_write(made, bio_write);
            BIO_meth_set_read(made, bio_read);
            BIO_meth_set_ctrl(made, bio_control);
        }
        return made;
    }();
    return method;
}

bool is_address_literal(const char* host)
{
    unsigned char binary[16];
    return inet_pton(AF_INET, host, binary) == 1 || inet_pton(AF_INET6, host, binary) == 1;
}

// Names the certificate must carry: SNI and the host name check for a
// name, the IP address check for an address (a name check would never
// match an address, and SNI must not carry one, RFC 6066 section 3).
bool expect_host(SSL* ssl, const char* host)
{
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (is_address_literal(host))
        return X509_VERIFY_PARAM_set1_ip_asc(param, host) == 1;
    return SSL_set1_host(ssl, host) == 1 && SSL_set_tlsext_host_name(ssl, host) == 1;
}

bool attach_socket(SSL* ssl, int socket)
{
    BIO_METHOD* method = socket_method();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio)
        return false;
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(socket)));
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl, bio, bio);
    return true;
}

// What an unfinished step of SSL_connect, SSL_read_ex or SSL_write_ex
// means: EAGAIN with the socket direction it waits for, 0 for the server's
// end of stream, else the failure (kept for platform_tls_failure).
int step_error(TlsSession* session, int result, SocketWait* wanted)
{
    const int saved_errno = errno;
    switch (SSL_get_error(session->ssl, result)) {
    case SSL_ERROR_WANT_READ:
        *wanted = SocketWait::kReadable;
        return EAGAIN;
    case SSL_ERROR_WANT_WRITE:
        *wanted = SocketWait::kWritable;
        return EAGAIN;
    case SSL_ERROR_ZERO_RETURN:
        session->closed_early = true;
        return 0;
    case SSL_ERROR_SYSCALL:
        session->system_error = saved_errno;
        session->library_error = ERR_get_error();
        ERR_clear_error();
        return saved_errno != 0 ? saved_errno : EPROTO;
    default:
        session->library_error = ERR_get_error();
        ERR_clear_error();
        return EPROTO;
    }
}

}  // namespace

TlsSession* platform_tls_new(int socket, const char* host, const char* ca_file)
{
    TlsSession* session = new (std::nothrow) TlsSession;
    if (!session)
        return nullptr;
    session->context = SSL_CTX_new(TLS_client_method());
    if (session->context) {
        SSL_CTX_set_min_proto_version(session->context, TLS1_2_VERSION);
        SSL_CTX_set_verify(session->context, SSL_VERIFY_PEER, nullptr);
        // The protocols end their own replies; a close without the closing
        // alert is an ordinary end of stream.
        SSL_CTX_set_options(session->context, SSL_OP_IGNORE_UNEXPECTED_EOF);
        const bool own_file = ca_file && *ca_file;
        const int loaded = own_file ? SSL_CTX_load_verify_locations(session->context, ca_file, nullptr)
                                    : SSL_CTX_set_default_verify_paths(session->context);
        session->ca_file_unreadable = own_file && loaded != 1;
        session->ssl = SSL_new(session->context);
    }
    if (!session->ssl || !expect_host(session->ssl, host ? host : "") || !attach_socket(session->ssl, socket)) {
        platform_tls_free(session);
        return nullptr;
    }
    ERR_clear_error();
    return session;
}

int platform_tls_handshake(TlsSession* session, SocketWait* wanted)
{
    if (session->ca_file_unreadable)
        return EPROTO;
    const int result = SSL_connect(session->ssl);
    if (result == 1)
        return 0;
    const int error = step_error(session, result, wanted);
    return error == EAGAIN ? EAGAIN : EPROTO;
}

bool platform_tls_failure(const TlsSession* session, char* text, size_t capacity)
{
    const long verified = SSL_get_verify_result(session->ssl);
    const char* reason = "the handshake failed";
    bool refused = true;
    if (session->ca_file_unreadable) {
        reason = "the CA file (TLSCAFile) cannot be read";
    } else if (verified != X509_V_OK) {
        reason = X509_verify_cert_error_string(verified);
    } else {
        refused = false;
        if (session->library_error != 0 && ERR_reason_error_string(session->library_error))
            reason = ERR_reason_error_string(session->library_error);
        else if (session->system_error != 0)
            reason = strerror(session->system_error);
        else if (session->closed_early)
            reason = "the server closed the connection";
    }
    if (capacity > 0) {
        const size_t length = std::min(std::strlen(reason), capacity - 1);
        std::memcpy(text, reason, length);
        text[length] = '\0';
    }
    return refused;
}

bool platform_tls_has_pending(const TlsSession* session) { return SSL_has_pending(session->ssl) == 1; }

long platform_tls_receive(TlsSession* session, char* buffer, size_t capacity, SocketWait* wanted, int* error)
{
    size_t count = 0;
    const int result = SSL_read_ex(session->ssl, buffer, capacity, &count);
    if (result == 1)
        return static_cast<long>(count);
    *error = step_error(session, result, wanted);
    return *error == 0 ? 0 : -1;
}

long platform_tls_send(TlsSession* session, const char* bytes, size_t length, SocketWait* wanted, int* error)
{
    size_t count = 0;
    const int result = SSL_write_ex(session->ssl, bytes, length, &count);
    if (result == 1)
        return static_cast<long>(count);
    *error = step_error(session, result, wanted);
    if (*error == 0)
        *error = EPIPE;
    return -1;
}

void platform_tls_free(TlsSession* session)
{
    if (!session)
        return;
    if (session->ssl && SSL_is_init_finished(session->ssl))
        SSL_shutdown(session->ssl);
    SSL_free(session->ssl);
    SSL_CTX_free(session->context);
    ERR_clear_error();
    delete session;
}
