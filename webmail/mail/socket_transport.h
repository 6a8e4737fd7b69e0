#pragma once
// A TCP client connection to one mail server for the length of one
// request, its one send path for command lines and the one reply reader
// that the POP3 and SMTP clients share.
//
// The transport knows nothing of either protocol. It owns the receive buffer,
// finds line ends, rejects NUL bytes in status lines, holds on to bytes that
// arrive past the current reply and keeps the reply deadline; the protocol
// clients only say when a line ends a reply (is_last_reply_line, or the
// handler given to read_reply). Every wait (connect, send, receive) ends at
// the reply deadline, so no call blocks for longer than that.
//
// TLS is either on from the first byte (connect_and_read_greeting with
// tls_first) or started by the protocol after its STLS or STARTTLS reply
// (start_tls); from then on every byte goes through it. A connection whose
// handshake or certificate check failed is closed: nothing is ever sent in
// the clear in its place.
//
// Once a reply fails (deadline passed, connection closed or broken in the
// middle, a NUL byte in a status line, a line that belongs to no reply) the
// connection is out of step with the server: is_usable() turns false and
// every later send fails at once.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/socket_io.h"

namespace wrenly {

// Bytes held by the receive buffer (plus one for a terminating NUL).
inline constexpr int kReplyCapacity = 60000;
// Default time that a reply (or a connect, or one send) may take.
inline constexpr int kReplyDeadlineSeconds = 30;
// The longest reply line (its line end included): RFC 1939 and RFC 5321 lines
// are far shorter, so a longer one is a broken or hostile server's.
inline constexpr size_t kMaxReplyLineBytes = 64 * 1024;
// Default bytes of one whole reply (see set_reply_limit).
inline constexpr size_t kDefaultReplyLimit = 25 * 1024 * 1024;

// How a connection to a mail server is secured (the POPSecurity and
// SMTPSecurity settings); the values index kTransportSecurityNames.
enum class TransportSecurity {
    kNone,      // clear text
    kStartTls,  // clear text until STLS or STARTTLS, refused when not offered
    kTls,       // TLS from the first byte
    kInvalid,   // an unknown setting: no connection is made
};
inline constexpr const char* kTransportSecurityNames[] = {"none", "starttls", "tls"};

// What a protocol makes of one line of a reply (see read_reply).
enum class ReplyLine {
    kMore,       // the reply goes on
    kLast,       // the line ends the reply
    kOutOfStep,  // the line belongs to no reply the client can read
};

// The lines of a reply in which a NUL byte fails the reply.
enum class ReplyForm {
    kStatusLines,     // every line (a POP3 single-line reply, an SMTP reply)
    kStatusThenData,  // the first; the data lines after it may hold any byte
};

// Hands one line of a reply (through its LF) to the protocol; the view lasts
// until the handler returns.
using ReplyLineHandler = std::function<ReplyLine(std::string_view line)>;

// True when the text holds neither CR nor LF, so that it goes out as exactly
// one line.
bool is_single_line(std::string_view text);

// The text without the CR and LF characters at either end.
std::string_view trimmed_line_breaks(std::string_view text);

// The words (separated by spaces) of the first line of a capability list
// (a POP3 CAPA or an SMTP EHLO reply) whose first word, after its first
// skip characters, is keyword in any letter case; the keyword is the first
// word of the result. Empty when no line names it. The views point into
// reply.
std::vector<std::string_view> capability_line(std::string_view reply, size_t skip, std::string_view keyword);

class SocketTransport {
public:
    SocketTransport();
    virtual ~SocketTransport();
    SocketTransport(const SocketTransport&) = delete;
    SocketTransport& operator=(const SocketTransport&) = delete;

    // Server TCP port; must be 1-65535 to connect.
    void set_port(int port);
    // Server host name or dotted IPv4 address (copied).
    void set_host(const char* name);
    // Seconds that each reply may take from the send (or connect) that asks
    // for it; values below 1 count as 1. Default kReplyDeadlineSeconds.
    void set_reply_deadline(int seconds);
    // PEM file of the authorities that TLS trusts (copied); null or empty
    // for the system's CA store.
    void set_tls_ca_file(const char* path);
    // Bytes that one reply may hold in all, its lines with their line ends
    // (default kDefaultReplyLimit); a larger one fails as one cut short,
    // checked as its lines arrive. A reply in progress takes a new limit at
    // once.
    void set_reply_limit(size_t bytes);
    size_t reply_limit() const;

    // 1 when connected, else 0: no socket, port outside 1-65535, empty host,
    // a name that does not resolve to an IPv4 address, or a refused or
    // unanswered connect (bounded by the reply deadline). Starts the
    // deadline of the greeting.
    int connect_to_server();

    // True when received bytes are waiting in the buffer or arrive before
    // the reply deadline; false at the deadline, on error, or when the
    // transport is not usable.
    bool wait_readable();

    // Receives up to kReplyCapacity bytes into the free end of the buffer
    // (after bytes already held), waiting until the deadline. Returns the
    // count, 0 at orderly close, -1 on error, at the deadline or when not
    // connected. Used by read_reply; a caller that receives itself must not
    // mix it with reply data it has not consumed.
    int receive_chunk();

    // Reads one reply within the reply deadline, a line at a time however
    // its bytes were split across receives, handing each line (CR LF kept)
    // to on_line until it answers kLast. Bytes after the reply stay buffered
    // for the next one. True for a whole reply. False, with the transport
    // unusable, when the reply did not arrive whole (closed, deadline,
    // receive error, a line longer than kMaxReplyLineBytes or a reply past
    // the reply limit, found as the bytes arrive), when a status line of the
    // form holds a NUL byte (not handed on), or when on_line answered
    // kOutOfStep (the connection is then closed: what follows cannot be told
    // apart from the next reply).
    bool read_reply(ReplyForm form, const ReplyLineHandler& on_line);

    // Reads one whole reply of status lines: lines until is_last_reply_line
    // says one ends it. Returns the reply (all its lines with their CR LF)
    // in the transport's reply text, valid until the next reply is read;
    // null when read_reply fails.
    const char* receive_reply();

    // Sends every byte of the text (retries partial sends and EINTR) and
    // starts the deadline of the reply it asks for. Returns the number of
    // bytes sent; -1 for a null or empty text (nothing sent), when the
    // transport is not usable, or when the send fails or passes the
    // deadline (the transport is then unusable).
    long send_text(const char* text);
    long send_bytes(const char* bytes, size_t length);
    // The one send path of command lines: send_bytes of the line and CR LF.
    // -1, nothing sent and the transport still usable, for an empty line or
    // one that holds CR or LF; otherwise as send_bytes.
    long send_line(std::string_view line);

    // send_text, then receive_reply; null when either fails.
    const char* send_and_receive(const char* text);

    // connect_to_server, then (with tls_first) start_tls, then
    // receive_reply: the greeting as received, not examined for any status
    // word; null when the connection, the handshake or the greeting failed.
    const char* connect_and_read_greeting(bool tls_first = false);

    // Runs the TLS handshake on the connection within the reply deadline,
    // for the host name set: the server's certificate must verify against
    // the CA file (or the system's store) and carry that name. Clear-text
    // bytes received before it are dropped: they could only be injected by
    // someone between client and server. True once TLS is on. False, with
    // the connection closed, when not usable or when the handshake failed
    // (tls_failure_message says why).
    bool start_tls();
    // True while the connection runs over TLS.
    bool is_tls_on() const;
    // True when the last start_tls failed (until the next connect).
    bool has_tls_failure() const;
    // Why the last start_tls failed, for the user: "The mail server's
    // certificate could not be verified: " and the reason when its
    // certificate was refused, else "No secure connection could be made to
    // the mail server: " and the reason. Empty when nothing failed. Plain
    // text (the reason comes from the server's certificate or the TLS
    // library): escape it for a page.
    std::string tls_failure_message() const;

    // Dotted IPv4 form of the connected server's address, in a text owned by
    // the transport (valid until the next connect); null before a successful
    // name lookup.
    const char* server_address_text();

    // The stored host text (empty when none was set).
    const char* host_name() const;
    // The last reply read by receive_reply (empty before the first).
    const char* reply_buffer() const;
    // False after a failed reply or send, or before connecting.
    bool is_usable() const;
    // errno of the last failing socket call, or a negative getaddrinfo code
    // of a failed lookup; 0 when nothing failed. socket_error_text
    // (toolkit/socket_io.h) gives its diagnostic text.
    int last_socket_error() const;

    // Closes the socket; a repeated close has no further effect. Held bytes
    // are dropped.
    void close_transport();

protected:
    // Whether a line ends the reply read by receive_reply. The transport's
    // own rule is one line per reply.
    virtual bool is_last_reply_line(std::string_view line) const;
    // Starts the deadline of the next reply; a send starts it itself, a
    // client reading replies to commands sent together starts it per reply.
    void start_deadline();

private:
    // Results of read_line.
    enum class LineStatus {
        kLine,      // a whole line, through its LF
        kClosed,    // the server closed the connection (any partial line is lost)
        kTimedOut,  // the reply deadline passed
        kFailed,    // a receive error, a line past kMaxReplyLineBytes, or not connected
    };

    // Reads one line (through its LF, CR LF kept) that may span any number
    // of receives. On kLine, *line views the line; the view stays valid
    // until the next read on this transport. Bytes after the line stay
    // buffered for the next read. kClosed, kTimedOut and kFailed make the
    // transport unusable.
    LineStatus read_line(std::string_view* line);
    void fail(int error);

    int port_ = 0;
    std::string host_;
    std::string server_address_;  // dotted, once the name was looked up
    bool address_resolved_ = false;
    char* buffer_ = nullptr;  // kReplyCapacity + 1 bytes
    size_t held_start_ = 0;   // unread bytes are buffer_[held_start_, held_end_)
    size_t held_end_ = 0;
    std::string spill_;       // a line that spans more than one receive
    std::string reply_;       // the last reply of receive_reply
    int socket_ = -1;
    TlsSession* tls_ = nullptr;  // while TLS is on
    std::string ca_file_;
    std::string tls_failure_;     // the reason of a failed start_tls
    bool tls_certificate_refused_ = false;
    bool usable_ = false;
    int last_error_ = 0;
    int deadline_seconds_ = kReplyDeadlineSeconds;
    size_t reply_limit_ = kDefaultReplyLimit;
    long long deadline_ms_ = 0;  // monotonic milliseconds
};

}  // namespace wrenly
